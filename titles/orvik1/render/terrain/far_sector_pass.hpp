#pragma once
// The first title's far sectors: each sector of the far list projected as a plain vertex list
// and its polygons written as untextured Gouraud packets, nearest ones left to the detail pass.

#include <array>
#include <cstdint>
#include <span>

#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik1/render/terrain/terrain_tables.hpp"

namespace orvik1::terrain {

struct FarSector {
    orvik::TerrainDrawContext& context;
    std::uint32_t colourList = 0;
};

// Runs with the GTE's companion depth scaled by 4 and offset by -2048, restored on every way out.
void drawFarSectors(orvik::TerrainDrawContext& context, const TerrainTables& tables);

// x: the polygon's colour word (colour numbers, bucket offset, semi-transparency); depth: its
// depth value; the words are the screen words of its 3 or 4 entries.
void emitFarPolygon(const FarSector& sector, std::uint32_t x, std::uint32_t depth,
                    std::span<const std::uint32_t> entries, std::span<const std::uint32_t> words);

}  // namespace orvik1::terrain
