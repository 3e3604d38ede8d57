// The raw-textured Gouraud triangles: GP0 0x35, 0x37 and the quads 0x3D, 0x3F.
// One section of the table of Gouraud triangle instances, whose kinds kGouraudTriangleKinds lists.

#include "gpu/raster/triangle_instance.hpp"

namespace psx::gpu {

using enum Blend;
using enum TexelColour;
using enum TextureDepth;

namespace {
// Fixes the texel colour at Raw and leaves the other choices to the list: 3 depths x 5 blends x 2
// mask tests make 30 instances.
constexpr TriangleKind raw(TextureDepth depth, Blend blend, bool maskTest) {
    return gouraud(texturedTriangle(Raw, depth, blend, maskTest));
}
}  // namespace

// Opaque, then semi-transparency modes 0-3; mask test off (4, 8, 15 bits), then on.
template void triangleSetup<raw(Bits4, Opaque, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits8, Opaque, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits15, Opaque, false)>(GpuState&, PolygonVertex (&)[3]);
// The mask test is a template argument and so doubles the list. The mask set is not: maskSetOr is
// a run-time value that writtenValue ORs into the result, so it needs no instances of its own.
template void triangleSetup<raw(Bits4, Opaque, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits8, Opaque, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits15, Opaque, true)>(GpuState&, PolygonVertex (&)[3]);
// Average subtracts (b ^ f) & 0x0421 before the shift, or an odd channel sum would push a bit into
// the channel below: green 1 + 0 is 0x0020, which halved would become red 16.
template void triangleSetup<raw(Bits4, Average, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits8, Average, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits15, Average, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits4, Average, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits8, Average, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits15, Average, true)>(GpuState&, PolygonVertex (&)[3]);
// writtenValue strips bit 15 from the destination before the blend and Add masks its result with
// 0x7FFF, so bit 15 of a blended pixel comes from the mask set alone.
template void triangleSetup<raw(Bits4, Add, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits8, Add, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits15, Add, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits4, Add, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits8, Add, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits15, Add, true)>(GpuState&, PolygonVertex (&)[3]);
// Subtract first adds 0x8420, one guard bit above each channel, so a borrow uses up the guard
// instead of reaching the next channel.
template void triangleSetup<raw(Bits4, Subtract, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits8, Subtract, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits15, Subtract, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits4, Subtract, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits8, Subtract, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits15, Subtract, true)>(GpuState&, PolygonVertex (&)[3]);
// The quarter is rounded down in each channel: a source channel of 3 or less becomes 0 and leaves
// the destination channel as it was.
template void triangleSetup<raw(Bits4, AddQuarter, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits8, AddQuarter, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits15, AddQuarter, false)>(GpuState&, PolygonVertex (&)[3]);
// A pixel that the mask test protects is not skipped by writePixel: its old value, bit 15
// included, is written back.
template void triangleSetup<raw(Bits4, AddQuarter, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits8, AddQuarter, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<raw(Bits15, AddQuarter, true)>(GpuState&, PolygonVertex (&)[3]);

}  // namespace psx::gpu
