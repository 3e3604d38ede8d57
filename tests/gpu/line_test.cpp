/*
 * Checks the line drawing commands by feeding GP0 words to the GPU state of a fixture and reading
 * back the pixels drawn and the draw time spent. Single lines cover row choice, colour steps,
 * dithering, clipping, interlace and blending; the polyline tests also follow the command phase
 * that stays open between words. VRAM, draw modes and budget persist within a test, so cases clear
 * VRAM or reset the budget before measuring. Expected cost is a runner charge, a command charge
 * per line or segment, and two units per step along the longer axis.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "gpu/gpu_state_stream.hpp"
#include "tests/gpu/draw_fixture.hpp"

namespace psx::gpu {
namespace {

// Charged once when a command starts; the continuing segments of a polyline do not pay it again.
constexpr std::int32_t kRunnerCost = 2;
// Charged for each line or polyline segment, even one the size rule refuses.
constexpr std::int32_t kCommandCost = 16;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint16_t kWhite15 = 0x7FFF;
constexpr std::uint32_t kTerminator = 0x55555555;

struct Point {
    int x, y;
};

class Lines : public testing::DrawFixture {
protected:
    // The colour shares a word with the opcode, so it must stay within the low 24 bits or it would
    // change the command.
    void line(std::uint32_t opcode, std::uint32_t colour, Point a, Point b) {
        gp0({opcode << 24 | colour, position(a.x, a.y), position(b.x, b.y)});
    }
    void gouraudLine(std::uint32_t opcode, std::uint32_t colourA, Point a, std::uint32_t colourB, Point b) {
        gp0({opcode << 24 | colourA, position(a.x, a.y), colourB, position(b.x, b.y)});
    }
    // Returns a copy of all pixels, so a result can still be compared after VRAM is cleared and
    // drawn again.
    std::vector<std::uint16_t> vram() const { return {&s.GPURAM[0][0], &s.GPURAM[0][0] + kVramPixels}; }
    // The row of the one drawn pixel in column x of rows 0..15, -1 when none or several.
    int drawnRow(int x) const {
        int row = -1;
        for (int y = 0; y < 16; ++y) {
            if (pixel(x, y) == 0) continue;
            if (row >= 0) return -1;
            row = y;
        }
        return row;
    }
};

TEST_F(Lines, RowsOfShallowLines) {
    struct Case {
        Point a, b;
        // A rising line's row is floor(0.5 + x * dy / dx). For (0, 0) - (10, 3), x = 1 gives 0.8,
        // row 0, and x = 2 gives 1.1, row 1.
        std::vector<int> rows;  // for x = 0, 1, ...
    };
    const Case cases[] = {
        {{0, 0}, {10, 3}, {0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3}},
        {{0, 3}, {10, 0}, {3, 3, 2, 2, 2, 1, 1, 1, 1, 0, 0}},  // the mirror image
        {{10, 3}, {0, 0}, {0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3}},  // given right to left
        // Exact half-way rows: a falling line starts half a pixel less 2^-22 down, so it is
        // the mirror image of the rising one.
        {{0, 0}, {2, 1}, {0, 1, 1}},
        {{0, 1}, {2, 0}, {1, 0, 0}},
        // 1/6 is inexact: the step is rounded away from zero, so the third step reaches row 1.
        {{0, 0}, {6, 1}, {0, 0, 0, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // A pixel left by the previous case would make drawnRow return -1 for its column.
        fillVram(0);
        line(0x40, kWhite, c.a, c.b);
        for (std::size_t x = 0; x < c.rows.size(); ++x)
            EXPECT_EQ(drawnRow(static_cast<int>(x)), c.rows[x]) << c.a.x << "," << c.a.y << " x " << x;
        // One pixel per column in total also rules out pixels beyond the line's ends or below the
        // 16 rows drawnRow scans.
        EXPECT_EQ(countOtherThan(0), static_cast<int>(c.rows.size()));
    }
}

TEST_F(Lines, PixelCountsAndCharges) {
    struct Case {
        Point a, b;
        int pixels;  // 0: refused by the size rule
        // Two units per step, clipped or not: (-2, 0) - (2, 0) takes 4 steps and costs 8 although
        // only 3 pixels land.
        std::int32_t drawerCost;
    };
    const Case cases[] = {
        {{5, 5}, {5, 5}, 1, 0},
        {{0, 0}, {10, 0}, 11, 20},
        {{10, 0}, {0, 0}, 11, 20},
        {{0, 0}, {1023, 0}, 1024, 2046},
        {{-1, 0}, {1023, 0}, 0, 0},  // 1024 apart
        {{0, 0}, {0, 511}, 512, 1022},
        {{0, 0}, {0, 512}, 0, 0},
        {{100, 0}, {-1000, 0}, 0, 0},
        {{-2, 0}, {2, 0}, 3, 8},  // the first two pixels wrap to 2046, 2047 and are clipped
    };
    // The checks after the loop read what the last case left in VRAM, so (-2, 0) - (2, 0) must
    // stay last.
    for (const Case& c : cases) {
        fillVram(0);
        resetBudget();
        line(0x40, kWhite, c.a, c.b);
        EXPECT_EQ(countOtherThan(0), c.pixels) << c.a.x << "," << c.a.y << " - " << c.b.x << "," << c.b.y;
        EXPECT_EQ(spent(), kRunnerCost + kCommandCost + c.drawerCost) << c.a.x << "," << c.a.y;
    }
    // Of (-2, 0) - (2, 0): columns 0-2.
    EXPECT_EQ(pixel(0, 0), kWhite15);
    EXPECT_EQ(pixel(2, 0), kWhite15);
}

TEST_F(Lines, ReversedGouraudLineKeepsEachColourAtItsPoint) {
    // Red is the low byte of a colour word and blue the high one.
    const std::uint32_t red = 0x0000FF, blue = 0xFF0000;
    gouraudLine(0x50, red, {0, 0}, blue, {10, 0});
    const std::vector<std::uint16_t> forward = vram();
    fillVram(0);
    gouraudLine(0x50, blue, {10, 0}, red, {0, 0});
    EXPECT_TRUE(vram() == forward);
    EXPECT_EQ(pixel(0, 0), pixel15(31, 0, 0));
    EXPECT_EQ(pixel(10, 0), pixel15(0, 0, 31));
}

TEST_F(Lines, GouraudChannelsAreInterpolated) {
    gouraudLine(0x50, 0x000000, {0, 0}, 0x0000FF, {8, 0});
    // Red accumulates 0x800 + i * ((255 << 12) / 8) in 20.12.
    EXPECT_EQ(pixel(0, 0), 0);
    // At i = 4 the sum is 2048 + 4 * 130560 = 524288, exactly 128.0, and 128 >> 3 = 16. Without
    // the starting half it would be 127.5 and give 15.
    EXPECT_EQ(pixel(4, 0), pixel15(16, 0, 0));
    EXPECT_EQ(pixel(8, 0), pixel15(31, 0, 0));
}

TEST_F(Lines, DitheringOfAFlatLine) {
    const std::uint32_t grey = 102 | 102 << 8 | 102 << 16;
    gp0({0xE1000000 | 1 << 9});  // dithering on
    line(0x40, grey, {0, 1}, {7, 1});
    line(0x40, grey, {0, 0}, {7, 0});
    // Row 1 offsets 2, -2, 3, -1 turn 102 into 104, 100, 105, 101, which shift down to these
    // values. Row 0 stays at 12 because its sums remain within 96..103.
    const int row1[] = {13, 12, 13, 12};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(pixel(x, 1), pixel15(row1[x % 4], row1[x % 4], row1[x % 4])) << "x " << x;
        EXPECT_EQ(pixel(x, 0), pixel15(12, 12, 12)) << "x " << x;
    }
    gp0({0xE1000000});
    line(0x40, grey, {0, 1}, {7, 1});
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(x, 1), pixel15(12, 12, 12)) << "x " << x;
}

TEST_F(Lines, DrawingAreaOffsetAndRowWrap) {
    gp0({0xE3000000 | 2 << 10 | 4, 0xE4000000 | 1023 << 10 | 8});  // x 4..8, y 2..1023
    gp0({0xE5000000 | 3 << 11 | 1});                             // offset (1, 3)
    line(0x40, kWhite, {0, 0}, {20, 0});                         // row 3, columns 4..8
    // The offset moves this to (6, 600) - (6, 604), inside the drawing area; VRAM has 512 rows, so
    // row 600 lands on 88.
    line(0x40, kWhite, {5, 597}, {5, 601});                      // rows 600..604 -> 88..92
    EXPECT_EQ(countOtherThan(0), 5 + 5);
    for (int x = 4; x <= 8; ++x) EXPECT_EQ(pixel(x, 3), kWhite15) << "x " << x;
    for (int y = 88; y <= 92; ++y) EXPECT_EQ(pixel(6, y), kWhite15) << "y " << y;
}

TEST_F(Lines, InterlaceSkipsEverySecondPixelOfAVerticalLine) {
    writeGp1(s, 0x08000024);
    resetBudget();
    line(0x40, kWhite, {3, 0}, {3, 9});
    // With the display starting on an even row and readout field 0, even rows are the ones
    // skipped.
    for (int y = 0; y <= 9; ++y) EXPECT_EQ(pixel(3, y), (y & 1) ? kWhite15 : 0) << "y " << y;
    EXPECT_EQ(spent(), kRunnerCost + kCommandCost + 18);  // skipped pixels are still charged
}

TEST_F(Lines, SemiTransparencyAndMask) {
    fillVram(pixel15(10, 10, 10));
    setPixel(2, 0, 0x8000 | pixel15(1, 1, 1));
    gp0({0xE1000000 | 1 << 5, 0xE6000003});  // abr 1; mask set and test
    // 0x40 >> 3 is 8, so 10 becomes 18. Mask set also leaves bit 15 on each pixel written, which
    // is what blocks the opaque line drawn next.
    line(0x42, 0x404040, {0, 0}, {4, 0});     // adds 8 per channel
    EXPECT_EQ(pixel(0, 0), 0x8000 | pixel15(18, 18, 18));
    EXPECT_EQ(pixel(2, 0), 0x8000 | pixel15(1, 1, 1));  // protected
    EXPECT_EQ(pixel(4, 0), 0x8000 | pixel15(18, 18, 18));
    line(0x40, 0x404040, {0, 0}, {4, 0});  // opaque now, but every pixel is protected
    EXPECT_EQ(pixel(0, 0), 0x8000 | pixel15(18, 18, 18));
}

TEST_F(Lines, OpcodeBitsZeroAndTwoChangeNothing) {
    struct Case {
        std::uint32_t opcode, reference;
    };
    for (const Case c : {Case{0x41, 0x40}, Case{0x44, 0x40}, Case{0x45, 0x40}, Case{0x47, 0x42}, Case{0x55, 0x50}}) {
        // Mode 2 subtracts, so over this background 0x47 and 0x42 give (20 - 6, 5 - 4, 9 - 2) =
        // (14, 1, 7), clearly unlike the opaque (6, 4, 2).
        gp0({0xE1000000 | 2 << 5});
        const auto draw = [&](std::uint32_t opcode) {
            fillVram(pixel15(20, 5, 9));
            resetBudget();
            // Bit 4 selects the Gouraud form, which takes four words instead of three.
            if (opcode & 0x10) gouraudLine(opcode, 0x102030, {1, 1}, 0xF0E0D0, {30, 9});
            else line(opcode, 0x102030, {1, 1}, {30, 9});
            return std::pair{vram(), spent()};
        };
        const auto [pixels, cost] = draw(c.opcode);
        const auto [referencePixels, referenceCost] = draw(c.reference);
        EXPECT_TRUE(pixels == referencePixels) << std::hex << c.opcode;
        EXPECT_EQ(cost, referenceCost) << std::hex << c.opcode;
    }
}

TEST_F(Lines, FlatPolylineDrawsEverySegmentInTheFirstColour) {
    resetBudget();
    gp0({0x48000000 | 0x0000F8, position(0, 0), position(10, 0), position(10, 5), kTerminator});
    EXPECT_EQ(s.InCmd, kPhaseNone);
    EXPECT_EQ(pixel(0, 0), pixel15(31, 0, 0));
    EXPECT_EQ(pixel(10, 0), pixel15(31, 0, 0));
    EXPECT_EQ(pixel(10, 5), pixel15(31, 0, 0));
    EXPECT_EQ(countOtherThan(0), 11 + 5);  // the shared vertex is drawn twice
    // 2 + 16 + 20 for the first segment and 16 + 10 for the second, 64 in all.
    EXPECT_EQ(spent(), kRunnerCost + kCommandCost + 20 + kCommandCost + 10);

    // After the terminator the next word is a command again.
    line(0x40, kWhite, {0, 20}, {3, 20});
    EXPECT_EQ(pixel(3, 20), kWhite15);
}

TEST_F(Lines, FlatPolylineEndsAtAPositionShapedTerminator) {
    gp0({0x48000000 | kWhite, position(0, 0), position(4, 0), 0x50005000});
    EXPECT_EQ(s.InCmd, kPhaseNone);
    // Opcode 0x50 needs four words, so this one stays queued; an open polyline would have taken it
    // as a vertex.
    gp0({0x5000F000});  // no longer a continuation: taken as the start of a Gouraud line
    EXPECT_EQ(s.BlitterFIFO.in_count, 1u);
}

TEST_F(Lines, GouraudPolylineEndsAtTheColourSlot) {
    // Each vertex after the first is a colour word then a position, so after three whole vertices
    // the next word is a colour slot, where the terminator is recognised.
    gp0({0x58000000 | 0x0000F8, position(0, 0), 0x00F800, position(8, 0), 0xF80000, position(8, 8)});
    EXPECT_EQ(s.InCmd, kPhasePolyline);
    gp0({kTerminator});
    EXPECT_EQ(s.InCmd, kPhaseNone);
    EXPECT_EQ(pixel(0, 0), pixel15(31, 0, 0));
    EXPECT_EQ(pixel(8, 0), pixel15(0, 31, 0));
    EXPECT_EQ(pixel(8, 8), pixel15(0, 0, 31));
    EXPECT_EQ(countOtherThan(0), 9 + 8);
}

TEST_F(Lines, PolylineSegmentBreakingTheSizeRuleIsSkipped) {
    resetBudget();
    // The first segment spans 1100 columns and is refused, yet its end point is kept, so the
    // second still starts at (100, 10).
    gp0({0x48000000 | kWhite, position(-1000, 10), position(100, 10), position(110, 10), kTerminator});
    EXPECT_EQ(countOtherThan(0), 11);
    for (int x = 100; x <= 110; ++x) EXPECT_EQ(pixel(x, 10), kWhite15) << "x " << x;
    EXPECT_EQ(spent(), kRunnerCost + kCommandCost + kCommandCost + 20);
}

TEST_F(Lines, PolylineContinuesAcrossASaveAndLoad) {
    gp0({0xE5000000 | 2 << 11 | 1});  // offset (1, 2): stored points carry it
    gp0({0x48000000 | 0x00F800, position(0, 0), position(5, 0)});
    MemoryFieldStream saved;
    ASSERT_NE(GPU_StateAction(saved, false), 0);

    // The reset between save and load means the open polyline and the offset have to come from the
    // stream.
    powerReset();
    MemoryFieldStream loading(saved.takeBytes());
    ASSERT_NE(GPU_StateAction(loading, true), 0);
    ASSERT_EQ(s.InCmd, kPhasePolyline);
    resetBudget();
    // Only the new point gets the offset, becoming (6, 6). Adding it again to the stored (6, 2)
    // would start the segment at (7, 4).
    gp0({position(5, 4), kTerminator});
    // (6, 2) .. (6, 6) in the first colour; the offset came back with the state.
    for (int y = 2; y <= 6; ++y) EXPECT_EQ(pixel(6, y), pixel15(0, 31, 0)) << "y " << y;
    EXPECT_EQ(spent(), kCommandCost + 8);  // a continuation carries no runner charge
}

}  // namespace
}  // namespace psx::gpu
