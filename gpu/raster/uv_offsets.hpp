#pragma once
// The v correction of textured polygons one row tall: where v falls from the upper row to the
// lower one, the lower row's vertices are brought to the upper row's v minus 1, so the v step
// between the two rows is exactly one texel row whatever the command's lower v was.

#include "gpu/raster/triangle_setup.hpp"

namespace psx::gpu {

// Changes only v, and only when all of these hold for the three records in command order: the
// three w (precise[2]) are equal; the triangle has area on screen and in texture space; v does
// not change along a row; the records lie on two adjacent rows; v falls as y grows. Then each
// vertex on the lower row gets the upper row's v minus 1. Every textured polygon command calls
// it on each triangle after decoding and before the size rule.
void adjustUvOffsets(PolygonVertex (&vertices)[3]);

}  // namespace psx::gpu
