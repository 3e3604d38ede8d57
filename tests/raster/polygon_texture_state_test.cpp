// The texture state of textured polygon commands: the page of word 4 and what it leaves for
// later commands, and the CLUT loads with their tags and charges.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "tests/raster/polygon_fixture.hpp"

namespace psx::gpu::testing {
namespace {

// Triangles without area: the handler does all its work and the setup charges nothing.
constexpr std::array<Corner, 3> kFlat = {{{5, 5, 1, 1}, {5, 9, 2, 2}, {5, 20, 3, 3}}};
constexpr std::array<Corner, 3> kTooTall = {{{5, -300}, {5, 9}, {5, 300}}};

class PolygonTextureState : public PolygonFixture {
protected:
    // The charge of one textured triangle beyond the runner's and the handler's own.
    std::int32_t clutChargeOf(std::uint32_t opcode, std::uint32_t depth, std::uint16_t clut,
                              const std::array<Corner, 3>& corners = kFlat) {
        resetBudget();
        sendPolygon(opcode, rgb(10, 20, 30), corners, clut, page(0, depth));
        return spent() - kRunnerCost - kTexturedCost;
    }
    void fillRow(int y, std::uint16_t first) {
        for (int x = 0; x < kVramWidth; ++x) setPixel(x, y, static_cast<std::uint16_t>(first + x));
    }
};

TEST_F(PolygonTextureState, PageOfTheCommandStaysForLaterCommands) {
    gp0({drawMode(0, 0, 1 << 9)});  // dithering on
    // Refused by the size rule, still setting the page; bits 9, 10, 12 and 13 change nothing.
    sendPolygon(0x24, rgb(1, 1, 1), kTooTall, 0, page(2, 1, 192, 256) | 0x3400);
    EXPECT_EQ(s.abr, 2u);
    EXPECT_EQ(s.TexMode, 1u);
    EXPECT_EQ(s.TexPageX, 192u);
    EXPECT_EQ(s.TexPageY, 256u);
    EXPECT_EQ(s.dtd, 1);
    EXPECT_EQ(s.dfe, 0);
    EXPECT_EQ(s.SpriteFlip, 0u);

    // An untextured semi-transparent triangle after it draws in the page's mode 2.
    fillVramRandomly(11);
    const VramImage background = vram();
    constexpr std::array<Corner, 3> kTriangle = {{{300, 100}, {360, 120}, {320, 170}}};
    sendPolygon(0x22, rgb(90, 40, 200), kTriangle);
    const VramImage drawn = vram();
    restoreVram(background);
    drawDirect(untexturedTriangle(Blend::Subtract, false), kTriangle[0], kTriangle[1], kTriangle[2],
               rgb(90, 40, 200));
    EXPECT_TRUE(sameVram(drawn, vram()));
}

TEST_F(PolygonTextureState, ClutLoadsByTagAndDepth) {
    constexpr std::uint16_t c = clutAt(64, 400);
    constexpr std::uint16_t other = clutAt(80, 400);
    struct Step {
        std::uint32_t opcode, depth;
        std::uint16_t clut;
        std::int32_t charge;
        std::uint32_t tag;
    };
    const Step steps[] = {
        {0x24, 1, c, kClut8Cost, c | 0x10000u},
        {0x26, 1, c, 0, c | 0x10000u},            // same table, same depth
        {0x27, 0, c, 0, c | 0x10000u},            // the 8-bit load holds the 16 entries of 4 bits
        {0x25, 0, c | 0x8000, 0, c | 0x10000u},   // bit 15 takes no part
        {0x24, 0, other, kClut4Cost, other},
        {0x24, 1, other, kClut8Cost, other | 0x10000u},  // 16 entries do not serve 8 bits
        {0x24, 0, c, kClut4Cost, c},
        {0x24, 2, other, 0, c},                   // 15-bit: no load
        {0x24, 3, other, 0, c},
        {0x2C, 1, other, kClut8Cost, other | 0x10000u},  // quads load alike
        {0x2C, 0, other, 0, other | 0x10000u},
        {0x27, 0, c, kClut4Cost, c},
    };
    gp0({kClearCache});
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << step.opcode << " depth " << step.depth
                                          << " clut 0x" << step.clut);
        if ((step.opcode & 0x08) != 0) {
            resetBudget();
            const std::array<Corner, 4> quad = {kFlat[0], kFlat[1], kFlat[2], {5, 30}};
            sendPolygon(step.opcode, 0, quad, step.clut, page(0, step.depth));
            EXPECT_EQ(spent() - kRunnerCost - kTexturedCost - kTexturedSecondHalfCost, step.charge);
        } else {
            EXPECT_EQ(clutChargeOf(step.opcode, step.depth, step.clut), step.charge);
        }
        EXPECT_EQ(s.ClutCacheTag, step.tag);
    }
}

