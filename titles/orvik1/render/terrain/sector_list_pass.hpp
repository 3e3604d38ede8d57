#pragma once
// The first pass of the first title's terrain: every sector of the level (or of the selector's
// list) tested against the view with its bounding sphere, sorted into the far and detail lists of
// the work area, and the visible ones animated.

#include <cstdint>

#include "titles/orvik/render/terrain/sector_culling.hpp"
#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik1/render/terrain/terrain_tables.hpp"

namespace orvik1::terrain {

// What the visits of one sector list share.
struct SectorListPass {
    orvik::TerrainDrawContext& context;
    std::uint32_t sectorTable = 0;
    std::uint32_t visibility = 0;  // a byte per sector
    std::uint32_t farReach = 0;    // the far distance in sphere units
    orvik::guest_terrain::CameraPoint camera{};
    orvik::ScreenRatio aspect;
    bool narrow = true;  // the aspect is exactly 4:3
    std::uint32_t farCursor = 0;
    std::uint32_t detailCursor = 0;
};

// A negative selector visits every sector; another names a list of sector bytes ended by 0xFF.
void drawSectorList(orvik::TerrainDrawContext& context, const TerrainTables& tables, std::uint32_t selector);
void visitSector(SectorListPass& pass, std::uint32_t number);

}  // namespace orvik1::terrain
