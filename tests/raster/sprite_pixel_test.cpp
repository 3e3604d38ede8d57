// What one textured sprite pixel becomes: the blends of flagged texels, modulation through the
// neutral row, the zero texel, the mask test and the mask bit, each drawn as a one-pixel sprite
// of a 15-bit texel.

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/raster/sprite_fixture.hpp"

namespace psx::gpu::testing {
namespace {

using enum Blend;
using enum TexelColour;
using enum TextureDepth;

// Plots single textured pixels and compares the halfword left in VRAM with a worked-out result.
// plot writes the texel and the destination, clears the texture cache, stores the mask bit in the
// state and runs the drawer instance picked by its template arguments, then reads the destination
// back. Each call sets up all it varies, so calls do not depend on the ones before them within a
// test. The last test goes past plot and draws rows of 256 texels, comparing one drawer's row with
// another's.
class SpritePixel : public SpriteFixture {
protected:
    static constexpr int kTexelX = 512, kTexelY = 0;
    static constexpr int kX = 10, kY = 300;

    void SetUp() override {
        SpriteFixture::SetUp();
        // Mode 2 selects 15-bit texels, matching the Bits15 drawers, so u = 0 and v = 0 address
        // the halfword at (kTexelX, kTexelY) itself.
        setPage(kTexelX, kTexelY, 2);
    }
    // The pixel that a one-pixel sprite of texel leaves over destination.
    template <Blend B, bool MaskTest, TexelColour T = Raw>
    std::uint16_t plot(std::uint16_t texel, std::uint16_t destination, std::uint32_t colour = 0x808080,
                       std::uint32_t maskSetOr = 0) {
        setPixel(kTexelX, kTexelY, texel);
        setPixel(kX, kY, destination);
        // Cached texel groups do not follow writes to VRAM, so without this the drawer could
        // return the texel of the previous plot.
        invalidateTextureCache(s);
        // Assigned even when it is 0, so that the bit of an earlier call does not carry over.
        s.MaskSetOR = maskSetOr;
        spriteDrawer<B, MaskTest, Bits15, 0, T>(s, kX, kY, 1, 1, 0, 0, colour);
        return pixel(kX, kY);
    }
};

struct BlendCase {
    Blend blend;
    std::uint16_t destination, texel, result;
};

// Channels blend separately, and a blended pixel always carries bit 15. Average of 0x7FFF and
// 0x8000 gives (31 + 0) / 2 = 15 per channel, 0x3DEF, and with the flag 0xBDEF. AddQuarter adds 31
// / 4 = 7 to 0x7C1F: the outer channels stay at 31, the middle one becomes 7, hence 0xFCFF.
TEST_F(SpritePixel, BlendsOfFlaggedTexels) {
    const BlendCase cases[] = {
        {Opaque, 0x7FFF, 0x8000, 0x8000},     {Average, 0x7FFF, 0x8000, 0xBDEF},
        {Add, 0x7FFF, 0x8000, 0xFFFF},        {Subtract, 0x7FFF, 0x8000, 0xFFFF},
        {AddQuarter, 0x7FFF, 0x8000, 0xFFFF}, {Average, 0x7C1F, 0x83E0, 0xBDEF},
        {Add, 0x001F, 0x8001, 0x801F},        {Add, 0x7FFF, 0x8421, 0xFFFF},
        {Subtract, 0x0003, 0x8005, 0x8000},   {Subtract, 0x03E0, 0x8001, 0x83E0},
        {Subtract, 0x7FFF, 0xFFFF, 0x8000},   {AddQuarter, 0x7FFF, 0x8421, 0xFFFF},
        {AddQuarter, 0x0000, 0xFFFF, 0x9CE7}, {AddQuarter, 0x7C1F, 0xFFFF, 0xFCFF},
        // The destination's bit 15 takes no part in the colour.
        {Add, 0x801F, 0x8001, 0x801F},        {Average, 0xFC1F, 0x83E0, 0xBDEF},
        // Unflagged texels are written as they are, in every mode.
        {Average, 0x7FFF, 0x1234, 0x1234},    {Subtract, 0x7FFF, 0x0001, 0x0001},
    };
    for (const BlendCase& c : cases) {
        std::uint16_t got = 0;
        // The blend is a template argument, so the run-time value of the case has to be mapped to
        // its own instance.
        switch (c.blend) {
            case Opaque: got = plot<Opaque, false>(c.texel, c.destination); break;
            case Average: got = plot<Average, false>(c.texel, c.destination); break;
            case Add: got = plot<Add, false>(c.texel, c.destination); break;
            case Subtract: got = plot<Subtract, false>(c.texel, c.destination); break;
            case AddQuarter: got = plot<AddQuarter, false>(c.texel, c.destination); break;
        }
        EXPECT_EQ(got, c.result) << "mode " << static_cast<int>(c.blend) << std::hex << " destination "
                                 << c.destination << " texel " << c.texel;
    }
}

// Each channel becomes texel * colour / 128, rounded down and limited to 31, with red in the
// colour's low byte. Under 0x4080C0 the texel (10, 20, 30) gives 10 * 192 / 128 = 15, 20 * 128 /
// 128 = 20 and 30 * 64 / 128 = 15. Bit 15 passes through unchanged.
TEST_F(SpritePixel, ModulationScalesAndSaturatesPerChannel) {
    struct Case {
        std::uint16_t texel;
        std::uint32_t colour;
        std::uint16_t result;
    };
    const Case cases[] = {
        {0x7FFF, 0xFFFFFF, 0x7FFF}, {0x7FFF, 0xC0C0C0, 0x7FFF}, {0x7FFF, 0x404040, 0x3DEF},
        {0x0421, 0xFFFFFF, 0x0421}, {0x0421, 0x7F7F7F, 0x0000}, {0x8010, 0x0000FF, 0x801F},
        {0x1234, 0x808080, 0x1234}, {pixel15(10, 20, 30), 0x4080C0, pixel15(15, 20, 15)},
    };
    for (const Case& c : cases)
        EXPECT_EQ((plot<Opaque, false, Modulated>(c.texel, 0x5555, c.colour)), c.result)
            << std::hex << c.texel << " colour " << c.colour;
}

// Transparency depends on the fetched texel, not on the modulated colour: 0x0001 under colour 0
// turns black and is still written over 0x1234.
TEST_F(SpritePixel, ZeroTestComesBeforeModulation) {
    EXPECT_EQ((plot<Opaque, false, Modulated>(0x0001, 0x1234, 0)), 0x0000);
    EXPECT_EQ((plot<Opaque, false, Modulated>(0x0001, 0x1234, 0, 0x8000)), 0x8000);
    EXPECT_EQ((plot<Opaque, false, Modulated>(0x8001, 0x1234, 0)), 0x8000);
    EXPECT_EQ((plot<Average, false, Modulated>(0x8001, 0x7FFF, 0)), 0xBDEF);  // the black source blends
}

// A skipped pixel does not receive the mask bit either, so 0x1234 stays 0x1234 although MaskSetOR
// is 0x8000.
TEST_F(SpritePixel, ZeroTexelLeavesEveryDestinationAlone) {
    for (const std::uint16_t destination : {std::uint16_t{0x1234}, std::uint16_t{0x9234}}) {
        EXPECT_EQ((plot<Opaque, false>(0, destination, 0x808080, 0x8000)), destination);
        EXPECT_EQ((plot<Average, false, Modulated>(0, destination, 0x123456, 0x8000)), destination);
        EXPECT_EQ((plot<Subtract, true>(0, destination, 0x808080, 0x8000)), destination);
        EXPECT_EQ((plot<AddQuarter, true, Modulated>(0, destination, 0xFFFFFF)), destination);
    }
}

TEST_F(SpritePixel, MaskTestKeepsFlaggedDestinationsOnly) {
    for (const std::uint16_t texel : {std::uint16_t{0x001F}, std::uint16_t{0x801F}, std::uint16_t{0x8000}}) {
        EXPECT_EQ((plot<Opaque, true>(texel, 0x8123, 0x808080, 0x8000)), 0x8123) << std::hex << texel;
        EXPECT_EQ((plot<Add, true>(texel, 0xFFFF)), 0xFFFF) << std::hex << texel;
        EXPECT_EQ((plot<Subtract, true, Modulated>(texel, 0x8001, 0x204060)), 0x8001) << std::hex << texel;
        // Over an unflagged destination the mask test must change nothing, so the instance without
        // it serves as the reference.
        EXPECT_EQ((plot<Add, true>(texel, 0x0123)), (plot<Add, false>(texel, 0x0123))) << std::hex << texel;
        EXPECT_EQ((plot<Opaque, true>(texel, 0x0123)), texel) << std::hex << texel;
    }
}

TEST_F(SpritePixel, MaskSetMarksEveryWrittenPixel) {
    EXPECT_EQ((plot<Opaque, false>(0x0421, 0x0000, 0x808080, 0x8000)), 0x8421);
    EXPECT_EQ((plot<Average, false>(0x0421, 0x0000, 0x808080, 0x8000)), 0x8421);
    EXPECT_EQ((plot<Add, false, Modulated>(0x0421, 0x0000, 0x808080, 0x8000)), 0x8421);
    EXPECT_EQ((plot<Opaque, false>(0x0421, 0x8000)), 0x0421);  // without it the texel's own bit 15
}

// The texels mix flagged and unflagged halfwords, so the blended and the plain path both run. The
// rows must match pixel by pixel.
TEST_F(SpritePixel, NeutralColourModulatesToTheRawTexels) {
    for (int x = 0; x < 256; ++x) setPixel(kTexelX + x, 1, static_cast<std::uint16_t>(x * 0x9E37 + 1));
    spriteDrawer<Add, false, Bits15, 0, Raw>(s, 0, 300, 256, 1, 0, 1, 0);
    spriteDrawer<Add, false, Bits15, 0, Modulated>(s, 0, 301, 256, 1, 0, 1, 0x808080);
    // 0x7F in the high byte scales blue by 127 / 128, which rounds any nonzero blue down by one,
    // as 10 becomes 9.
    spriteDrawer<Add, false, Bits15, 0, Modulated>(s, 0, 302, 256, 1, 0, 1, 0x7F8080);
    int darker = 0;
    for (int x = 0; x < 256; ++x) {
        EXPECT_EQ(pixel(x, 301), pixel(x, 300)) << x;
        darker += pixel(x, 302) != pixel(x, 300);
    }
    // Shows that the Modulated drawer does apply its colour; otherwise the equality above would
    // prove little.
    EXPECT_GT(darker, 0);
}

}  // namespace
}  // namespace psx::gpu::testing
