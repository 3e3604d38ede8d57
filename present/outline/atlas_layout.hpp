#pragma once
// Where a font set's glyph fields go: shelves of 2048 texels, one bordered rectangle per cell
// in font and cell order; where each font's texels lie in the index map; which buttons the
// fonts name. A cell too big for a shelf gets no rectangle and keeps its bitmap.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "present/render/outline_atlas_view.hpp"
#include "titles/runtime/outline_font.hpp"

namespace psx::present {

inline constexpr std::int32_t kFieldAtlasWidth = 2048;
inline constexpr std::int32_t kAtlasSideLimit = 8192;
inline constexpr std::size_t kMaxOutlineFonts = 4;
inline constexpr std::size_t kMaxFontButtons = 4;

// The first texel of a cell's field, inside its border.
struct FieldPosition {
    std::int32_t x = 0, y = 0;
    bool placed = false;
};

struct OversizeCell {
    std::size_t font = 0, glyph = 0;
    std::int32_t w = 0, h = 0;
};

struct AtlasLayout {
    std::int32_t indexWidth = 0, indexHeight = 0, atlasHeight = 0;
    std::array<OutlineFontPlace, kMaxOutlineFonts> boxes{};
    std::array<std::uint16_t, kMaxFontButtons> buttons{};
    std::array<std::vector<FieldPosition>, kMaxOutlineFonts> positions;
    std::vector<OversizeCell> oversize;  // cells left without a rectangle, in layout order
};

// A cell fits when its bordered field is no wider than a shelf and no taller than one.
bool cellFitsShelf(const game::OutlineFontGlyph& cell);

// At most four fonts. More than four distinct buttons, or an atlas or index map past 8192
// texels a side, is broken font data: logged, then the program aborts.
AtlasLayout layoutAtlas(std::span<const game::OutlineFont> fonts);

// Absolute texel x of a font page's column 0.
std::int32_t pageTexelX(const game::OutlineFont& font);

}  // namespace psx::present
