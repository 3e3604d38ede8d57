// The modulated Gouraud triangles: GP0 0x34, 0x36 and the quads 0x3C, 0x3E.
// One section of the table of Gouraud triangle instances, whose kinds kGouraudTriangleKinds lists.

#include "gpu/raster/triangle_instance.hpp"

namespace psx::gpu {

using enum Blend;
using enum TexelColour;
using enum TextureDepth;

namespace {
// Must stay constexpr, since its result is a template argument. An instance is identified by the
// TriangleKind value and not by this helper, so the helper can be local while the instances still
// link with uses elsewhere.
constexpr TriangleKind modulated(TextureDepth depth, Blend blend, bool maskTest) {
    return gouraud(texturedTriangle(Modulated, depth, blend, maskTest));
}
}  // namespace

// Opaque, then semi-transparency modes 0-3; mask test off (4, 8, 15 bits), then on.
template void triangleSetup<modulated(Bits4, Opaque, false)>(GpuState&, PolygonVertex (&)[3]);
// Opaque with the mask test off is the one pairing for which readsDestination is false, so these
// kinds do not depend on the pixel already in VRAM.
template void triangleSetup<modulated(Bits8, Opaque, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits15, Opaque, false)>(GpuState&, PolygonVertex (&)[3]);
// Opaque with the mask test on must read first: for a destination of 0x8000 or above, 0 -
// (destination >> 15) is all ones and the old pixel stays; below that it is zero and the new one
// is stored.
template void triangleSetup<modulated(Bits4, Opaque, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits8, Opaque, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits15, Opaque, true)>(GpuState&, PolygonVertex (&)[3]);
// blendOfAbr gives Average for abr 0, as (0 & 3) + 1 = 1, so the blends from here on follow the
// order of abr.
template void triangleSetup<modulated(Bits4, Average, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits8, Average, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits15, Average, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits4, Average, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits8, Average, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits15, Average, true)>(GpuState&, PolygonVertex (&)[3]);
// A channel's carry lands in the lowest bit of the next channel. Add finds it by taking (b ^ f) &
// 0x0421 from the sum, which leaves in those bits the carries alone.
template void triangleSetup<modulated(Bits4, Add, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits8, Add, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits15, Add, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits4, Add, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits8, Add, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits15, Add, true)>(GpuState&, PolygonVertex (&)[3]);
// The order of operands counts here: blendWords needs the destination as b and the source as f. 20
// and 10 give 10, but swapped they give 0.
template void triangleSetup<modulated(Bits4, Subtract, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits8, Subtract, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits15, Subtract, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits4, Subtract, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits8, Subtract, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits15, Subtract, true)>(GpuState&, PolygonVertex (&)[3]);
// The mask 0x1CE7 in prepareSource drops the bits that the shift moves down from the next channel:
// green 1 is 0x0020, shifted 0x0008, masked 0.
template void triangleSetup<modulated(Bits4, AddQuarter, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits8, AddQuarter, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits15, AddQuarter, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits4, AddQuarter, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits8, AddQuarter, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<modulated(Bits15, AddQuarter, true)>(GpuState&, PolygonVertex (&)[3]);

}  // namespace psx::gpu
