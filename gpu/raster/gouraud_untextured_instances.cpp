// The untextured Gouraud triangles: GP0 0x30-0x33 and the quads 0x38-0x3B.
// One section of the table of Gouraud triangle instances, whose kinds kGouraudTriangleKinds lists.

#include "gpu/raster/triangle_instance.hpp"

namespace psx::gpu {

using enum Blend;
using enum TexelColour;
using enum TextureDepth;

// Opaque, then semi-transparency modes 0-3; each with mask test off, then on.
template void triangleSetup<gouraud(untexturedTriangle(Opaque, false))>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<gouraud(untexturedTriangle(Opaque, true))>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<gouraud(untexturedTriangle(Average, false))>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<gouraud(untexturedTriangle(Average, true))>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<gouraud(untexturedTriangle(Add, false))>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<gouraud(untexturedTriangle(Add, true))>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<gouraud(untexturedTriangle(Subtract, false))>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<gouraud(untexturedTriangle(Subtract, true))>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<gouraud(untexturedTriangle(AddQuarter, false))>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<gouraud(untexturedTriangle(AddQuarter, true))>(GpuState&, PolygonVertex (&)[3]);

}  // namespace psx::gpu
