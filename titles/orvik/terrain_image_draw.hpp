#pragma once
// The frame every title's terrain drawer puts around its terrain image: the register save, the
// context the passes share, the vegetation's blades, and the packet cursor and results handed
// back to the game.

#include <cstdint>

#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik/render/terrain/terrain_draw_record.hpp"
#include "titles/orvik/title_draw_layout.hpp"

namespace psx {
class Core;
}

namespace orvik {

namespace guest_terrain {

// One static image per title: its records and its passes.
class TerrainImage {
public:
    virtual ~TerrainImage() = default;
    virtual const TerrainDrawRecord& viewport() const = 0;
    virtual const TitleDrawLayout& layout() const = 0;
    // The context's work area: the first title's guest table base, the later titles' depth value.
    virtual std::uint32_t workArea(psx::Core& core, const TerrainDrawRecord& viewport) const = 0;
    virtual void draw(TerrainDrawContext& context) const = 0;
};

}  // namespace guest_terrain

// The vegetation's blades of one terrain draw, added after the passes.
class TerrainBlades {
public:
    virtual ~TerrainBlades() = default;
    virtual void build(TerrainDrawContext& context) = 0;
};

// Until the vegetation is built: no blades.
TerrainBlades& noTerrainBlades();

// a0 is the sector selector; v0 and v1 are left as the passes leave the game's registers.
void drawTerrainImage(psx::Core& core, const guest_terrain::TerrainImage& image, TerrainBlades& blades);

}  // namespace orvik
