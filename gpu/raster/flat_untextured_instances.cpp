// The untextured flat triangles: GP0 0x20-0x23 and the quads 0x28-0x2B.
// One section of the table of flat triangle instances, whose kinds kFlatTriangleKinds lists.

#include "gpu/raster/triangle_instance.hpp"

namespace psx::gpu {

using enum Blend;
using enum TexelColour;
using enum TextureDepth;

// Opaque, then semi-transparency modes 0-3; each with mask test off, then on.
template void triangleSetup<untexturedTriangle(Opaque, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<untexturedTriangle(Opaque, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<untexturedTriangle(Average, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<untexturedTriangle(Average, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<untexturedTriangle(Add, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<untexturedTriangle(Add, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<untexturedTriangle(Subtract, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<untexturedTriangle(Subtract, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<untexturedTriangle(AddQuarter, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<untexturedTriangle(AddQuarter, true)>(GpuState&, PolygonVertex (&)[3]);

}  // namespace psx::gpu
