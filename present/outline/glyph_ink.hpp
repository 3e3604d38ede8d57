#pragma once
// What a glyph cell shows in VRAM: its texel values, the box its main ink covers and whether it
// carries a drop shadow; and the colour index each of its rows is drawn with.

#include <cstdint>
#include <span>
#include <vector>

#include "titles/runtime/outline_font.hpp"

namespace psx::present {

struct GlyphInk {
    std::int32_t w = 0, h = 0;
    std::vector<std::int32_t> texels;             // w·h values, rows from the top
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // half-open; empty when x0 >= x1
    std::uint8_t shadowed = 0;

    bool inked() const { return x0 < x1; }
};

// vram: 1024 × 512 halfwords; the cell's rows and columns wrap around its edges.
GlyphInk readGlyphInk(const game::OutlineFont& font, const game::OutlineFontGlyph& cell, std::span<const std::uint16_t> vram);

// Per row of the cell: the most frequent main-ink value (shadow value for the second list, only
// for a shadowed glyph), the smaller one on a tie; a row without any takes the nearest row's,
// looking above before below. 0 where there is none at all.
struct RowColours {
    std::vector<std::uint8_t> ink, shadow;
};
RowColours rowColours(const GlyphInk& ink, std::span<const std::int32_t> shadowValues);

}  // namespace psx::present
