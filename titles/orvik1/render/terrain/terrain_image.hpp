#pragma once
// The first title's terrain image: its records and its passes in the game's order, the sector
// list, the far and detail sectors, the coarse and fine splits, and the cut of oversized pieces.

#include <cstdint>

#include "titles/orvik/terrain_image_draw.hpp"
#include "titles/orvik1/render/terrain/terrain_tables.hpp"

namespace orvik1::terrain {

class TerrainImage final : public orvik::guest_terrain::TerrainImage {
public:
    const orvik::TerrainDrawRecord& viewport() const override;
    const orvik::TitleDrawLayout& layout() const override;
    // Whatever the record: the first title's actor sort bins and terrain tables lie there.
    std::uint32_t workArea(psx::Core& core, const orvik::TerrainDrawRecord& viewport) const override;
    void draw(orvik::TerrainDrawContext& context) const override;
};

const TerrainImage& terrainImage();

// The coarse splits, then the start of the oversized list the fine splits fill.
void drawCoarseSplits(orvik::TerrainDrawContext& context, const TerrainTables& tables);
// Quads first, then triangles.
void drawFineSplits(orvik::TerrainDrawContext& context, const TerrainTables& tables);

}  // namespace orvik1::terrain
