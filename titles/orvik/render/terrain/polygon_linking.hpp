#pragma once
// The last terrain pass of every title: each packet the fine split recorded as too large for the
// GPU is cut along its edge midpoints into smaller textured triangles, which take its place in
// its ordering-table chain. Pieces still too large are recorded again and cut in the same run.

#include <cstdint>

namespace orvik {

class TerrainDrawContext;

// The guest tables of the pieces a cut quad (12 words) and a cut triangle (7 words) becomes: each
// word names three link entries by their byte offsets in bits 24..31, 16..23 and 8..15; bit 0
// keeps the piece from being recorded again.
struct CutTables {
    std::uint32_t triangles = 0;
    std::uint32_t quads = 0;
};

// Runs over the oversized list from the work area's offset up to the scratchpad's list cursor.
// A list, packet or table the guest names outside main RAM ends the run with a warning; a packet
// that ended its chain but is the tail of none of the table's 1408 buckets leaves the chain
// blocks as they are.
void linkTerrainPolygons(TerrainDrawContext& context, const CutTables& tables);

}  // namespace orvik
