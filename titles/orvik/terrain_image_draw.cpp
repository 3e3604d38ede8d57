/*
 * Wraps one terrain draw: saves registers, builds the shared context, runs the image's passes and
 * then the blades, and hands the cursor and results back to the game.
 */
#include "titles/orvik/terrain_image_draw.hpp"

#include "machine/core.hpp"
#include "titles/orvik/native_conventions.hpp"
#include "titles/orvik/render/screen_bounds.hpp"

namespace orvik {

namespace {

class NoTerrainBlades final : public TerrainBlades {
public:
    void build(TerrainDrawContext&) override {}
};

}  // namespace

TerrainBlades& noTerrainBlades() {
    // One instance can serve every caller, as it keeps no state.
    static NoTerrainBlades none;
    return none;
}

void drawTerrainImage(psx::Core& core, const guest_terrain::TerrainImage& image, TerrainBlades& blades) {
    const TerrainDrawRecord& viewport = image.viewport();
    const TitleDrawLayout& layout = image.layout();
    storeCalleeSaved(core, layout.saveArea);
    TerrainDrawContext context(GuestWriter(core), viewport, layout, screenBounds(core, viewport.screen),
                               core.regs[psx::kRegA0], image.workArea(core, viewport));
    image.draw(context);
    blades.build(context);
    // Stored after the blades, so that a cursor they move in the shared context reaches the game
    // too.
    context.writer.write32(layout.cursorCell, context.packetCursor);
    core.regs[psx::kRegV0] = context.resultV0;
    core.regs[psx::kRegV1] = context.resultV1;
}

}  // namespace orvik
