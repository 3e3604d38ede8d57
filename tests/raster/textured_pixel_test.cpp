// The colour and the write of textured pixels: modulation through the dither table, the four
// blends on flagged colours, the mask rules, and what a textured span does with texels 0 and
// 0x8000.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "gpu/raster/textured_pixel.hpp"
#include "tests/raster/raster_fixture.hpp"

namespace psx::gpu::testing {
namespace {

using enum Blend;

// Checks textured pixels at three levels: the write of one halfword, the modulation of one texel,
// and whole squares drawn as two triangles. written blends into its own copy of the destination
// and returns it, so the write tests need no VRAM. The modulation tests pair a texel with a dither
// row taken from the state. The square tests load a uniform or striped texture, fill the
// destination, draw and then read the pixels back, in that order.
template <Blend B, bool MaskTest = false>
std::uint16_t written(std::uint16_t colour, std::uint16_t destination, std::uint32_t maskSetOr = 0) {
    writeTexturedPixel<B, MaskTest>(destination, colour, maskSetOr);
    return destination;
}

// f is passed as the colour being written and b as the destination under it.
struct BlendCase {
    std::uint16_t f, b, result;
};

TEST(TexturedPixelWrite, BlendsOfFlaggedColours) {
    // The sum is halved per channel and rounded down: 0x1234 holds 20, 17 and 4, which over black
    // become 10, 8 and 2, giving 0x890A with the flag.
    const BlendCase average[] = {{0x8000, 0x7FFF, 0xBDEF}, {0xFFFF, 0x0000, 0xBDEF}, {0x8421, 0x0000, 0x8000},
                                 {0x8000, 0x1234, 0x890A}};
    // Channels stop at 31 and do not carry into their neighbour: 16 + 16 in the low channel gives
    // 0x801F. The flag of the destination 0x8000 adds nothing to the colour.
    const BlendCase add[] = {{0x8010, 0x0010, 0x801F}, {0x8421, 0x7BDE, 0xFFFF}, {0x8000, 0x1234, 0x9234},
                             {0x8001, 0x8000, 0x8001}, {0x8001, 0x0000, 0x8001}};
    // The colour is taken from the destination and stops at 0 without borrowing: 8 - 16 gives 0,
    // and 0x7FFF less 0x8001 gives 30 in the low channel, 0xFFFE.
    const BlendCase subtract[] = {{0x8010, 0x0008, 0x8000}, {0x8001, 0x7FFF, 0xFFFE}, {0xFFFF, 0x7FFF, 0x8000},
                                  {0x801F, 0x7C1F, 0xFC00}, {0x8000, 0x1234, 0x9234}};
    // The quarter is rounded down per channel before it is added, so 31 contributes 7 while 3
    // contributes nothing and 0x8C63 over black leaves just the flag.
    const BlendCase addQuarter[] = {{0xFFFF, 0x0000, 0x9CE7}, {0x8C63, 0x0000, 0x8000}, {0x801F, 0x001F, 0x801F},
                                    {0x8000, 0x1234, 0x9234}};
    for (const BlendCase& c : average) EXPECT_EQ(written<Average>(c.f, c.b), c.result) << std::hex << c.f << " " << c.b;
    for (const BlendCase& c : add) EXPECT_EQ(written<Add>(c.f, c.b), c.result) << std::hex << c.f << " " << c.b;
    for (const BlendCase& c : subtract)
        EXPECT_EQ(written<Subtract>(c.f, c.b), c.result) << std::hex << c.f << " " << c.b;
    for (const BlendCase& c : addQuarter)
        EXPECT_EQ(written<AddQuarter>(c.f, c.b), c.result) << std::hex << c.f << " " << c.b;
}

// Without bit 15 a blending mode copies the colour, and Opaque copies flagged colours too. The
// mask bit is ORed in afterwards: 0x7FFF becomes 0xFFFF.
TEST(TexturedPixelWrite, UnflaggedAndOpaqueColoursAreWrittenAsTheyAre) {
    EXPECT_EQ(written<Average>(0x7FFF, 0x1234), 0x7FFF);
    EXPECT_EQ(written<Subtract>(0x7FFF, 0x1234, 0x8000), 0xFFFF);
    EXPECT_EQ(written<Opaque>(0x801F, 0x7C00), 0x801F);
    EXPECT_EQ(written<Opaque>(0x8000, 0x1234), 0x8000);
    EXPECT_EQ(written<Opaque>(0x0421, 0x1234, 0x8000), 0x8421);
}

// A flagged destination wins over the colour's own flag, the blend mode and the mask bit. Where
// bit 15 is clear, as in 0x7FFF, the write proceeds as it does without the test.
TEST(TexturedPixelWrite, MaskTestKeepsFlaggedDestinations) {
    for (std::uint16_t destination : {std::uint16_t{0x8000}, std::uint16_t{0xFFFF}, std::uint16_t{0x9234}}) {
        EXPECT_EQ((written<Opaque, true>(0x001F, destination, 0x8000)), destination);
        EXPECT_EQ((written<Add, true>(0x801F, destination, 0x8000)), destination);
        EXPECT_EQ((written<Subtract, true>(0x0001, destination)), destination);
    }
    EXPECT_EQ((written<Add, true>(0x8010, 0x0010)), written<Add>(0x8010, 0x0010));
    EXPECT_EQ((written<Opaque, true>(0x1234, 0x7FFF, 0x8000)), 0x9234);
}

// Per channel: mode 0 floor((b + f) / 2), mode 1 min(b + f, 31), mode 2 max(b - f, 0), mode 3
// min(b + f / 4, 31); bit 15 always set, and the destination's bit 15 never matters.
TEST(TexturedPixelWrite, EveryModeWorksChannelByChannel) {
    // The fixed seed repeats the same pairs on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> halfword(0, 0xFFFF);
    // A slow reference for the packed blends: it unpacks the three channels, applies op and packs
    // the result again. op receives value's channel first, which matters for subtraction, where
    // value is the destination.
    const auto channels = [](std::uint16_t value, auto op, std::uint16_t other) {
        std::uint16_t out = 0x8000;
        for (int shift = 0; shift < 15; shift += 5)
            out |= static_cast<std::uint16_t>(op((value >> shift) & 31, (other >> shift) & 31) << shift);
        return out;
    };
    for (int n = 0; n < 20000; ++n) {
        // Forcing the flag keeps each pair on the blending path; an unflagged colour would just be
        // copied.
        const auto f = static_cast<std::uint16_t>(halfword(random) | 0x8000);
        const auto b = static_cast<std::uint16_t>(halfword(random));
        const auto b0 = static_cast<std::uint16_t>(b & 0x7FFF);
        ASSERT_EQ(written<Average>(f, b), channels(b0, [](int d, int s) { return (d + s) / 2; }, f));
        ASSERT_EQ(written<Add>(f, b), channels(b0, [](int d, int s) { return std::min(d + s, 31); }, f));
        ASSERT_EQ(written<Subtract>(f, b), channels(b0, [](int d, int s) { return std::max(d - s, 0); }, f));
        ASSERT_EQ(written<AddQuarter>(f, b), channels(b0, [](int d, int s) { return std::min(d + s / 4, 31); }, f));
        ASSERT_EQ(written<Subtract>(f, b), written<Subtract>(f, b0));
    }
}

class TexelModulation : public RasterFixture {
protected:
    // One factor k serves all three channels. With dither false the row is the neutral one, and k
    // = 128 leaves a channel as it is.
    std::uint32_t modulated(std::uint32_t texel, std::uint32_t k, bool dither = false, int x = 0, int y = 0) {
        return modulateTexel(texel, k, k, k, ditherRow(s, dither, x, y));
    }
};

TEST_F(TexelModulation, NeutralColourOnTheNeutralRowKeepsEveryTexel) {
    for (std::uint32_t texel = 1; texel <= 0xFFFF; ++texel) ASSERT_EQ(modulated(texel, 128), texel) << texel;
}

// At the neutral colour a channel lands exactly on its value, so a negative dither offset drops it
// by one step, 31 to 30, while a zero or positive one is too small to raise it.
TEST_F(TexelModulation, DitherLowersEveryChannelWhereTheMatrixIsNegative) {
    const bool negative[4][4] = {{true, false, true, false}, {false, true, false, true},
                                 {true, false, true, false}, {false, true, false, true}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (std::uint32_t c = 0; c < 32; ++c) {
                const std::uint32_t texel = 0x8000 | c | c << 5 | c << 10;
                // A channel at 0 has no lower step and stays 0 instead of wrapping to 31.
                const std::uint32_t out = negative[y][x] && c > 0 ? c - 1 : c;
                ASSERT_EQ(modulated(texel, 128, true, x, y), 0x8000 | out | out << 5 | out << 10) << x << y << c;
            }
    EXPECT_EQ(modulated(0x7FFF, 128, true, 0, 0), 0x7BDEu);
    EXPECT_EQ(modulated(0x7FFF, 128, true, 1, 0), 0x7FFFu);
}

// 15 * 255 / 128 is 29.9 and gives 29, while 16 * 255 / 128 is 31.9 and gives 31; larger channels
// saturate there. A zero colour clears the channels but keeps the flag.
TEST_F(TexelModulation, FullAndZeroColour) {
    EXPECT_EQ(modulated(15, 255), 29u);
    for (std::uint32_t c = 16; c < 32; ++c) EXPECT_EQ(modulated(c << 5, 255), 31u << 5) << c;
    EXPECT_EQ(modulated(0x7FFF, 0), 0x0000u);
    EXPECT_EQ(modulated(0x8421, 0), 0x8000u);
}

// A 15-bit texture on page 512 whose texels are all `texel`, drawn over a destination.
class TexturedSpanPixels : public RasterFixture {
protected:
    void SetUp() override {
        RasterFixture::SetUp();
        setPage(kCoordinatePageX, 0, 2);
    }
    void texture(std::uint16_t texel) {
        for (int v = 0; v < 16; ++v)
            for (int u = 0; u < 16; ++u) setPixel(kCoordinatePageX + u, v, texel);
        // Clears the texture cache; groups cached from the previous texture would otherwise still
        // be drawn.
        gp0({0x01000000});
    }
    void destination(std::uint16_t value) {
        for (int y = 300; y < 304; ++y)
            for (int x = 0; x < 8; ++x) setPixel(x, y, value);
    }
    // Covers columns 0-7 of rows 300-303, with texel coordinates inside 0-15.
    template <TriangleKind K>
    void square(int r = 128) {
        // Two triangles share the diagonal from (8, 300) to (0, 304). u equals the column and v
        // the row minus 300. r is used for all three colour channels.
        draw<K>(vertex(0, 300, 0, 0, r, r, r), vertex(8, 300, 8, 0, r, r, r), vertex(0, 304, 0, 4, r, r, r));
        draw<K>(vertex(8, 300, 8, 0, r, r, r), vertex(8, 304, 8, 4, r, r, r), vertex(0, 304, 0, 4, r, r, r));
    }
    bool all(std::uint16_t value) {
        for (int y = 300; y < 304; ++y)
            for (int x = 0; x < 8; ++x)
                if (pixel(x, y) != value) return false;
        return true;
    }
};

// Neither the blending nor the opaque triangle touches the pixels, and the mask bit is not set on
// them either.
TEST_F(TexturedSpanPixels, TexelZeroIsNeverWritten) {
    texture(0x0000);
    destination(0x1234);
    s.MaskSetOR = 0x8000;
    square<texturedTriangle(TexelColour::Modulated, TextureDepth::Bits15, Add, false)>();
    square<texturedTriangle(TexelColour::Raw, TextureDepth::Bits15, Opaque, false)>();
    EXPECT_TRUE(all(0x1234));
}

// 0x8000 is black but not transparent. Black stays black under colour 200, and adding it to 0x1234
// changes nothing but the flag, hence 0x9234.
TEST_F(TexturedSpanPixels, BlackWithTheFlagIsDrawnAndBlended) {
    texture(0x8000);
    destination(0x1234);
    square<texturedTriangle(TexelColour::Modulated, TextureDepth::Bits15, Add, false)>(200);
    EXPECT_TRUE(all(0x9234));
    destination(0x1234);
    square<texturedTriangle(TexelColour::Raw, TextureDepth::Bits15, Opaque, false)>();
    EXPECT_TRUE(all(0x8000));
}

TEST_F(TexturedSpanPixels, RawTexelsIgnoreColourAndDither) {
    texture(0x4A52);
    // With dithering on and colour 30, a modulated channel of 18 would fall to about 4, so an
    // unchanged 0x4A52 shows that raw texels bypass both.
    s.dtd = 1;
    destination(0);
    square<texturedTriangle(TexelColour::Raw, TextureDepth::Bits15, Opaque, false)>(30);
    EXPECT_TRUE(all(0x4A52));
    destination(0);
    s.dtd = 0;
    square<texturedTriangle(TexelColour::Modulated, TextureDepth::Bits15, Opaque, false)>(128);
    EXPECT_TRUE(all(0x4A52));  // the neutral colour matches the raw texel
}

// Odd columns are written as 0x0421 plus the mask bit, 0x8421, which blocks the second pass. Even
// columns were skipped as texel 0 and remain unflagged, so the second pass fills them with 0x7C00
// plus the mask bit, 0xFC00.
TEST_F(TexturedSpanPixels, SecondTriangleWithMaskTestKeepsWhatTheFirstWrote) {
    // The first triangle draws texels 0x0421 and 0 in alternate columns.
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u) setPixel(kCoordinatePageX + u, v, u % 2 ? 0x0421 : 0);
    gp0({0x01000000});
    destination(0);
    s.MaskSetOR = 0x8000;
    constexpr TriangleKind kMasked = texturedTriangle(TexelColour::Raw, TextureDepth::Bits15, Opaque, true);
    square<kMasked>();
    texture(0x7C00);
    square<kMasked>();
    for (int y = 300; y < 304; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(x, y), x % 2 ? 0x8421 : 0xFC00) << x << "," << y;
}

}  // namespace
}  // namespace psx::gpu::testing
