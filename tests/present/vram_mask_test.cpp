// The one-bit VRAM map: marks and tests across word edges, and clears that touch only marked rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "present/record/vram_mask.hpp"

namespace {

using psx::present::VramMask;
using psx::present::VramRect;

bool bitAt(const VramMask& mask, int x, int y) {
    return (mask.bits()[y * VramMask::kWordsPerRow + (x >> 6)] >> (x & 63)) & 1;
}

// Every pixel's bit against whether it lies in one of the rectangles.
void expectExactly(const VramMask& mask, std::initializer_list<VramRect> rects) {
    int wrong = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            bool inside = false;
            for (const VramRect& r : rects) inside |= x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
            if (bitAt(mask, x, y) != inside && ++wrong < 5) ADD_FAILURE() << "pixel " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(VramMask, MarkSetsExactlyTheClippedRectangleAcrossWordEdges) {
    auto mask = std::make_unique<VramMask>();
    mask->mark({63, 3, 129, 5});       // one bit, a whole word, one bit
    mask->mark({-10, 510, 5, 600});    // clipped at the left and bottom
    mask->mark({1000, 0, 2000, 1});    // clipped at the right
    expectExactly(*mask, {{63, 3, 129, 5}, {0, 510, 5, 512}, {1000, 0, 1024, 1}});
    EXPECT_EQ(mask->box(), (VramRect{0, 0, 1024, 512}));
    for (int y : {0, 3, 4, 510, 511}) EXPECT_TRUE(mask->rowMarked(y)) << y;
    for (int y : {1, 2, 5, 509}) EXPECT_FALSE(mask->rowMarked(y)) << y;
}

// A rectangle marked in one call sets the same bits, summary and box as its pixels marked one by
// one: rows across a summary word, words across a row, both ends inside one word, clipped edges.
TEST(VramMask, ARectangleMarksAsItsPixelsDo) {
    const VramRect cases[] = {
        {5, 60, 9, 70},      {0, 0, 1024, 512},  {63, 127, 65, 129}, {100, 200, 700, 201},
        {64, 5, 128, 6},     {-3, 500, 2, 530},  {1020, -5, 1100, 3}, {130, 255, 131, 257},
        {60, 9, 70, 10},     {0, 511, 128, 512},
    };
    for (const VramRect& rect : cases) {
        auto whole = std::make_unique<VramMask>();
        auto pixels = std::make_unique<VramMask>();
        whole->mark(rect);
        for (int y = std::max(rect.y0, 0); y < std::min(rect.y1, 512); ++y)
            for (int x = std::max(rect.x0, 0); x < std::min(rect.x1, 1024); ++x) pixels->mark({x, y, x + 1, y + 1});
        const auto where = testing::Message() << rect.x0 << "," << rect.y0 << "," << rect.x1 << "," << rect.y1;
        EXPECT_TRUE(whole->bits() == pixels->bits()) << where;
        EXPECT_EQ(whole->summary(), pixels->summary()) << where;
        EXPECT_EQ(whole->box(), pixels->box()) << where;
    }
}

TEST(VramMask, TestFindsABitOnlyInsideTheRectangle) {
    auto mask = std::make_unique<VramMask>();
    EXPECT_FALSE(mask->test({0, 0, 1024, 512}));
    mask->mark({200, 100, 201, 101});  // a single pixel
    EXPECT_EQ(mask->box(), (VramRect{200, 100, 201, 101}));
    struct Case {
        VramRect r;
        bool expected;
    };
    const Case cases[] = {
        {{200, 100, 201, 101}, true},  {{0, 0, 1024, 512}, true},  {{192, 100, 201, 101}, true},
        {{201, 100, 256, 101}, false}, {{128, 100, 200, 101}, false}, {{200, 101, 201, 300}, false},
        {{200, 100, 200, 101}, false}, {{-50, -50, 2000, 2000}, true},  {{201, 90, 150, 110}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mask->test(c.r), c.expected) << c.r.x0 << "," << c.r.y0 << "," << c.r.x1 << "," << c.r.y1;
    EXPECT_TRUE(mask->rowAny(100, 0, 1024));
    EXPECT_TRUE(mask->rowAny(100, 200, 201));
    EXPECT_FALSE(mask->rowAny(100, 201, 1024));
    EXPECT_FALSE(mask->rowAny(100, 0, 200));
}

TEST(VramMask, MarkGrowsTheBoxAndIgnoresEmptyRectangles) {
    auto mask = std::make_unique<VramMask>();
    mask->mark({5, 5, 5, 50});
    mask->mark({2000, 5, 3000, 50});  // empty once clipped
    EXPECT_TRUE(mask->isEmpty());
    mask->mark({10, 20, 30, 40});
    mask->mark({500, 2, 510, 4});
    EXPECT_FALSE(mask->isEmpty());
    EXPECT_EQ(mask->box(), (VramRect{10, 2, 510, 40}));
}

TEST(VramMask, ClearZeroesOnlyTheRowsTheSummaryNames) {
    auto mask = std::make_unique<VramMask>();
    mask->mark({0, 7, 1024, 9});
    // A bit the summary does not name, put there directly: clear must leave it alone.
    mask->bits()[300 * VramMask::kWordsPerRow + 2] = 1;
    mask->clear();
    EXPECT_TRUE(mask->isEmpty());
    EXPECT_EQ(mask->box(), VramRect{});
    EXPECT_FALSE(mask->rowMarked(7));
    EXPECT_FALSE(bitAt(*mask, 512, 7));
    EXPECT_TRUE(bitAt(*mask, 128, 300));
    EXPECT_FALSE(mask->test({0, 0, 1024, 512}));
}

TEST(VramMask, FillCoversEverythingAndClearUndoesIt) {
    auto mask = std::make_unique<VramMask>();
    mask->fill();
    EXPECT_TRUE(mask->test({1023, 511, 1024, 512}));
    EXPECT_EQ(mask->box(), (VramRect{0, 0, 1024, 512}));
    mask->clear();
    expectExactly(*mask, {});
}

TEST(VramMask, RecomputeBoxAfterADirectWriteFindsTheBitsAndNamesTheirRows) {
    auto mask = std::make_unique<VramMask>();
    mask->bits()[40 * VramMask::kWordsPerRow + 1] = std::uint64_t{1} << 6;     // pixel 70, row 40
    mask->bits()[90 * VramMask::kWordsPerRow + 15] = std::uint64_t{1} << 63;   // pixel 1023, row 90
    mask->summary()[0] = std::uint64_t{1} << 40;                               // row 90 missing
    mask->recomputeBox();
    EXPECT_FALSE(mask->isEmpty());
    EXPECT_EQ(mask->box(), (VramRect{70, 40, 1024, 91}));
    EXPECT_TRUE(mask->test({1023, 90, 1024, 91}));
    mask->clear();
    expectExactly(*mask, {});

    mask->recomputeBox();
    EXPECT_TRUE(mask->isEmpty());
}

}  // namespace
