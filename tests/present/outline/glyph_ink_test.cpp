// What a glyph cell shows in VRAM: values at every depth, the ink box, the drop shadow, and the
// colour index each row is drawn with.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "present/outline/glyph_ink.hpp"

namespace {

using namespace psx::present;

constexpr std::size_t kVramHalfwords = 1024 * 512;

// Writes one texel of a page at the given depth.
void putTexel(std::vector<std::uint16_t>& vram, std::uint32_t texX, std::int32_t texY, std::uint32_t depth, std::uint32_t x,
              std::uint32_t y, std::uint32_t value) {
    const std::uint32_t shift = 2 - depth, bits = 16u >> shift;
    std::uint16_t& word = vram[((texY + y) % 512) * 1024 + ((x >> shift) + texX) % 1024];
    const std::uint32_t at = bits * (x & ((1u << shift) - 1));
    const std::uint32_t mask = ((1u << bits) - 1) << at;
    word = static_cast<std::uint16_t>((word & ~mask) | ((value << at) & mask));
}

TEST(GlyphInkTest, ValuesAndInkBoxAtEveryDepth) {
    struct Case {
        std::uint32_t depth, texX;
        std::int32_t texY;
        std::uint32_t value;
    };
    // The last page's cell runs past VRAM's right and bottom edges and wraps to column and line 0.
    for (const Case& c : {Case{0, 512, 256, 7}, Case{1, 300, 10, 200}, Case{2, 1020, 508, 0x7FFF}}) {
        std::vector<std::uint16_t> vram(kVramHalfwords, 0);
        const psx::game::OutlineFontGlyph cell{.x = 5, .y = 3, .w = 6, .h = 5};
        putTexel(vram, c.texX, c.texY, c.depth, 5 + 1, 3 + 2, c.value);
        putTexel(vram, c.texX, c.texY, c.depth, 5 + 4, 3 + 3, 1);
        // Neighbours outside the cell do not count.
        putTexel(vram, c.texX, c.texY, c.depth, 4, 3, 9);
        putTexel(vram, c.texX, c.texY, c.depth, 11, 8, 9);
        const psx::game::OutlineFont font{.texX = c.texX, .texY = c.texY, .depth = c.depth};
        const GlyphInk ink = readGlyphInk(font, cell, vram);
        ASSERT_EQ(ink.texels.size(), 30u) << c.depth;
        EXPECT_EQ(ink.texels[2 * 6 + 1], static_cast<std::int32_t>(c.value)) << c.depth;
        EXPECT_EQ(ink.texels[3 * 6 + 4], 1) << c.depth;
        EXPECT_EQ(std::count(ink.texels.begin(), ink.texels.end(), 0), 28) << c.depth;
        EXPECT_EQ((std::array{ink.x0, ink.y0, ink.x1, ink.y1}), (std::array{1, 2, 5, 4})) << c.depth;
        EXPECT_EQ(ink.shadowed, 0) << c.depth;
    }
}

TEST(GlyphInkTest, ShadowTexelsMarkTheGlyphAndStayOutOfTheInkBox) {
    const std::int32_t shadows[] = {2, 5};
    const psx::game::OutlineFont font{.texX = 512, .texY = 256, .shadowValues = shadows, .shadowCount = 2};
    const psx::game::OutlineFontGlyph cell{.x = 0, .y = 0, .w = 8, .h = 8};
    struct Case {
        const char* name;
        std::vector<std::array<std::uint32_t, 3>> texels;  // x, y, value
        std::uint8_t shadowed;
        std::array<std::int32_t, 4> box;
    };
    const Case cases[] = {
        {"ink and shadow", {{1, 1, 7}, {2, 2, 5}, {6, 6, 2}}, 1, {1, 1, 2, 2}},
        // Without main ink the shadow values are the glyph's ink.
        {"shadow values only", {{2, 2, 5}, {6, 6, 2}}, 0, {2, 2, 7, 7}},
        {"nothing", {}, 0, {8, 8, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> vram(kVramHalfwords, 0);
        for (const auto& [x, y, value] : c.texels) putTexel(vram, 512, 256, 0, x, y, value);
        const GlyphInk ink = readGlyphInk(font, cell, vram);
        EXPECT_EQ(ink.shadowed, c.shadowed) << c.name;
        EXPECT_EQ((std::array{ink.x0, ink.y0, ink.x1, ink.y1}), c.box) << c.name;
        EXPECT_EQ(ink.inked(), !c.texels.empty()) << c.name;
    }
}

GlyphInk inkOf(std::int32_t w, std::vector<std::vector<std::int32_t>> rows, std::uint8_t shadowed) {
    GlyphInk ink;
    ink.w = w;
    ink.h = static_cast<std::int32_t>(rows.size());
    ink.shadowed = shadowed;
    for (const auto& row : rows) ink.texels.insert(ink.texels.end(), row.begin(), row.end());
    return ink;
}

TEST(GlyphInkTest, RowColoursTakeTheMostFrequentValueAndBorrowFromNeighbours) {
    const std::int32_t shadowValues[] = {2};
    struct Case {
        const char* name;
        GlyphInk ink;
        std::vector<std::uint8_t> main, shadow;
    };
    const Case cases[] = {
        {"most frequent, smaller on a tie",
         inkOf(4, {{3, 3, 4, 0}, {9, 4, 4, 9}, {0, 0, 0, 0}}, 0), {3, 4, 4}, {0, 0, 0}},
        // The shadow's row borrows the row above; the top row, with nothing above, the row below.
        {"shadow rows borrow above first",
         inkOf(3, {{2, 2, 0}, {6, 2, 0}, {2, 2, 2}, {0, 7, 7}}, 1), {6, 6, 6, 7}, {2, 2, 2, 2}},
        {"borrowed from what rows hold before borrowing",
         inkOf(2, {{0, 0}, {0, 0}, {5, 0}, {0, 0}, {0, 0}, {0, 0}, {8, 8}}, 0), {5, 5, 5, 5, 5, 8, 8}, {0, 0, 0, 0, 0, 0, 0}},
        {"a single row borrows nothing", inkOf(3, {{0, 0, 0}}, 0), {0}, {0}},
        // Values past the 8-bit index map are not counted.
        {"15-bit values", inkOf(3, {{300, 300, 4}}, 0), {4}, {0}},
    };
    for (const Case& c : cases) {
        const RowColours colours = rowColours(c.ink, shadowValues);
        EXPECT_EQ(colours.ink, c.main) << c.name;
        EXPECT_EQ(colours.shadow, c.shadow) << c.name;
    }
}

}  // namespace