TEST_F(PolygonTextureState, ClutEntriesComeFromTheirRow) {
    fillRow(300, 0x1000);
    fillRow(301, 0x5000);
    // 8-bit at column 1008: entries 16-255 wrap to column 0 of the same row.
    EXPECT_EQ(clutChargeOf(0x24, 1, clutAt(1008, 300)), kClut8Cost);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(s.ClutCache[i], 0x1000 + ((1008 + i) & 1023)) << "entry " << i;
    // 4-bit fills entries 0-15 and keeps the rest.
    EXPECT_EQ(clutChargeOf(0x24, 0, clutAt(32, 301)), kClut4Cost);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.ClutCache[i], 0x5000 + 32 + i) << "entry " << i;
    for (int i = 16; i < 256; ++i) ASSERT_EQ(s.ClutCache[i], 0x1000 + ((1008 + i) & 1023)) << "entry " << i;
}

TEST_F(PolygonTextureState, CachedTableOutlivesItsVramUntilCleared) {
    fillRow(300, 0x1000);
    EXPECT_EQ(clutChargeOf(0x24, 0, clutAt(0, 300)), kClut4Cost);
    fillRow(300, 0x2000);
    EXPECT_EQ(clutChargeOf(0x24, 0, clutAt(0, 300)), 0);
    EXPECT_EQ(s.ClutCache[3], 0x1003);
    gp0({kClearCache});
    EXPECT_EQ(clutChargeOf(0x24, 0, clutAt(0, 300)), kClut4Cost);
    EXPECT_EQ(s.ClutCache[3], 0x2003);
}

TEST_F(PolygonTextureState, RefusedTriangleStillLoadsItsClut) {
    fillRow(300, 0x1000);
    EXPECT_EQ(clutChargeOf(0x26, 1, clutAt(0, 300), kTooTall), kClut8Cost);
    EXPECT_EQ(s.ClutCacheTag, clutAt(0, 300) | 0x10000u);
    EXPECT_EQ(s.ClutCache[255], 0x10FF);
    // The next command with the same table charges nothing for it.
    EXPECT_EQ(clutChargeOf(0x26, 1, clutAt(0, 300)), 0);
}

// A whole textured triangle against the same triangle drawn straight through its instance,
// with the texture page and CLUT that the command's words name.
TEST_F(PolygonTextureState, TexturedTriangleDrawsWithTheTableItLoaded) {
    fillVramRandomly(17);
    const VramImage background = vram();
    constexpr std::array<Corner, 3> kTriangle = {{{600, 300, 0, 0}, {700, 320, 255, 10}, {620, 400, 30, 255}}};
    constexpr std::uint16_t kClut = clutAt(1008, 480);
    struct Case {
        std::uint32_t opcode, abr, depth;
        TriangleKind kind;
    };
    const Case cases[] = {
        {0x24, 0, 0, texturedTriangle(TexelColour::Modulated, TextureDepth::Bits4, Blend::Opaque, false)},
        {0x25, 0, 1, texturedTriangle(TexelColour::Raw, TextureDepth::Bits8, Blend::Opaque, false)},
        {0x26, 3, 1, texturedTriangle(TexelColour::Modulated, TextureDepth::Bits8, Blend::AddQuarter, false)},
        {0x27, 1, 0, texturedTriangle(TexelColour::Raw, TextureDepth::Bits4, Blend::Add, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.opcode);
        restoreVram(background);
        gp0({kClearCache});
        sendPolygon(c.opcode, rgb(200, 100, 50), kTriangle, kClut, page(c.abr, c.depth, 128, 256));
        const VramImage drawn = vram();

        // The table straight from VRAM, the page set as the word says.
        restoreVram(background);
        invalidateTextureCache(s);
        const int entries = c.depth == 0 ? 16 : 256;
        for (int i = 0; i < entries; ++i) s.ClutCache[i] = background[480 * kVramWidth + ((1008 + i) & 1023)];
        drawDirect(c.kind, kTriangle[0], kTriangle[1], kTriangle[2], rgb(200, 100, 50));
        EXPECT_TRUE(sameVram(drawn, vram()));
    }
}

}  // namespace
}  // namespace psx::gpu::testing
