// Shaded untextured triangles: the colour planes of the setup, the start values it hands every
// row, and the row's reduction of each pixel's colour to 15 bits, dithered or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "gpu/raster/triangle_walk.hpp"
#include "tests/raster/raster_fixture.hpp"

namespace psx::gpu::testing {
namespace {

using enum Blend;

constexpr TriangleKind kOpaque = gouraud(untexturedTriangle(Opaque, false));
// All channels at 31 with the mask bit clear. The tests that compare against it shade with green
// 0, so a drawn pixel can't be mistaken for an untouched one.
constexpr std::uint16_t kBackground = 0x7FFF;
constexpr int red(std::uint16_t pixel) { return pixel & 31; }

// (0, 0) black, (7, 0) red, (0, 7) blue.
constexpr std::int32_t kRedStep = 149211 * 4096;  // trunc(255 * 7 * 4096 / 49) << 12

// Runs the triangle setup alone through walk(), or the whole drawing through draw(), so that a
// wrong step can be told from a wrong pixel.
class GouraudSetup : public RasterFixture {
protected:
    // What the walk handed to its span callback: the gradients and start values of the last row,
    // and the extent of each row in drawing order.
    struct Walked {
        TriangleGradients gradients;
        SpanInterpolants origin;
        std::vector<SpanCall> rows;
    };
    // Takes the vertices by value and walks a local array of them, so the caller's vertices can be
    // reused in another order. Gradients and origin are filled in only by the callback, so they
    // mean something only if the triangle yields at least one row.
    Walked walk(PolygonVertex v0, PolygonVertex v1, PolygonVertex v2) {
        PolygonVertex p[3] = {v0, v1, v2};
        Walked w;
        walkTriangle<false, Shading::Gouraud>(
            s, p, [&](std::int32_t y, std::int32_t xs, std::int32_t xe, const SpanInterpolants& o,
                      const TriangleGradients& g) {
                // Has to run before origin is overwritten below; the first row has nothing to be
                // compared with.
                if (!w.rows.empty()) EXPECT_EQ(o.r, w.origin.r) << "every row gets the same start";
                w.origin = o, w.gradients = g;
                w.rows.push_back({y, xs, xe});
            });
        return w;
    }
    static PolygonVertex coloured(int x, int y, int r, int g, int b) { return vertex(x, y, 0, 0, r, g, b); }
};

TEST_F(GouraudSetup, WorkedTriangleStepsAndStart) {
    const Walked w = walk(coloured(0, 0, 0, 0, 0), coloured(7, 0, 255, 0, 0), coloured(0, 7, 0, 0, 255));
    EXPECT_EQ(w.gradients.rStepX, kRedStep);
    EXPECT_EQ(w.gradients.bStepY, kRedStep);
    EXPECT_EQ(w.gradients.rStepY, 0);
    EXPECT_EQ(w.gradients.bStepX, 0);
    EXPECT_EQ(w.gradients.gStepX, 0);
    EXPECT_EQ(w.gradients.gStepY, 0);
    // Colours are held with 24 fraction bits. The start is the colour at column 0, row 0 plus one
    // half (0x800000), here black plus 0.5.
    EXPECT_EQ(w.origin.r, 0x800000u);
    EXPECT_EQ(w.origin.g, 0x800000u);
    EXPECT_EQ(w.origin.b, 0x800000u);
    ASSERT_FALSE(w.rows.empty());
    // The end column is exclusive: the row covers columns 0 to 6.
    EXPECT_EQ(w.rows[0], (SpanCall{0, 0, 7}));
}

// Walks the other five orders of the same three vertices and expects the steps, start and rows of
// the first.
TEST_F(GouraudSetup, StepsDoNotDependOnTheInputOrder) {
    const PolygonVertex a = coloured(3, 5, 10, 200, 40), b = coloured(90, 5, 250, 0, 99),
                        c = coloured(40, 70, 128, 77, 255);
    const Walked first = walk(a, b, c);
    for (const auto& order : {std::vector{a, c, b}, std::vector{b, a, c}, std::vector{b, c, a}, std::vector{c, a, b},
                              std::vector{c, b, a}}) {
        const Walked other = walk(order[0], order[1], order[2]);
        EXPECT_EQ(other.gradients.rStepX, first.gradients.rStepX);
        EXPECT_EQ(other.gradients.gStepY, first.gradients.gStepY);
        EXPECT_EQ(other.gradients.bStepX, first.gradients.bStepX);
        EXPECT_EQ(other.origin.r, first.origin.r);
        EXPECT_EQ(other.rows, first.rows);
    }
}

TEST_F(GouraudSetup, EqualColoursHaveNoSteps) {
    const Walked w = walk(coloured(3, 5, 70, 80, 90), coloured(90, 15, 70, 80, 90), coloured(40, 70, 70, 80, 90));
    const TriangleGradients& g = w.gradients;
    for (std::int32_t step : {g.rStepX, g.gStepX, g.bStepX, g.rStepY, g.gStepY, g.bStepY}) EXPECT_EQ(step, 0);
    // With no steps the start is the vertex colour itself plus one half, wherever the triangle
    // lies.
    EXPECT_EQ(w.origin.g, 80u << 24 | 0x800000u);
}

// The first triangle lies on a diagonal (10 * 20 - 20 * 10 = 0), the second on a single row; both
// have zero area.
TEST_F(GouraudSetup, CollinearOrFlatTrianglesDrawAndChargeNothing) {
    fillVram(kBackground);
    draw<kOpaque>(coloured(0, 0, 0, 0, 0), coloured(10, 10, 255, 0, 0), coloured(20, 20, 0, 0, 255));
    draw<kOpaque>(coloured(0, 5, 0, 0, 0), coloured(10, 5, 255, 0, 0), coloured(20, 5, 0, 0, 255));
    EXPECT_EQ(spent(), 0);
    EXPECT_EQ(countOtherThan(kBackground), 0);
}

TEST_F(GouraudSetup, RowsAboveTheAreaCostTwoEach) {
    s.ClipY0 = 100;
    fillVram(kBackground);
    draw<kOpaque>(coloured(0, 10, 0, 0, 0), coloured(30, 10, 255, 0, 0), coloured(0, 50, 0, 0, 255));
    // Rows 10 to 49 lie above ClipY0, the bottom vertex's row 50 being exclusive: 40 rows at 2
    // each, though nothing is drawn.
    EXPECT_EQ(spent(), 2 * 40);
    EXPECT_EQ(countOtherThan(kBackground), 0);
}

// Column 2 shows the dither: 73 >> 3 is 9, but (73 - 3) >> 3 is 8. Column 4 takes the offset of
// column 0 again: 146 - 4 = 142, giving 17 instead of 18.
TEST_F(GouraudSetup, WorkedTriangleFirstRowWithAndWithoutDither) {
    // r8 on row 0 is 0, 36, 73, 109, 146, 182, 219.
    const int plain[] = {0, 4, 9, 13, 18, 22, 27};
    const int dithered[] = {0, 4, 8, 13, 17, 22, 27};  // matrix row 0: -4, 0, -3, 1
    for (bool dither : {false, true}) {
        SCOPED_TRACE(dither ? "dithered" : "plain");
        s.dtd = dither;
        fillVram(kBackground);
        draw<kOpaque>(coloured(0, 0, 0, 0, 0), coloured(7, 0, 255, 0, 0), coloured(0, 7, 0, 0, 255));
        for (int x = 0; x < 7; ++x) {
            EXPECT_EQ(red(pixel(x, 0)), (dither ? dithered : plain)[x]) << x;
            // Green, blue and the mask bit stay 0: both colours are 0 along row 0, and the offsets
            // of -4 to 1 are clamped or shifted away.
            EXPECT_EQ(pixel(x, 0) & 0xFFE0, 0) << x;
        }
        EXPECT_EQ(pixel(7, 0), kBackground);
    }
}

// One row straight through the span, with a red plane of the given start and step.
class GouraudRow : public RasterFixture {
protected:
    // A multiple of 4, so it takes row 0 of the dither matrix, and even, which the skipped-row
    // test relies on.
    static constexpr int kRow = 300;
    void SetUp() override {
        RasterFixture::SetUp();
        background();
    }
    void background() {
        for (int x = 0; x < kVramWidth; ++x) setPixel(x, kRow, kBackground);
    }
    // Green and blue are held at 0, so each pixel drawn on kRow differs from the background and
    // changed() counts it even where red is 31.
    template <TriangleKind K = kOpaque>
    void row(std::int32_t xStart, std::int32_t xEnd, std::uint32_t red, std::int32_t redStep, int y = kRow) {
        const SpanInterpolants start{.r = red, .g = 0x800000, .b = 0x800000};
        triangleSpan<K>(s, y, xStart, xEnd, start, TriangleGradients{.rStepX = redStep});
    }
    // Red channel of row column x, undithered, when column c holds red/2^24 + c * step/2^24.
    static int expectedRed(std::uint32_t red, std::int32_t step, std::uint32_t column) {
        // Unsigned arithmetic wraps at 32 bits as the interpolants do. Column 2048 at step
        // 0x100000 gives 0x80800000, that is 128, and 128 >> 3 = 16.
        return static_cast<int>(((red + column * static_cast<std::uint32_t>(step)) >> 24) >> 3);
    }
    int changed() const {
        int n = 0;
        for (int x = 0; x < kVramWidth; ++x) n += pixel(x, kRow) != kBackground;
        return n;
    }
};

// As an 11-bit signed value 2040 is -8, so the 60 columns become -8 to 51 and 52 of them are
// visible. Pixel x still takes the colour of column 2048 + x: restarting at column 0 would give
// red 0 instead of 16.
TEST_F(GouraudRow, ElevenBitStartWrapsToTheLeftEdgeWithItsOwnColours) {
    constexpr std::int32_t kStep = 0x100000;  // a sixteenth per column
    row(2040, 2100, 0x800000, kStep);
    EXPECT_EQ(spent(), 2 * 52);
    EXPECT_EQ(changed(), 52);
    for (int x = 0; x < 52; ++x) ASSERT_EQ(red(pixel(x, kRow)), expectedRed(0x800000, kStep, 2048 + x)) << x;
}

TEST_F(GouraudRow, LeftClipTakesTheColourOfTheFirstDrawnColumn) {
    s.ClipX0 = 10;
    row(4, 30, 0x800000, 1 << 24);
    EXPECT_EQ(changed(), 20);
    // Red equals the column number, so column 10 must give 10 >> 3 = 1; a colour counted from the
    // clip edge would give 0.
    for (int x = 10; x < 30; ++x) ASSERT_EQ(red(pixel(x, kRow)), x >> 3) << x;
}

TEST_F(GouraudRow, SkippedOrEmptyRowsChargeNothing) {
    row(50, 50, 0, 0);
    row(50, 40, 0, 0);
    s.ClipX0 = 100, s.ClipX1 = 200;
    row(20, 90, 0, 0);
    row(300, 400, 0, 0);
    // The clip is opened again first, so that only the display state can explain the missing row.
    s.ClipX0 = 0, s.ClipX1 = 1023;
    s.DisplayMode = 0x24, s.dfe = 0, s.DisplayFB_YStart = 0, s.field_ram_readout = 0;
    row(0, 100, 0, 0, kRow);  // even row, skipped
    EXPECT_EQ(spent(), 0);
    EXPECT_EQ(changed(), 0);
    // The odd row next to it is drawn under the same state: 100 pixels at 2 each.
    row(0, 100, 0, 0, kRow + 1);
    EXPECT_EQ(spent(), 200);
}

// The sum is not clamped: 0xFD800000 plus three steps carries out of 32 bits and leaves
// 0x00800000.
TEST_F(GouraudRow, ColourPastTheTopWrapsDark) {
    row(0, 4, 0xFD800000, 1 << 24);  // 253, 254, 255, then 256 reads as 0
    EXPECT_EQ(red(pixel(0, kRow)), 31);
    EXPECT_EQ(red(pixel(2, kRow)), 31);
    EXPECT_EQ(red(pixel(3, kRow)), 0);
}

TEST_F(GouraudRow, DitherClampsAtBothEnds) {
    s.dtd = 1;
    // Row 1 of the matrix is 2, -2, 3, -1: column 2 adds 3; row 0 column 0 subtracts 4.
    row(2, 3, 0xFF800000, 0, kRow + 1);
    // 255 + 3 = 258 has to be clamped to 255 before the shift; 258 >> 3 = 32 would overflow the
    // five bits of red.
    EXPECT_EQ(red(pixel(2, kRow + 1)), 31);
    row(0, 1, 0x800000, 0, kRow);
    EXPECT_EQ(pixel(0, kRow), 0);
    row(4, 5, 0x1F800000, 0, kRow);  // 31 - 4 = 27 >> 3
    EXPECT_EQ(red(pixel(4, kRow)), 3);
}

// Rows of every length, start column and write rule, dithered or not, over destinations with
// and without the mask bit and colours that wrap: the block path stores what drawing pixel by
// pixel stores, and charges 2 per pixel.
class GouraudBlocks : public GouraudRow {
protected:
    // The shift binds before the xor, so bit 15 is flipped in every third column: column 1 holds
    // 0x1C63, column 3 holds 0x5529 ^ 0x8000 = 0xD529.
    static std::uint16_t destination(int x) { return static_cast<std::uint16_t>(x * 0x1C63 ^ (x % 3 == 0) << 15); }
    // The longest row ends before column 83, so the columns up to 127 would reveal writes past its
    // end.
    void resetRow() {
        for (int x = 0; x < 128; ++x) setPixel(x, kRow, destination(x));
    }
    std::vector<std::uint16_t> picture() const {
        std::vector<std::uint16_t> pixels;
        for (int x = 0; x < 128; ++x) pixels.push_back(pixel(x, kRow));
        return pixels;
    }

