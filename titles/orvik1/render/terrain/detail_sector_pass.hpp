#pragma once
// The first title's detail sectors: each sector of the detail list projected by the title's
// detail projector and its polygons written as textured (or untextured) Gouraud packets, faded
// toward their far colours with depth; the nearest are queued for the coarse and fine splits.

#include <cstdint>

#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik1/render/terrain/terrain_tables.hpp"

namespace orvik1::terrain {

struct DetailState {
    orvik::TerrainDrawContext& context;
    const TerrainTables& tables;
    std::uint32_t farDistance = 0;
    std::uint32_t textures = 0;  // the detail texture table
    // The sector's header; bit 0 once it is in the coarse list, bit 1 once in the fine list.
    std::uint32_t header = 0;
    // The current polygon's flag byte; bit 31 set while the screen words are clip codes.
    std::uint32_t flagPointer = 0;
    std::uint32_t colourList = 0;
    std::uint32_t fadeList = 0;
    std::uint32_t polygon = 0;
    std::uint32_t fadeBase = 0;
};

struct SplitCandidate {
    std::uint32_t depthSum = 0;
    std::uint32_t flags = 0;        // the polygon's w3
    std::uint32_t polygonWord = 0;  // its address, bit 0 winding test per piece, bit 1 triangle
};

void drawDetailSectors(orvik::TerrainDrawContext& context, const TerrainTables& tables);
void drawDetailSector(DetailState& state, std::uint32_t listWord);
// True: draw the polygon now; false: it was queued for a split, or is dropped. flagByte is the
// polygon's flag byte address.
bool queueSplit(DetailState& state, std::span<const std::uint32_t> depths, const SplitCandidate& candidate,
                std::uint32_t flagByte);
std::uint32_t detailColour(const DetailState& state, std::uint32_t offset, std::uint32_t depth);

}  // namespace orvik1::terrain
