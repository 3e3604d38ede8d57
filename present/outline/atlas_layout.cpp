/*
 * Packs bitmap font cells into two textures. layoutAtlas makes three passes over the fonts: the
 * first bounds the cells that fit a shelf and stacks those boxes into the index map, the second
 * places bordered fields on shelves, and the third gathers distinct button codes. The size check
 * comes last because it needs the totals of the first two passes.
 */
#include "present/outline/atlas_layout.hpp"

#include <algorithm>
#include <cstdlib>

#include "support/log.hpp"

namespace psx::present {
namespace {

[[noreturn]] void brokenFontData() { std::abort(); }

// Four field texels per cell texel plus one border texel on either side: 16 cells take 66. The
// widest cell that fits a shelf is therefore 511, at 2046 texels.
std::int32_t borderedSide(std::uint16_t cells) { return static_cast<std::int32_t>(4 * cells + 2); }

}  // namespace

std::int32_t pageTexelX(const game::OutlineFont& font) {
    // texX counts 16-bit VRAM units, which hold 4, 2 or 1 texels at depth 0, 1 and 2 or above. At
    // depth 0, texX 320 gives texel 1280.
    return static_cast<std::int32_t>(font.texX << (2 - std::min<std::uint32_t>(font.depth, 2)));
}

bool cellFitsShelf(const game::OutlineFontGlyph& cell) {
    return borderedSide(cell.w) <= kFieldAtlasWidth && borderedSide(cell.h) <= kFieldAtlasWidth;
}

AtlasLayout layoutAtlas(std::span<const game::OutlineFont> fonts) {
    AtlasLayout layout;
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        const std::span<const game::OutlineFontGlyph> cells = fonts[f].cells();
        std::int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
        bool first = true;
        for (const game::OutlineFontGlyph& c : cells) {
            // A cell with no field keeps its bitmap and needs no index texels.
            if (!cellFitsShelf(c)) continue;
            // The first fitting cell seeds the minima; starting from 0 would stretch the box back
            // to the page origin.
            minX = first ? c.x : std::min<std::int32_t>(minX, c.x);
            minY = first ? c.y : std::min<std::int32_t>(minY, c.y);
            first = false;
            maxX = std::max<std::int32_t>(maxX, c.x + c.w);
            maxY = std::max<std::int32_t>(maxY, c.y + c.h);
        }
        OutlineFontPlace& box = layout.boxes[f];
        if (maxX > minX && maxY > minY)
            box = {.x = pageTexelX(fonts[f]) + minX, .y = fonts[f].texY + minY, .width = maxX - minX, .height = maxY - minY};
        // Boxes stack downwards, so fonts 100 and 60 rows high get offsets 0 and 100. This must
        // follow the assignment above, which replaces the whole box.
        box.rowOffset = layout.indexHeight;
        layout.indexWidth = std::max(layout.indexWidth, box.width);
        layout.indexHeight += box.height;
    }

    std::int32_t shelfY = 0, used = 0, shelfH = 0;
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        const std::span<const game::OutlineFontGlyph> cells = fonts[f].cells();
        layout.positions[f].resize(cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (!cellFitsShelf(cells[i])) {
                layout.oversize.push_back({f, i, cells[i].w, cells[i].h});
                continue;
            }
            const std::int32_t w = borderedSide(cells[i].w), h = borderedSide(cells[i].h);
            // A fitting cell is at most one shelf wide, so this cannot trigger on an empty shelf.
            // With 66-texel fields, 31 fill 2046 texels and the 32nd opens a shelf below the
            // tallest field so far.
            if (used + w > kFieldAtlasWidth) {
                shelfY += shelfH;
                used = 0;
                shelfH = 0;
            }
            layout.positions[f][i] = {used + 1, shelfY + 1, true};
            used += w;
            shelfH = std::max(shelfH, h);
        }
    }
    layout.atlasHeight = shelfY + shelfH;

    std::size_t buttons = 0;
    for (const game::OutlineFont& font : fonts) {
        for (const game::OutlineFontGlyph& cell : font.cells()) {
            // Zero means no button and needs its own test: once all four slots are taken, the
            // search would no longer find a 0 and the cell would count as a fifth button.
            if (cell.button == 0 || std::ranges::find(layout.buttons, cell.button) != layout.buttons.end()) continue;
            if (buttons == kMaxFontButtons) {
                vantor::log::logf(vantor::log::kError, "outline", "fonts name more than {} buttons", kMaxFontButtons);
                brokenFontData();
            }
            layout.buttons[buttons++] = cell.button;
        }
    }

    // The index map is twice indexWidth across, hence the halved limit: 4096 still passes.
    if (layout.atlasHeight > kAtlasSideLimit || layout.indexWidth > kAtlasSideLimit / 2 ||
        layout.indexHeight > kAtlasSideLimit) {
        vantor::log::logf(vantor::log::kError, "outline",
                          "fonts need a {}x{} field atlas and a {}x{} index map, past {} a side", kFieldAtlasWidth,
                          layout.atlasHeight, 2 * layout.indexWidth, layout.indexHeight, kAtlasSideLimit);
        brokenFontData();
    }
    return layout;
}

}  // namespace psx::present