    template <TriangleKind K>
    void compare() {
        // The row steps count as well: at row 300 blue starts at 127 + 300 * 3/16 = 183.25 and
        // gains 8 per column, so column 10 holds 263.25 and reads as 7. Green starts at 41.5,
        // loses just under 1 per column and drops below 0 at column 42.
        const SpanInterpolants start{.r = 0xF0800000, .g = 0x04000000, .b = 0x7F000000};
        const TriangleGradients steps{.rStepX = 0x01234000, .gStepX = -0x00FED000, .bStepX = 0x08000000,
                                      .rStepY = 0x00100000, .gStepY = 0x00200000, .bStepY = 0x00300000};
        // The lengths lie below, on and above 4, 8 and 16, and the starts fall on different
        // columns of the dither matrix, so a row can begin and end out of step with both.
        for (bool dither : {false, true})
            for (std::uint32_t maskSetOr : {0u, 0x8000u})
                for (int first : {0, 3, 6})
                    for (int length : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 40, 77}) {
                        SCOPED_TRACE(::testing::Message() << "blend " << int(K.blend) << " mask " << K.maskTest
                                                          << " dither " << dither << " set " << maskSetOr
                                                          << " first " << first << " length " << length);
                        s.dtd = dither;
                        s.MaskSetOR = maskSetOr;
                        resetRow();
                        resetBudget();
                        triangleSpan<K>(s, kRow, first, first + length, start, steps);
                        // The charge is the same for each write rule: pixels the mask refuses are
                        // paid for too.
                        EXPECT_EQ(spent(), 2 * length);
                        const std::vector<std::uint16_t> blocks = picture();
                        // The destination must be restored before the second drawing, since
                        // blending and the mask test read what is already there.
                        resetRow();
                        RowColour<Shading::Gouraud> colour(start, steps, static_cast<std::uint32_t>(first), kRow);
                        shadedPixels<K.blend, K.maskTest>(vramRow(s, kRow), first, first + length, kRow, colour, s);
                        ASSERT_EQ(blocks, picture());
                    }
        s.dtd = 0;
        s.MaskSetOR = 0;
    }
    // The kind is a template argument, so the table is walked by a fold over indices instead of a
    // loop.
    template <std::size_t... I>
    void compareAll(std::index_sequence<I...>) {
        (compare<kGouraudTriangleKinds[I]>(), ...);
    }
};

TEST_F(GouraudBlocks, StoreWhatPixelByPixelStores) {
    // Pins the place in the table where untextured kinds end, so that the count of 10 below can't
    // silently drift if the table changes.
    static_assert(!kGouraudTriangleKinds[9].textured && kGouraudTriangleKinds[10].textured);
    compareAll(std::make_index_sequence<10>{});
}

}  // namespace
}  // namespace psx::gpu::testing
