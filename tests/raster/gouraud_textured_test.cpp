// Shaded textured rows: each texel modulated by the colour at its own pixel, the clip and the
// start values of the interpolants, skipped texels, and the trace of one pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gpu/raster/triangle_walk.hpp"
#include "tests/raster/raster_fixture.hpp"

namespace psx::gpu::testing {
namespace {

using enum Blend;
using enum TexelColour;
using enum TextureDepth;

constexpr TriangleKind kModulated = gouraud(texturedTriangle(Modulated, Bits15, Opaque, false));
constexpr std::uint16_t kBackground = 0x1234;
constexpr int kRow = 300;  // below the textures

// The worked triangle with u following red and v following blue: (0, 0), (7, 0), (0, 7).
TEST(GouraudGradients, FillsAllTenStepsOrNothing) {
    constexpr std::int32_t kStep = 149211 * 4096;  // trunc(255 * 7 * 4096 / 49) << 12
    const PolygonVertex a{.x = 0, .y = 0}, b{.x = 7, .y = 0, .u = 255, .r = 255, .g = 64},
        c{.x = 0, .y = 7, .v = 255, .g = 64, .b = 255};
    TriangleGradients g;
    ASSERT_TRUE(gouraudGradients(g, a, b, c));
    EXPECT_EQ(g.uStepX, kStep);
    EXPECT_EQ(g.vStepY, kStep);
    EXPECT_EQ(g.rStepX, kStep);
    EXPECT_EQ(g.bStepY, kStep);
    EXPECT_EQ(g.gStepX, 37449 * 4096);  // trunc(64 * 7 * 4096 / 49)
    EXPECT_EQ(g.gStepY, 37449 * 4096);
    for (std::int32_t step : {g.uStepY, g.vStepX, g.rStepY, g.bStepX}) EXPECT_EQ(step, 0);

    TriangleGradients untouched{.uStepX = 1, .vStepX = 2, .rStepX = 3, .gStepX = 4, .bStepX = 5,
                                .uStepY = 6, .vStepY = 7, .rStepY = 8, .gStepY = 9, .bStepY = 10};
    const TriangleGradients before = untouched;
    const PolygonVertex d{.x = 14, .y = 14, .u = 9, .r = 200};
    EXPECT_FALSE(gouraudGradients(untouched, a, PolygonVertex{.x = 7, .y = 7, .u = 3}, d));
    EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
}

// Rows straight through the spans, over a 15-bit texture at page column 512 whose row 0 the
// tests fill as they need.
class GouraudTexturedRow : public RasterFixture {
protected:
    void SetUp() override {
        RasterFixture::SetUp();
        useCoordinateTexture();
        for (int x = 0; x < kVramWidth; ++x) setPixel(x, kRow, kBackground);
    }
    void texel(int u, std::uint16_t value) {
        setPixel(kCoordinatePageX + u, 0, value);
        for (TexCacheEntry& e : s.TexCache) e.tag = kInvalidTag;
    }
    // u starts at texel uStart, v at 0; the colour (r, g, b) with the given steps per column.
    template <TriangleKind K = kModulated>
    void row(std::int32_t xStart, std::int32_t xEnd, TriangleGradients steps, int r, int g, int b, int uStart = 0,
             int y = kRow) {
        const auto at = [](int c) { return static_cast<std::uint32_t>(c) << 24 | 0x800000; };
        const SpanInterpolants start{.u = at(uStart), .v = at(0), .r = at(r), .g = at(g), .b = at(b)};
        triangleSpan<K>(s, y, xStart, xEnd, start, steps);
    }
    static constexpr TriangleGradients kNoSteps{};
};

TEST_F(GouraudTexturedRow, WorkedModulations) {
    struct Case {
        std::uint16_t texel;
        int colour;
        bool dither;
        std::uint16_t expected;
    } cases[] = {
        {0x7FFF, 128, false, 0x7FFF}, {0x4210, 255, false, 0x7FFF}, {0x4210, 64, false, 0x2108},
        {0x8421, 128, true, 0x8000},  {0x8000, 255, true, 0x8000},  {0x8000, 0, false, 0x8000},
        {0x2108, 128, true, 0x1CE7},  // 8 on the row of offset -4 turns into 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.texel << " colour " << std::dec << c.colour);
        texel(0, c.texel);
        s.dtd = c.dither;
        row(0, 1, kNoSteps, c.colour, c.colour, c.colour);  // column 0 of row 300: offset -4
        EXPECT_EQ(pixel(0, kRow), c.expected);
    }
}

TEST_F(GouraudTexturedRow, EachPixelTakesItsOwnColour) {
    for (int u = 0; u < 64; ++u) texel(u, 0x4210);  // 16 per channel: out = colour >> 3
    const TriangleGradients steps{.rStepX = 1 << 24, .gStepX = 3 << 24, .bStepX = -(2 << 24)};
    row(0, 40, steps, 10, 50, 200);
    for (int x = 0; x < 40; ++x)
        ASSERT_EQ(pixel(x, kRow), pixel15((10 + x) >> 3, (50 + 3 * x) >> 3, (200 - 2 * x) >> 3)) << x;
}

TEST_F(GouraudTexturedRow, ElevenBitStartWrapsWithTheInterpolantsOfItsOwnColumns) {
    // Texel u of the coordinate texture is 0x8000 | u: red u & 31, green u >> 5.
    const TriangleGradients steps{.uStepX = 1 << 24, .rStepX = 0x100000};
    resetBudget();
    row(2040, 2100, steps, 0, 128, 128, 0);
    const auto red8 = [](int column) {
        return ((static_cast<std::uint32_t>(column) * 0x100000 + 0x800000) >> 24) & 0xFF;
    };
    for (int x = 0; x < 52; ++x) {
        const std::uint32_t u = (2048 + x) & 0xFF, r = red8(2048 + x);
        const std::uint32_t red = std::min<std::uint32_t>(31, ((u & 31) * r >> 4) >> 3);
        ASSERT_EQ(pixel(x, kRow), 0x8000 | red | (u >> 5) << 5) << x;
    }
    EXPECT_EQ(pixel(52, kRow), kBackground);
    EXPECT_EQ(spent(), 2 * 52 + 4 * 13);  // one miss per four texels
}

TEST_F(GouraudTexturedRow, LeftClipTakesTheValuesOfTheFirstDrawnColumn) {
    s.ClipX0 = 10;
    const TriangleGradients steps{.uStepX = 1 << 24, .rStepX = 1 << 24, .gStepY = 20 << 24};
    row<gouraud(texturedTriangle(Raw, Bits15, Opaque, false))>(4, 20, steps, 0, 0, 0);
    for (int x = 10; x < 20; ++x) ASSERT_EQ(pixel(x, kRow), coordinateTexel(x, 0)) << x;
    EXPECT_EQ(pixel(9, kRow), kBackground);
    for (int u = 0; u < 64; ++u) texel(u, 0x4210);
    row(4, 20, steps, 0, 0, 0, 0, 4);  // green is taken at row 4
    for (int x = 10; x < 20; ++x) ASSERT_EQ(pixel(x, 4), pixel15(x >> 3, 80 >> 3, 0)) << x;
}

TEST_F(GouraudTexturedRow, ZeroTexelIsChargedAndSteppedPastButNotWritten) {
    for (int u = 0; u < 8; ++u) texel(u, 0x4210);
    texel(1, 0);
    resetBudget();
    row(0, 3, TriangleGradients{.uStepX = 1 << 24, .rStepX = 40 << 24}, 0, 0, 0);
    EXPECT_EQ(pixel(0, kRow), 0);
    EXPECT_EQ(pixel(1, kRow), kBackground);
    EXPECT_EQ(pixel(2, kRow), pixel15(80 >> 3, 0, 0));
    EXPECT_EQ(spent(), 2 * 3 + 4);
}

TEST_F(GouraudTexturedRow, FlaggedBlackIsWrittenWithTheMaskSetAndBlended) {
    texel(0, 0x8000);
    s.MaskSetOR = 0x8000;
    row(0, 1, kNoSteps, 200, 30, 90);
    EXPECT_EQ(pixel(0, kRow), 0x8000);
    s.MaskSetOR = 0;
    setPixel(0, kRow, 0x1234);
    row<gouraud(texturedTriangle(Modulated, Bits15, Add, false))>(0, 1, kNoSteps, 200, 30, 90);
    EXPECT_EQ(pixel(0, kRow), 0x9234);  // B + 0, flagged
}

// The traced pixel (10, 20) in a triangle whose red grows by 4 per column and blue by 5 per
// row from black at (0, 10): there the colour is (40, 100, 50).
class GouraudPixelTrace : public RasterFixture {
protected:
    static constexpr std::uint16_t kTexel = 0x4A52;  // 18 in every channel

