// The textured sprite frame: start texels under the clip and the flips, the 8-bit counters and
// the texture window, the line charge and the texel-cache misses, the interlace skip and the
// rows above VRAM.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/raster/sprite_fixture.hpp"

namespace psx::gpu::testing {
namespace {

using enum Blend;
using enum TexelColour;
using enum TextureDepth;

// Draws small textured sprites into VRAM and reads back pixels and charges to pin down how texels
// are chosen and paid for. The fixture installs a texture whose texels hold their own u and the
// low seven bits of v, so a copied pixel tells which texel it came from. A test that refills VRAM
// erases that texture and must install it again before drawing. Charges are measured between
// resetBudget and spent, and a test of the line charge alone draws once beforehand so that the
// texels are already cached.
class SpriteFrame : public SpriteFixture {
protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        useCoordinateTexture();
    }
};

// The clipped columns and lines move the start texel in the direction of the walk. With x 97,
// three columns are lost: u 10 starts at 13 unflipped, while X flip starts from 10 | 1 = 11 and
// steps down to 8. With y 45 and Y flip, v 3 goes back five lines to -2, which the 8-bit counter
// holds as 254.
TEST_F(SpriteFrame, StartTexelsUnderClipAndFlip) {
    struct Case {
        int flip, x, y, u, v;
        std::vector<int> us;  // u of the first drawn pixels of the first drawn line
        std::vector<int> vs;  // v of the first drawn lines
    };
    // Drawing area from (100, 50); x 97 and y 45 clip 3 columns and 5 lines.
    const Case cases[] = {
        {0, 97, 50, 10, 0, {13, 14, 15, 16}, {0, 1}},
        {kFlipX, 97, 50, 10, 0, {8, 7, 6, 5}, {0, 1}},
        {kFlipX, 100, 50, 0x20, 0, {0x21, 0x20, 0x1F, 0x1E}, {0, 1}},  // u | 1, not u + w - 1
        {kFlipX, 100, 50, 0, 0, {1, 0, 255, 254}, {0, 1}},
        {0, 100, 50, 250, 0, {250, 251, 252, 253, 254, 255, 0, 1, 2, 3}, {0, 1}},
        {0, 100, 45, 0, 3, {0, 1}, {8, 9, 10}},
        {kFlipY, 100, 45, 0, 3, {0, 1}, {254, 253, 252}},  // no OR on v
        {kFlipY, 100, 50, 0, 4, {0, 1}, {4, 3, 2}},
        {kFlipX | kFlipY, 98, 45, 6, 3, {5, 4, 3}, {254, 253}},
    };
    setDrawingArea(100, 50, 1000, 500);
    for (const Case& c : cases) {
        fillVram(0);
        useCoordinateTexture();
        copySprite(c.flip, c.x, c.y, 10, 8, c.u, c.v);
        for (std::size_t i = 0; i < c.us.size(); ++i)
            EXPECT_EQ(drawnU(100 + static_cast<int>(i), 50), c.us[i]) << "flip " << c.flip << " pixel " << i;
        // A texel keeps only seven bits of v, so an expected 254 is compared as 126.
        for (std::size_t i = 0; i < c.vs.size(); ++i)
            EXPECT_EQ(drawnV(100, 50 + static_cast<int>(i)), c.vs[i] & 0x7F) << "flip " << c.flip << " line " << i;
        // The column is c.x + 10, the sprite's exclusive right end: 107 for x 97. Clipping on the
        // left must not push the right end outward.
        EXPECT_EQ(pixel(100 + (c.x + 10 - 100), 50), 0) << "flip " << c.flip << ": one column past the sprite";
    }
}

TEST_F(SpriteFrame, NothingOutsideTheDrawingAreaAndNoCharge) {
    struct Case {
        int x, y, w, h;
    };
    setDrawingArea(100, 100, 200, 200);
    const Case cases[] = {
        {90, 120, 10, 5},  {201, 120, 10, 5},  // left (x + w = ClipX0), right
        {120, 90, 5, 10},  {120, 201, 5, 10},  // above (y + h = ClipY0), below
        {120, 120, 0, 5},  {120, 120, 5, 0},   // empty
    };
    const std::vector<std::uint16_t> before(&s.GPURAM[0][0], &s.GPURAM[0][0] + kVramPixels);
    for (const Case& c : cases) {
        // A charge of zero means that a rejected sprite pays neither for lines nor for texel or
        // CLUT loads.
        resetBudget();
        spriteDrawer<Subtract, true, Bits4, kFlipX, Modulated>(s, c.x, c.y, c.w, c.h, 0, 0, 0x123456);
        EXPECT_EQ(spent(), 0) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    // One comparison after the loop covers all the cases, since none of them may change a pixel.
    EXPECT_TRUE(std::vector<std::uint16_t>(&s.GPURAM[0][0], &s.GPURAM[0][0] + kVramPixels) == before);
}

// The window keeps only the low three bits of u, and 256 is a multiple of 8, so the wrap from 255
// to 0 does not show in the expected value: 250 gives 18, and six pixels later 256 gives 16.
// Flipped, u 4 starts at 5, and at i = 6 the counter is -1, whose low bits give 23.
TEST_F(SpriteFrame, TextureWindowAppliesToTheWrappedCounter) {
    setWindow(31, 0, 2, 0);  // every u to 16 + (u & 7)
    copySprite(0, 0, 300, 20, 1, 250, 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(drawnU(i, 300), 16 + ((250 + i) & 7)) << i;
    copySprite(kFlipX, 0, 301, 20, 1, 4, 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(drawnU(i, 301), 16 + ((5 - i) & 7)) << i;
}

TEST_F(SpriteFrame, PagesAtTheRightEdgeReadColumnsFromTheRowStart) {
    for (int x = 0; x < 256; ++x) setPixel(x, 7, static_cast<std::uint16_t>(0x8000 | x));
    // The CLUT cache is filled by hand, so entry i reads back as 0x4000 | i. No entry is zero,
    // which would count as transparent.
    for (int i = 0; i < 256; ++i) s.ClutCache[i] = static_cast<std::uint16_t>(0x4000 | i);
    setPage(960, 0, 1);
    spriteDrawer<Opaque, false, Bits8, 0, Raw>(s, 0, 300, 256, 1, 0, 7, 0);
    // From column 960 only 64 halfwords remain in the row, which is 128 texels at 8 bits. Texel
    // 130 therefore reads column 1 of the same row, 0x8001, whose low byte gives 0x4001; texel 131
    // takes the high byte and gives 0x4080.
    for (int u = 128; u < 256; ++u) {
        const std::uint16_t halfword = static_cast<std::uint16_t>(0x8000 | (u - 128) / 2);
        EXPECT_EQ(pixel(u, 300), 0x4000 | ((halfword >> (u & 1) * 8) & 0xFF)) << u;
    }
    setPage(960, 0, 2);
    spriteDrawer<Opaque, false, Bits15, 0, Raw>(s, 0, 301, 256, 1, 0, 7, 0);
    // At 15 bits a texel is a whole halfword, so the wrap comes at u 64 already.
    for (int u = 64; u < 256; ++u) EXPECT_EQ(pixel(u, 301), 0x8000 | (u - 64)) << u;
}

TEST_F(SpriteFrame, LineChargeCountsPairsForDrawersThatReadTheDestination) {
    struct Case {
        TexturedSpriteDrawer drawer;
        int x0, w;
        std::int32_t perLine;
    };
    const TexturedSpriteDrawer opaque = &spriteDrawer<Opaque, false, Bits15, 0, Raw>;
    const TexturedSpriteDrawer masked = &spriteDrawer<Opaque, true, Bits15, kFlipX, Modulated>;
    const TexturedSpriteDrawer average = &spriteDrawer<Average, false, Bits15, kFlipY, Raw>;
    const TexturedSpriteDrawer quarter = &spriteDrawer<AddQuarter, true, Bits15, 0, Modulated>;
    // Drawers that blend or test the mask pay one more for each even-aligned pair of columns they
    // touch. Sixteen pixels from x 10 touch 8 pairs, 24 in all; from x 11 they reach 26 and touch
    // 9, making 25. The plain opaque drawer pays for its width alone.
    const Case cases[] = {
        {opaque, 10, 16, 16}, {opaque, 11, 16, 16}, {masked, 10, 16, 24}, {masked, 11, 16, 25},
        {average, 10, 16, 24}, {average, 11, 16, 25}, {quarter, 10, 16, 24}, {quarter, 11, 16, 25},
        {opaque, 10, 1, 1},   {masked, 10, 1, 2},   {average, 11, 1, 2},  {quarter, 11, 2, 2 + 2},
    };
    for (const Case& c : cases) {
        c.drawer(s, c.x0, 300, c.w, 3, 0, 0, 0x102030);  // fills the texel cache
        resetBudget();
        c.drawer(s, c.x0, 300, c.w, 3, 0, 0, 0x102030);
        EXPECT_EQ(spent(), 3 * c.perLine) << "x " << c.x0 << " width " << c.w;
    }
}

TEST_F(SpriteFrame, TexelCacheMissesAddToTheLineCharge) {
    setPage(0, 256, 0);
    for (int i = 0; i < 16; ++i) s.ClutCache[i] = static_cast<std::uint16_t>(0x1000 + i);
    const auto draw = [&](int u) {
        resetBudget();
        spriteDrawer<Opaque, false, Bits4, 0, Raw>(s, 0, 0, 16, 1, static_cast<std::uint8_t>(u), 0, 0);
        return spent();
    };
    EXPECT_EQ(draw(0), 16 + 4);  // one group of four halfwords
    EXPECT_EQ(draw(0), 16);      // cached
    // Without this the group holding texels 8 to 15 would still be cached, and the next draw would
    // pay for one group instead of two.
    invalidateTextureCache(s);
    // Texels 8 to 23 lie in halfwords 2 to 5, across the boundary between two groups of four.
    EXPECT_EQ(draw(8), 16 + 8);  // two groups
}

TEST_F(SpriteFrame, TransparentAndMaskedPixelsStillFetchTheirTexels) {
    for (int u = 0; u < 4; ++u) setPixel(kCoordinatePageX + u, 40, 0);
    invalidateTextureCache(s);
    resetBudget();
    spriteDrawer<Opaque, false, Bits15, 0, Raw>(s, 0, 300, 4, 1, 0, 40, 0);
    // Four for the pixels and four for the one group fetched, although zero texels leave the
    // destination alone.
    EXPECT_EQ(spent(), 4 + 4);
    EXPECT_EQ(pixel(0, 300), 0);

    for (int x = 0; x < 4; ++x) setPixel(x, 301, 0x8000);
    invalidateTextureCache(s);
    resetBudget();
    spriteDrawer<Opaque, true, Bits15, 0, Raw>(s, 0, 301, 4, 1, 0, 0, 0);
    EXPECT_EQ(spent(), spriteLineCost(true, 0, 4) + 4);
    EXPECT_EQ(pixel(0, 301), 0x8000);
}

TEST_F(SpriteFrame, SecondDrawMissesOnlyBeyondTheCacheFootprint) {
    struct Case {
        TexturedSpriteDrawer drawer;
        int depth, w, h;
        bool missesAgain;
    };
    const TexturedSpriteDrawer bits4 = &spriteDrawer<Opaque, false, Bits4, 0, Raw>;
    const TexturedSpriteDrawer bits8 = &spriteDrawer<Opaque, false, Bits8, 0, Raw>;
    const TexturedSpriteDrawer bits15 = &spriteDrawer<Opaque, false, Bits15, 0, Raw>;
    // Each size that fits covers 1024 halfwords: 16 x 64 at 4 bits, 32 x 32 at 8 and at 15 bits.
    // One more line evicts texels that the second draw needs again.
    const Case cases[] = {
        {bits4, 0, 64, 64, false}, {bits4, 0, 64, 65, true},  {bits8, 1, 64, 32, false},
        {bits8, 1, 64, 33, true},  {bits15, 2, 32, 32, false}, {bits15, 2, 32, 33, true},
    };
    for (const Case& c : cases) {
        setPage(0, 256, c.depth);
        invalidateTextureCache(s);
        c.drawer(s, 0, 0, c.w, c.h, 0, 0, 0);
        resetBudget();
        c.drawer(s, 0, 0, c.w, c.h, 0, 0, 0);
        if (c.missesAgain) EXPECT_GT(spent(), c.w * c.h) << "depth " << c.depth << " " << c.w << "x" << c.h;
        else EXPECT_EQ(spent(), c.w * c.h) << "depth " << c.depth << " " << c.w << "x" << c.h;
    }
}

TEST_F(SpriteFrame, InterlaceSkipDrawsOneParityAndKeepsTheCounterOfAFullDraw) {
    struct Case {
        std::uint8_t field;
        std::uint32_t yStart;
        bool dfe;
        int flip;
        int firstRow, rowStep;
    };
    // The parity of field plus yStart names the rows skipped: 1 + 2 is odd, so odd rows are left
    // out. Row 300 is even, so a line's parity within the sprite is also its parity in VRAM.
    const Case cases[] = {
        {0, 0, false, 0, 1, 2},       // even phase: odd lines only
        {1, 2, false, kFlipY, 0, 2},  // odd phase: even lines only
        {0, 1, false, kFlipY, 0, 2},
        {0, 0, true, 0, 0, 1},        // drawing to the displayed field: every line
    };
    for (const Case& c : cases) {
        fillVram(0);
        useCoordinateTexture();
        writeGp1(s, 0x08000024);  // 480-line interlace
        s.dfe = c.dfe;
        s.field_ram_readout = c.field;
        s.DisplayFB_YStart = c.yStart;
        copySprite(c.flip, 0, 300, 4, 6, 0, 20);  // warms the cache for the same texels
        fillVram(0);
        useCoordinateTexture();
        resetBudget();
        copySprite(c.flip, 0, 300, 4, 6, 0, 20);
        int drawnLines = 0;
        for (int line = 0; line < 6; ++line) {
            const bool drawn = line >= c.firstRow && (line - c.firstRow) % c.rowStep == 0;
            const int v = c.flip == kFlipY ? 20 - line : 20 + line;
            if (drawn) EXPECT_EQ(drawnV(0, 300 + line), v) << "line " << line;
            else EXPECT_EQ(pixel(0, 300 + line), 0) << "line " << line;
            drawnLines += drawn;
        }
        // Only drawn lines are charged: 12 for three of them, 24 when dfe lets all six through.
        EXPECT_EQ(spent(), 4 * drawnLines) << "field " << int{c.field} << " start " << c.yStart;
    }
}

TEST_F(SpriteFrame, LinesFrom512WrapToTheTopOfVram) {
    setDrawingArea(0, 0, 1023, 1023);
    copySprite(0, 4, 600, 2, 1, 9, 30);
    EXPECT_EQ(drawnU(4, 88), 9);
    EXPECT_EQ(drawnV(5, 88), 30);
    EXPECT_EQ(drawnU(5, 88), 10);
}

}  // namespace
}  // namespace psx::gpu::testing
