// Where a font set's glyph fields go in the field atlas and where its fonts lie in the index map.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "present/outline/atlas_layout.hpp"

namespace {

using namespace psx::present;

std::vector<psx::game::OutlineFontGlyph> grid(int count, std::uint16_t w, std::uint16_t h, std::uint16_t x0 = 0, std::uint16_t y0 = 0) {
    std::vector<psx::game::OutlineFontGlyph> cells;
    for (int i = 0; i < count; ++i)
        cells.push_back({.x = static_cast<std::uint16_t>(x0 + (i % 16) * w), .y = static_cast<std::uint16_t>(y0 + (i / 16) * h), .w = w, .h = h});
    return cells;
}

psx::game::OutlineFont fontOver(const std::vector<psx::game::OutlineFontGlyph>& cells, std::uint32_t texX = 512, std::int32_t texY = 256,
                     std::uint32_t depth = 0) {
    return {.texX = texX, .texY = texY, .depth = depth, .glyphs = cells.data(), .glyphCount = cells.size()};
}

TEST(AtlasLayoutTest, CellsTwelveWideFillShelvesOfForty) {
    const std::vector<psx::game::OutlineFontGlyph> cells = grid(41, 12, 9);
    const psx::game::OutlineFont font = fontOver(cells);
    const AtlasLayout layout = layoutAtlas({&font, 1});
    const std::vector<FieldPosition>& at = layout.positions[0];
    ASSERT_EQ(at.size(), 41u);
    struct Case {
        std::size_t glyph;
        std::int32_t x, y;
    };
    // 50 texels a cell; the 41st would end at 2050 and opens the second shelf, 38 texels down.
    for (const Case& c : {Case{0, 1, 1}, Case{1, 51, 1}, Case{39, 1951, 1}, Case{40, 1, 39}}) {
        EXPECT_TRUE(at[c.glyph].placed) << c.glyph;
        EXPECT_EQ(at[c.glyph].x, c.x) << c.glyph;
        EXPECT_EQ(at[c.glyph].y, c.y) << c.glyph;
    }
    EXPECT_EQ(layout.atlasHeight, 76);
    EXPECT_TRUE(layout.oversize.empty());
}

TEST(AtlasLayoutTest, FontBoxesInAbsoluteTexelsStackedInTheIndexMap) {
    const std::vector<psx::game::OutlineFontGlyph> first = grid(20, 12, 9, 4, 2);  // two rows: 4..196 × 2..20
    const std::vector<psx::game::OutlineFontGlyph> second = grid(3, 8, 16);
    const std::vector<psx::game::OutlineFontGlyph> none;
    const std::vector<psx::game::OutlineFont> fonts = {fontOver(first), fontOver(none, 0, 0), fontOver(second, 640, 100, 1)};
    const AtlasLayout layout = layoutAtlas(fonts);
    struct Case {
        std::size_t font;
        OutlineFontPlace box;
    };
    for (const Case& c : {Case{0, {2048 + 4, 256 + 2, 192, 18, 0}}, Case{1, {0, 0, 0, 0, 18}}, Case{2, {1280, 100, 24, 16, 18}},
                          Case{3, {0, 0, 0, 0, 0}}}) {
        const OutlineFontPlace& box = layout.boxes[c.font];
        EXPECT_EQ(box.x, c.box.x) << c.font;
        EXPECT_EQ(box.y, c.box.y) << c.font;
        EXPECT_EQ(box.width, c.box.width) << c.font;
        EXPECT_EQ(box.height, c.box.height) << c.font;
        EXPECT_EQ(box.rowOffset, c.box.rowOffset) << c.font;
    }
    EXPECT_EQ(layout.indexWidth, 192);
    EXPECT_EQ(layout.indexHeight, 34);
    // The second font's fields continue the first font's shelf.
    EXPECT_EQ(layout.positions[2][0].x, 20 * 50 + 1);
}

TEST(AtlasLayoutTest, ButtonsInOrderOfFirstAppearance) {
    std::vector<psx::game::OutlineFontGlyph> first = grid(4, 12, 9), second = grid(3, 12, 9);
    first[1].button = 0x4000;
    first[2].button = 0x2000;
    first[3].button = 0x4000;
    second[0].button = 0x1000;
    const std::vector<psx::game::OutlineFont> fonts = {fontOver(first), fontOver(second)};
    EXPECT_EQ(layoutAtlas(fonts).buttons, (std::array<std::uint16_t, 4>{0x4000, 0x2000, 0x1000, 0}));
}

// A cell whose bordered field is wider or taller than a shelf would write across the atlas's
// rows and past its end; it gets no field and keeps its bitmap, and the cells after it pack as
// if it were not there.
TEST(AtlasLayoutTest, CellsTooBigForAShelfGetNoField) {
    struct Case {
        std::uint16_t w, h;
        bool fits;
    };
    for (const Case& c : {Case{511, 9, true}, Case{512, 9, false}, Case{12, 511, true}, Case{12, 512, false}, Case{600, 600, false}}) {
        std::vector<psx::game::OutlineFontGlyph> cells = grid(3, 12, 9);
        cells[1].w = c.w;
        cells[1].h = c.h;
        const psx::game::OutlineFont font = fontOver(cells);
        const AtlasLayout layout = layoutAtlas({&font, 1});
        EXPECT_EQ(cellFitsShelf(cells[1]), c.fits) << c.w << "x" << c.h;
        EXPECT_EQ(layout.positions[0][1].placed, c.fits) << c.w << "x" << c.h;
        EXPECT_TRUE(layout.positions[0][2].placed);
        if (c.fits) continue;
        ASSERT_EQ(layout.oversize.size(), 1u);
        EXPECT_EQ(layout.oversize[0].glyph, 1u);
        EXPECT_EQ(layout.positions[0][2].x, 51);
        EXPECT_EQ(layout.atlasHeight, 38);
    }
}

using AtlasLayoutDeathTest = testing::Test;

// A cell too big for any field keeps its bitmap whatever its size: it takes no room in the
// field atlas, and it must not make the fonts' index map too wide either.
TEST(AtlasLayoutDeathTest, ACellTooWideForTheIndexMapKeepsItsBitmap) {
    std::vector<psx::game::OutlineFontGlyph> cells = grid(3, 12, 9);
    cells[1].w = 5000;
    const psx::game::OutlineFont font = fontOver(cells);
    EXPECT_EXIT(
        {
            const AtlasLayout layout = layoutAtlas({&font, 1});
            std::exit(layout.oversize.size() == 1 && !layout.positions[0][1].placed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(AtlasLayoutDeathTest, BrokenFontDataEndsTheProgram) {
    std::vector<psx::game::OutlineFontGlyph> buttons = grid(5, 12, 9);
    for (int i = 0; i < 5; ++i) buttons[static_cast<std::size_t>(i)].button = static_cast<std::uint16_t>(0x0100 << i);
    const psx::game::OutlineFont fiveButtons = fontOver(buttons);
    EXPECT_DEATH(layoutAtlas({&fiveButtons, 1}), "fonts name more than 4 buttons");

    // Cells 511 wide take a shelf each, 1602 texels high.
    const std::vector<psx::game::OutlineFontGlyph> tall = grid(6, 511, 400);
    const psx::game::OutlineFont tallFont = fontOver(tall);
    EXPECT_DEATH(layoutAtlas({&tallFont, 1}), "fonts need a 2048x9612 field atlas and a 6132x400 index map, past 8192 a side");

    // Two fonts whose boxes stack 8209 rows into the index map, with a small field atlas: two
    // cells 8200 rows apart, and a font right under them.
    std::vector<psx::game::OutlineFontGlyph> apart = grid(1, 12, 9);
    apart.push_back({.x = 0, .y = 8183, .w = 12, .h = 9});
    const std::vector<psx::game::OutlineFontGlyph> under = grid(1, 12, 17);
    const psx::game::OutlineFont fullHeight[] = {fontOver(apart), fontOver(under)};
    EXPECT_EQ(layoutAtlas({fullHeight, 1}).indexHeight, 8192) << "the limit itself fits";
    EXPECT_DEATH(layoutAtlas(fullHeight), "fonts need a 2048x70 field atlas and a 24x8209 index map, past 8192 a side");
}

}  // namespace
