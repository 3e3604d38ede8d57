// A row of a triangle: column clip with the 11-bit start, where its attributes are taken, the
// interlace skip, and the draw time of textured and untextured rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "tests/raster/raster_fixture.hpp"

namespace psx::gpu::testing {
namespace {

// Draws single rows through triangleSpan and whole triangles through draw, and checks both the
// pixels and the draw time they use up. The coordinate texture makes each pixel tell which texel
// it was given, so wrong clipping or interpolation shows up as a wrong value. Clip limits and
// interlace fields are written straight into the state before drawing. The budget is reset before
// a measurement that must not include earlier draws, and the texel cache is made cold or warm on
// purpose because misses cost time.
constexpr TriangleKind kRaw15 = texturedTriangle(TexelColour::Raw, TextureDepth::Bits15, Blend::Opaque, false);
constexpr std::uint16_t kBackground = 0x1234;
constexpr int kRow = 300;  // below the coordinate texture

class TriangleSpan : public RasterFixture {
protected:
    void SetUp() override {
        RasterFixture::SetUp();
        useCoordinateTexture();
        for (int x = 0; x < kVramWidth; ++x) setPixel(x, kRow, kBackground);
    }

    // The texel u of column x when column `origin` holds u = 1/2 and u steps by uStep.
    static int texelU(int origin, int x, int first, std::uint32_t uStep) {
        // Unsigned arithmetic wraps modulo 2^32, so a negative origin still gives the right texel
        // modulo 256: -1500 columns at 1/16 texel each, plus the half, is -93.25, which reads as
        // texel 162.
        const std::uint32_t columns = static_cast<std::uint32_t>(origin + (x - first));
        return static_cast<int>(((columns * uStep + 0x800000) >> 24) & 0xFF);
    }
};

// The start is reduced to a signed 11-bit column, but attributes advance from the unreduced
// xStart. Start 1030 reads as -1018, and the width of 1033 ends the row before column 15. Clipping
// at 10 skips 1028 columns, so the first pixel takes its attributes at 1030 + 1028 = 2058.
TEST_F(TriangleSpan, ClipsTheElevenBitStartAndTakesAttributesWhereTheRowStarts) {
    struct Case {
        int clipX0, clipX1, xStart, xEnd;
        std::uint32_t uStep;
        int first, count, origin;
    } cases[] = {
        {0, 1023, 1020, 1030, 1 << 24, 1020, 4, 1020},
        {0, 1023, -3, 5, 1 << 24, 0, 5, 0},
        {0, 1023, -1500, -1400, 1 << 20, 548, 100, -1500},
        {0, 1023, 1100, 1200, 1 << 24, 0, 0, 0},
        {10, 1023, 1030, 2063, 1 << 20, 10, 5, 2058},  // 1030 reads as -1018
        {10, 1023, 1030, 2058, 1 << 20, 0, 0, 0},
        {0, 1023, 7, 7, 1 << 24, 0, 0, 0},
        {100, 200, 20, 90, 1 << 24, 0, 0, 0},
        {100, 200, 300, 400, 1 << 24, 0, 0, 0},
        {0, 50, 40, 60, 1 << 24, 40, 11, 40},  // the column ClipX1 is drawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.xStart << ".." << c.xEnd << " in " << c.clipX0 << ".." << c.clipX1);
        for (int x = 0; x < kVramWidth; ++x) setPixel(x, kRow, kBackground);
        s.ClipX0 = c.clipX0, s.ClipX1 = c.clipX1;
        // Each case starts with a cold cache, so its misses can be counted from the texels it
        // reads.
        for (TexCacheEntry& e : s.TexCache) e.tag = kInvalidTag;
        resetBudget();
        const TriangleGradients gradients{.uStepX = static_cast<std::int32_t>(c.uStep)};
        triangleSpan<kRaw15>(s, kRow, c.xStart, c.xEnd, SpanInterpolants{.u = 0x800000, .v = 0x800000}, gradients);
        int misses = 0, lastGroup = -1;
        for (int x = 0; x < kVramWidth; ++x) {
            if (x < c.first || x >= c.first + c.count) {
                ASSERT_EQ(pixel(x, kRow), kBackground) << x;
                continue;
            }
            const int u = texelU(c.origin, x, c.first, c.uStep);
            ASSERT_EQ(pixel(x, kRow), coordinateTexel(u, 0)) << x;
            // A 15-bit cache entry holds four neighbouring texels, so each change of u / 4 is one
            // miss. Columns 1020 to 1023 read texels 252 to 255, a single group, and cost 2 * 4 +
            // 4 = 12.
            if (u / 4 != lastGroup) ++misses, lastGroup = u / 4;
        }
        EXPECT_EQ(spent(), 2 * c.count + 4 * misses);
    }
}

// Blending and the mask test both need the destination, yet using them together costs no more than
// one of them. The extra half is rounded up: 7 pixels cost 7 + 4 = 11 and 8 cost 8 + 4 = 12.
TEST_F(TriangleSpan, UntexturedRowsCostTheirWidthAndHalfMoreWhenTheyReadTheDestination) {
    const SpanInterpolants white{.r = 0xFF800000, .g = 0xFF800000, .b = 0xFF800000};
    struct Case {
        void (*span)(GpuState&, std::int32_t, std::int32_t, std::int32_t, SpanInterpolants, const TriangleGradients&);
        std::int32_t cost7, cost8;
    } cases[] = {
        {triangleSpan<untexturedTriangle(Blend::Opaque, false)>, 7, 8},
        {triangleSpan<untexturedTriangle(Blend::Opaque, true)>, 11, 12},
        {triangleSpan<untexturedTriangle(Blend::Average, false)>, 11, 12},
        {triangleSpan<untexturedTriangle(Blend::Subtract, true)>, 11, 12},
    };
    for (const Case& c : cases) {
        resetBudget();
        // The end column is excluded, so 3 to 10 covers seven pixels.
        c.span(s, kRow, 3, 10, white, {});
        EXPECT_EQ(spent(), c.cost7);
        resetBudget();
        c.span(s, kRow, 3, 11, white, {});
        EXPECT_EQ(spent(), c.cost8);
    }
}

// The top byte of an interpolant is the 8-bit channel, and dropping its low three bits gives 255
// to 31, 23 to 2 and 128 to 16.
TEST_F(TriangleSpan, UntexturedColourIsTheTopFiveBitsAndCarriesNoFlag) {
    const SpanInterpolants colour{.r = 0xFF800000, .g = 0x17800000, .b = 0x80800000};  // 255, 23, 128
    const std::uint16_t flat = pixel15(31, 2, 16);
    triangleSpan<untexturedTriangle(Blend::Opaque, false)>(s, kRow, 0, 20, colour, {});
    for (int x = 0; x < 20; ++x) ASSERT_EQ(pixel(x, kRow), flat) << x;

    // Semi-transparent: every pixel blends, and bit 15 comes only from MaskSetOR.
    for (int x = 0; x < 20; ++x) setPixel(x, kRow, 0x8000 | pixel15(0, 4, 4));
    // (0, 4, 4) plus (31, 2, 16) gives (31, 6, 20), and the destination's flag is gone from the
    // result.
    triangleSpan<untexturedTriangle(Blend::Add, false)>(s, kRow, 0, 20, colour, {});
    for (int x = 0; x < 20; ++x) ASSERT_EQ(pixel(x, kRow), pixel15(31, 6, 20)) << x;
    s.MaskSetOR = 0x8000;
    triangleSpan<untexturedTriangle(Blend::Opaque, false)>(s, kRow, 0, 20, colour, {});
    for (int x = 0; x < 20; ++x) ASSERT_EQ(pixel(x, kRow), 0x8000 | flat) << x;
}

TEST_F(TriangleSpan, MaskTestKeepsFlaggedPixelsInsideVectorGroups) {
    const SpanInterpolants colour{.r = 0x80800000, .g = 0x80800000, .b = 0x80800000};
    // Flagging every third column mixes kept and blended pixels closely, so the mask has to act
    // per pixel. The values stay below 32 and thus lie in the low channel alone.
    for (int x = 0; x < 24; ++x) setPixel(x, kRow, x % 3 == 0 ? 0x8000 | x : x);
    triangleSpan<untexturedTriangle(Blend::Subtract, true)>(s, kRow, 0, 24, colour, {});
    for (int x = 0; x < 24; ++x) {
        if (x % 3 == 0) EXPECT_EQ(pixel(x, kRow), 0x8000 | x) << x;
        else EXPECT_EQ(pixel(x, kRow), std::max(x - 16, 0)) << x;  // 16 off every channel
    }
}

class TriangleDraw : public RasterFixture {
protected:
    void SetUp() override {
        RasterFixture::SetUp();
        useCoordinateTexture();
    }
    // The texel coordinates of every pixel equal its column and row.
    void drawDiamond() { draw<kRaw15>(vertex(0, 0, 0, 0), vertex(4, 4, 4, 4), vertex(0, 8, 0, 8)); }
    // Column 0 belongs to each row of the diamond that has pixels, so it is enough to tell whether
    // a row was drawn.
    int drawnRows() {
        int rows = 0;
        for (int y = 0; y < 9; ++y) rows += pixel(0, y) != 0;
        return rows;
    }
};

// The widths add up to 16 pixels, which cost 32, and the seven cold rows add 28.
TEST_F(TriangleDraw, ChargesTwoPerPixelTwoPerRowAboveTheAreaAndFourPerMiss) {
    drawDiamond();  // a cold cache: one group of texels 0-3 on each of the rows 1-7 misses
    EXPECT_EQ(spent(), 32 + 7 * 4);
    const int widths[] = {0, 1, 2, 3, 4, 3, 2, 1, 0};
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(pixel(x, y), x < widths[y] ? coordinateTexel(x, y) : 0) << x << "," << y;

    // The cache is warm by now, so misses cost nothing. Ending at row 6 drops the one pixel of row
    // 7, leaving 30. Starting at row 3 charges 2 for each of rows 0 to 2, including the empty row
    // 0, and 26 for the remaining 13 pixels.
    struct Case {
        int clipY0, clipY1;
        std::int32_t cost;
    } cases[] = {{0, 511, 32}, {0, 6, 30}, {3, 511, 6 + 26}};
    for (const Case& c : cases) {
        s.ClipY0 = c.clipY0, s.ClipY1 = c.clipY1;
        resetBudget();
        drawDiamond();
        EXPECT_EQ(spent(), c.cost) << c.clipY0 << ".." << c.clipY1;
    }
}

TEST_F(TriangleDraw, InterlacedFieldSkipsRowsOfItsOwnParityForFree) {
    drawDiamond();  // warm the texel cache
    fillVram(0);
    useCoordinateTexture();
    s.DisplayMode = 0x24;
    resetBudget();
    drawDiamond();
    // Rows 1, 3, 5 and 7 hold 1 + 3 + 3 + 1 = 8 pixels at 2 each. The skipped rows add nothing,
    // and the texel groups warmed above still hit.
    EXPECT_EQ(spent(), 16);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(pixel(0, y) != 0, y % 2 == 1) << y;

    s.field_ram_readout = 1;
    fillVram(0);
    useCoordinateTexture();
    drawDiamond();
    EXPECT_EQ(drawnRows(), 3);  // rows 2, 4, 6

    // With dfe set no row is skipped, so all seven rows that have pixels appear.
    s.dfe = 1;
    fillVram(0);
    useCoordinateTexture();
    drawDiamond();
    EXPECT_EQ(drawnRows(), 7);
}

// Rows are taken modulo 512 when written: 1000 lands on 488, and -1100 becomes 948 in 11 bits and
// then 436.
TEST_F(TriangleDraw, RowsWrapIntoVram) {
    struct Case {
        int y, vramRow;
    } cases[] = {{512, 0}, {1000, 488}, {-1100, 436}};  // -1100 is clipped as row 948
    // The lower clip edge must lie beyond row 511, or these rows would be clipped before they
    // could wrap.
    s.ClipY1 = 1023;
    for (const Case& c : cases) {
        fillVram(0);
        useCoordinateTexture();
        draw<kRaw15>(vertex(0, c.y, 5, 5), vertex(4, c.y, 5, 5), vertex(0, c.y + 1, 5, 5));
        EXPECT_EQ(pixel(0, c.vramRow), coordinateTexel(5, 5)) << c.y;
        // The texture's 256 * 256 texels and the four drawn pixels account for all nonzero VRAM,
        // so nothing was written to another row.
        EXPECT_EQ(countOtherThan(0), 256 * 256 + 4) << c.y;
    }
}

}  // namespace
}  // namespace psx::gpu::testing
