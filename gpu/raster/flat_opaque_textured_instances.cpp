// The opaque textured flat triangles: GP0 0x24, 0x25 and the quads 0x2C, 0x2D.
// One section of the table of flat triangle instances, whose kinds kFlatTriangleKinds lists.

#include "gpu/raster/triangle_instance.hpp"

namespace psx::gpu {

using enum Blend;
using enum TexelColour;
using enum TextureDepth;

// Modulated, then raw; mask test off (4, 8, 15 bits), then on.
template void triangleSetup<texturedTriangle(Modulated, Bits4, Opaque, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits8, Opaque, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits15, Opaque, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits4, Opaque, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits8, Opaque, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits15, Opaque, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Raw, Bits4, Opaque, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Raw, Bits8, Opaque, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Raw, Bits15, Opaque, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Raw, Bits4, Opaque, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Raw, Bits8, Opaque, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Raw, Bits15, Opaque, true)>(GpuState&, PolygonVertex (&)[3]);

}  // namespace psx::gpu
