// The semi-transparent modulated flat triangles: GP0 0x26 and the quad 0x2E.
// One section of the table of flat triangle instances, whose kinds kFlatTriangleKinds lists.

#include "gpu/raster/triangle_instance.hpp"

namespace psx::gpu {

using enum Blend;
using enum TexelColour;
using enum TextureDepth;

// Modes 0-3; mask test off (4, 8, 15 bits), then on.
template void triangleSetup<texturedTriangle(Modulated, Bits4, Average, false)>(GpuState&, PolygonVertex (&)[3]);
// An explicit instantiation definition may occur only once in a program, so a kind listed here
// must not be listed in another section. Average halves the sum of each channel and drops an odd
// bit: 31 and 10 give (41 - 1) >> 1 = 20.
template void triangleSetup<texturedTriangle(Modulated, Bits8, Average, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits15, Average, false)>(GpuState&, PolygonVertex (&)[3]);
// With the mask test on, writtenValue keeps a destination whose bit 15 is set. readsDestination is
// already true for a blend, so the test adds no new reason to read.
template void triangleSetup<texturedTriangle(Modulated, Bits4, Average, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits8, Average, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits15, Average, true)>(GpuState&, PolygonVertex (&)[3]);
// Add clamps each channel at 31: 20 + 15 = 35 sets the carry bit 32, and 35 - 32 = 3 ORed with 31
// gives 31.
template void triangleSetup<texturedTriangle(Modulated, Bits4, Add, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits8, Add, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits15, Add, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits4, Add, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits8, Add, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits15, Add, true)>(GpuState&, PolygonVertex (&)[3]);
// Subtract takes the source from the destination and stops at 0: 10 - 20 uses up the channel's
// guard bit, so its mask is 0, while 20 - 10 keeps the guard and gives 10.
template void triangleSetup<texturedTriangle(Modulated, Bits4, Subtract, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits8, Subtract, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits15, Subtract, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits4, Subtract, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits8, Subtract, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits15, Subtract, true)>(GpuState&, PolygonVertex (&)[3]);
// AddQuarter shares the formula of Add, but only on a source reduced by prepareSource: 31 >> 2 =
// 7, so 28 + 7 = 35 is clamped to 31.
template void triangleSetup<texturedTriangle(Modulated, Bits4, AddQuarter, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits8, AddQuarter, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits15, AddQuarter, false)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits4, AddQuarter, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits8, AddQuarter, true)>(GpuState&, PolygonVertex (&)[3]);
template void triangleSetup<texturedTriangle(Modulated, Bits15, AddQuarter, true)>(GpuState&, PolygonVertex (&)[3]);

}  // namespace psx::gpu
