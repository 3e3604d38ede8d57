/*
 * Decodes a font cell from VRAM and reduces it to what field rendering and colouring need.
 * readGlyphInk unpacks the texels, decides from the font's shadow values whether the glyph has a
 * shadow, and only then boxes the main ink, since that decision changes which texels count.
 * rowColours takes the finished GlyphInk and picks one ink value and one shadow value per row,
 * with filledRows closing the gaps.
 */
#include "present/outline/glyph_ink.hpp"

#include <algorithm>
#include <array>

namespace psx::present {
namespace {

constexpr std::uint32_t kVramWidth = 1024, kVramHeight = 512;

bool isShadow(std::span<const std::int32_t> shadowValues, std::int32_t value) {
    return std::ranges::find(shadowValues, value) != shadowValues.end();
}

// The most frequent value of the row that passes the filter; 0 when none does. Values past the
// 8-bit index map are not counted.
template <class Filter>
std::uint8_t dominantValue(std::span<const std::int32_t> row, Filter counts) {
    std::array<std::uint32_t, 256> bins{};
    for (const std::int32_t value : row)
        if (value > 0 && value < 256 && counts(value)) ++bins[static_cast<std::size_t>(value)];
    std::size_t best = 0;
    // Bin 0 stays empty, so best remains 0 for a row without counted values. The strict comparison
    // keeps the smaller value on a tie: 3 3 5 5 gives 3.
    for (std::size_t value = 1; value < bins.size(); ++value)
        if (bins[value] > bins[best]) best = value;
    return static_cast<std::uint8_t>(best);
}

// Rows without a value borrow the nearest row's, as read before any borrowing.
std::vector<std::uint8_t> filledRows(std::vector<std::uint8_t> found) {
    const std::int64_t h = static_cast<std::int64_t>(found.size());
    std::vector<std::uint8_t> filled = found;
    for (std::int64_t r = 0; r < h; ++r) {
        // Reading found rather than filled stops a borrowed value from travelling on: 0 7 0 0 9
        // becomes 7 7 7 9 9. Signed indices let r - k drop below zero.
        for (std::int64_t k = 1; filled[r] == 0 && k < h; ++k) {
            if (r - k >= 0 && found[r - k] != 0) filled[r] = found[r - k];
            else if (r + k < h && found[r + k] != 0) filled[r] = found[r + k];
        }
    }
    return filled;
}

}  // namespace

GlyphInk readGlyphInk(const game::OutlineFont& font, const game::OutlineFontGlyph& cell, std::span<const std::uint16_t> vram) {
    GlyphInk ink;
    ink.w = cell.w;
    ink.h = cell.h;
    // Depths 0, 1 and 2 or above give 4, 8 and 16 bits per texel, with 4, 2 and 1 texels in a
    // halfword.
    const std::uint32_t shift = 2 - std::min<std::uint32_t>(font.depth, 2);
    const std::uint32_t bits = 16u >> shift;
    const std::uint32_t mask = (1u << bits) - 1;
    ink.texels.resize(static_cast<std::size_t>(cell.w) * cell.h);
    bool main = false, shadow = false;
    for (std::uint32_t r = 0; r < cell.h; ++r) {
        // The unsigned cast makes negative lines wrap correctly, because 512 divides 2^32: line -1
        // becomes 511.
        const std::uint32_t line = static_cast<std::uint32_t>(font.texY + cell.y + static_cast<std::int32_t>(r)) % kVramHeight;
        for (std::uint32_t c = 0; c < cell.w; ++c) {
            // The leftmost texel sits in the lowest bits. At depth 0, cell column 5 lies in the
            // second halfword, shifted down by 4 bits.
            const std::uint32_t column = (((cell.x + c) >> shift) + font.texX) % kVramWidth;
            const std::uint32_t halfword = vram[line * kVramWidth + column];
            const std::int32_t value =
                static_cast<std::int32_t>((halfword >> (bits * ((cell.x + c) & ((1u << shift) - 1)))) & mask);
            ink.texels[r * cell.w + c] = value;
            if (value == 0) continue;
            (isShadow(font.shadows(), value) ? shadow : main) = true;
        }
    }
    // Both kinds must occur. A glyph drawn wholly in shadow values is treated as main ink, so it
    // still gets a box and row colours.
    ink.shadowed = main && shadow;
    // The box starts inside out so the first ink texel sets all four edges; a blank cell keeps x1
    // at 0 and inked() is false.
    ink.x0 = ink.w;
    ink.y0 = ink.h;
    for (std::int32_t r = 0; r < ink.h; ++r) {
        for (std::int32_t c = 0; c < ink.w; ++c) {
            const std::int32_t value = ink.texels[static_cast<std::size_t>(r * ink.w + c)];
            if (value == 0 || (ink.shadowed && isShadow(font.shadows(), value))) continue;
            ink.x0 = std::min(ink.x0, c);
            ink.y0 = std::min(ink.y0, r);
            ink.x1 = std::max(ink.x1, c + 1);
            ink.y1 = std::max(ink.y1, r + 1);
        }
    }
    return ink;
}

RowColours rowColours(const GlyphInk& ink, std::span<const std::int32_t> shadowValues) {
    std::vector<std::uint8_t> main(static_cast<std::size_t>(ink.h)), shadow(static_cast<std::size_t>(ink.h));
    for (std::int32_t r = 0; r < ink.h; ++r) {
        const std::span<const std::int32_t> row(ink.texels.data() + static_cast<std::size_t>(r * ink.w),
                                                static_cast<std::size_t>(ink.w));
        // Uses the same main-ink test as the box in readGlyphInk; the two must stay in step.
        main[r] = dominantValue(row, [&](std::int32_t v) { return !ink.shadowed || !isShadow(shadowValues, v); });
        // Without a shadow the list stays all zero, and filledRows has nothing to spread.
        if (ink.shadowed) shadow[r] = dominantValue(row, [&](std::int32_t v) { return isShadow(shadowValues, v); });
    }
    return {filledRows(std::move(main)), filledRows(std::move(shadow))};
}

}  // namespace psx::present
