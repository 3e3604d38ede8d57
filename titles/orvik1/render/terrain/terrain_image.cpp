/*
 * Draws one terrain image by running the passes in a fixed order over lists kept in the guest work
 * area. The sector list pass sorts sectors first, the far and detail passes follow, then the split
 * passes walk the coarse and fine polygon lists. Linking comes last, once the fine splits have
 * recorded their oversized pieces.
 */
#include "titles/orvik1/render/terrain/terrain_image.hpp"

#include "devices/gte/gte.hpp"

#include "titles/orvik/render/terrain/polygon_linking.hpp"
#include "titles/orvik/render/terrain/terrain_scratchpad.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/orvik1/render/terrain/detail_sector_pass.hpp"
#include "titles/orvik1/render/terrain/far_sector_pass.hpp"
#include "titles/orvik1/render/terrain/sector_list_pass.hpp"
#include "titles/orvik1/render/terrain/split_pass.hpp"

namespace orvik1::terrain {

namespace {

constexpr std::uint32_t kFineList = 0x1E00, kCoarseList = 0x2000;  // in the work area

}  // namespace

const orvik::TerrainDrawRecord& TerrainImage::viewport() const { return facts::kTerrainViewport.record; }

const orvik::TitleDrawLayout& TerrainImage::layout() const { return facts::kDrawLayout; }

std::uint32_t TerrainImage::workArea(psx::Core&, const orvik::TerrainDrawRecord&) const {
    return kTerrainTables[TerrainTables::kWorkArea];
}

void TerrainImage::draw(orvik::TerrainDrawContext& context) const {
    const orvik::GuestWriter& w = context.writer;
    drawSectorList(context, kTerrainTables, context.selector);
    // GTE control registers 0 to 4 hold the rotation matrix; it is loaded after the sector list
    // and before the passes below.
    for (std::uint32_t i = 0; i < 5; ++i) context.gte.writeControl(i, w.readWord(context.layout.cameraMatrix + 4 * i));
    context.packetCursor = w.readWord(context.layout.cursorCell);
    context.orderingTable = w.readWord(context.layout.binsBaseCell);
    if (w.readWord(facts::kFarSectorsOff) == 0) drawFarSectors(context, kTerrainTables);
    drawDetailSectors(context, kTerrainTables);
    drawCoarseSplits(context, kTerrainTables);
    drawFineSplits(context, kTerrainTables);
    orvik::linkTerrainPolygons(context, facts::kTerrainViewport.cuts);
}

const TerrainImage& terrainImage() {
    static const TerrainImage image;
    return image;
}

void drawCoarseSplits(orvik::TerrainDrawContext& context, const TerrainTables& tables) {
    CoarsePass pass(context, tables);
    context.runSplitPass(context.workArea + kCoarseList, pass);
    // The cursor goes back to the list's start on each draw, and must do so before the fine
    // splits: later would discard their records, and not at all would append to the previous
    // draw's.
    context.writer.write32(orvik::terrain_scratchpad::kOversizedCursor,
                           context.workArea + context.viewport.oversizedListOffset);
}

void drawFineSplits(orvik::TerrainDrawContext& context, const TerrainTables& tables) {
    // Both walks read the same list; takes compares each polygon's triangle flag with the
    // enumerator, so 0 and 1 must stay quads and triangles.
    for (const FinePass::Which which : {FinePass::kQuads, FinePass::kTriangles}) {
        FinePass pass(context, tables, which);
        context.runSplitPass(context.workArea + kFineList, pass);
    }
}

}  // namespace orvik1::terrain