    void SetUp() override {
        RasterFixture::SetUp();
        for (int v = 0; v < 64; ++v)
            for (int u = 0; u < 64; ++u) setPixel(kCoordinatePageX + u, v, kTexel);
        setPage(kCoordinatePageX, 0, 2);
    }
    template <TriangleKind K>
    void drawOver() {
        draw<K>(vertex(0, 10, 0, 0, 0, 100, 0), vertex(40, 10, 40, 0, 160, 100, 0), vertex(0, 50, 0, 40, 0, 100, 200));
    }
    void TearDown() override {
        unsetenv("TANDREL_PIXTRACE");
        RasterFixture::TearDown();
    }
};

constexpr const char* kTraceLine = "[pixtrace vuvoru] (10,20) texel=4A52 vcol=(40,100,50) mod=1DC5 out5=(5,14,7)\n";

// Raw instances print nothing; the mask-test one prints though the mask then refuses the write.
TEST_F(GouraudPixelTrace, ModulatedInstancesPrintTheColourAtThePixel) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("TANDREL_PIXTRACE", "10,20", 1);
    EXPECT_EXIT(
        {
            drawOver<kModulated>();
            drawOver<gouraud(texturedTriangle(Modulated, Bits15, Subtract, true))>();
            drawOver<gouraud(texturedTriangle(Raw, Bits15, Opaque, false))>();
            std::fflush(stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::Eq(std::string(kTraceLine) + kTraceLine));
}

}  // namespace
}  // namespace psx::gpu::testing
