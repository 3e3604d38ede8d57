// Texel fetch: the window and page terms, the slot and tag of each depth, decoding through the
// CLUT cache, the charges of cache misses and the cache's blindness to drawing.

#include <gtest/gtest.h>

#include <cstdint>

#include "gpu/clut_load.hpp"
#include "gpu/raster/texel_fetch.hpp"
#include "tests/raster/raster_fixture.hpp"

namespace psx::gpu::testing {
namespace {

using enum TextureDepth;

class TexelFetch : public RasterFixture {
protected:
    void SetUp() override {
        RasterFixture::SetUp();
        for (int i = 0; i < 256; ++i) s.ClutCache[i] = static_cast<std::uint16_t>(0x4000 | i);
    }
    template <TextureDepth D>
    std::uint16_t fetch(std::uint32_t u, std::uint32_t v) {
        return fetchTexel<D>(s, u, v);
    }
    static std::uint16_t clutEntry(int index) { return static_cast<std::uint16_t>(0x4000 | index); }
};

TEST_F(TexelFetch, FourBitExampleSlotTagAndNibble) {
    constexpr TexelAddress at = texelAddress<Bits4>(37, 300);
    static_assert(at.column == 9 && at.slot == 178 && at.tag == (300u << 10 | 8));

    setPage(0, 256, 0);
    setPixel(9, 300, 0x00A0);  // bits 4-7 of data[1] hold 0xA
    resetBudget();
    EXPECT_EQ(fetch<Bits4>(37, 44), clutEntry(0xA));
    EXPECT_EQ(spent(), kTexelCacheMissCost);
    EXPECT_EQ(s.TexCache[178].tag, 300u << 10 | 8);
    EXPECT_EQ(s.TexCache[178].data[1], 0x00A0);
}

TEST_F(TexelFetch, PageBaseIsAddedInTexelsOfTheDepthAndColumnsWrapWithinTheRow) {
    struct Case {
        TextureDepth depth;
        int pageX;
        std::uint32_t u;
        int column;
        int shift;  // of the texel within the halfword
    } cases[] = {
        {Bits15, 960, 100, 36, 0},   // ut 1060 wraps
        {Bits8, 64, 0, 64, 0},       // ut 128, low byte
        {Bits8, 64, 255, 191, 8},    // ut 383, high byte
        {Bits8, 960, 200, 36, 0},    // ut 2120, halfword 1060 wraps
        {Bits4, 960, 255, 1023, 12}, // ut 4095, no wrap
        {Bits15, 0, 77, 77, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "page " << c.pageX << " u " << c.u);
        fillVram(0);
        setPixel(c.column, 7, static_cast<std::uint16_t>(0x5A << c.shift | (c.depth == Bits15 ? 0x8000 : 0)));
        gp0({0x01000000});
        setPage(c.pageX, 0, static_cast<int>(c.depth));
        switch (c.depth) {
            case Bits4: EXPECT_EQ(fetch<Bits4>(c.u, 7), clutEntry(0xA)); break;
            case Bits8: EXPECT_EQ(fetch<Bits8>(c.u, 7), clutEntry(0x5A)); break;
            case Bits15: EXPECT_EQ(fetch<Bits15>(c.u, 7), 0x8000 | 0x5A); break;
        }
    }
}

TEST_F(TexelFetch, WindowRepeatsATileOfTheOffset) {
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 64; ++y) setPixel(x, y, static_cast<std::uint16_t>(x | y << 8));
    setPage(0, 0, 2);
    setWindow(0x1F, 0x1F, 0x01, 0x02);  // u' = (u & 7) + 8, v' = (v & 7) + 16
    EXPECT_EQ(fetch<Bits15>(100, 45), (100 & 7) + 8 | ((45 & 7) + 16) << 8);
    setWindow(0x00, 0x00, 0x1F, 0x1F);  // offset bits outside the mask change nothing
    EXPECT_EQ(fetch<Bits15>(100, 45), 100 | 45 << 8);
    setWindow(0x10, 0x00, 0x1A, 0x00);  // only bit 7 of u is replaced: by bit 7 of 0x1A << 3
    EXPECT_EQ(fetch<Bits15>(0x43, 3), 0xC3 | 3 << 8);
}

TEST_F(TexelFetch, NibblesAndBytesLowFirst) {
    setPage(0, 0, 0);
    setPixel(0, 0, 0x4321);
    for (std::uint32_t u = 0; u < 4; ++u) EXPECT_EQ(fetch<Bits4>(u, 0), clutEntry(static_cast<int>(u) + 1)) << u;
    setPage(0, 0, 1);
    setPixel(4, 1, 0xBBAA);
    EXPECT_EQ(fetch<Bits8>(8, 1), clutEntry(0xAA));
    EXPECT_EQ(fetch<Bits8>(9, 1), clutEntry(0xBB));
}

TEST_F(TexelFetch, MissesCostFourPerGroupOfFourHalfwords) {
    setPage(0, 0, 0);
    for (std::uint32_t u = 0; u < 16; ++u) fetch<Bits4>(u, 0);
    EXPECT_EQ(spent(), 4);  // one halfword group holds 16 texels

    gp0({0x01000000});
    setPage(0, 0, 2);
    resetBudget();
    for (std::uint32_t u = 0; u < 16; ++u) fetch<Bits15>(u, 0);
    EXPECT_EQ(spent(), 16);

    setPage(0, 0, 0);
    resetBudget();
    for (int i = 0; i < 3; ++i) fetch<Bits4>(0, 10), fetch<Bits4>(0, 74);  // 64 rows apart: one slot
    EXPECT_EQ(spent(), 6 * 4);
}

TEST_F(TexelFetch, EightAndFifteenBitFetchesOfOneGroupShareTheEntry) {
    setPage(0, 0, 1);
    fetch<Bits8>(16, 3);  // halfword 8, group 8-11
    setPage(0, 0, 2);     // no invalidation between 8 and 15 bits
    resetBudget();
    fetch<Bits15>(9, 3);
    fetch<Bits15>(11, 3);
    EXPECT_EQ(spent(), 0);
}

TEST_F(TexelFetch, CachedGroupsIgnoreDrawingUntilTheCacheIsCleared) {
    setPage(0, 0, 2);
    setPixel(5, 5, 0x1111);
    EXPECT_EQ(fetch<Bits15>(5, 5), 0x1111);
    setWindow(0, 0, 0, 0);  // a window change keeps the entries
    setPixel(5, 5, 0x2222);
    resetBudget();
    EXPECT_EQ(fetch<Bits15>(5, 5), 0x1111);
    EXPECT_EQ(spent(), 0);

    gp0({0x01000000});
    resetBudget();
    EXPECT_EQ(fetch<Bits15>(5, 5), 0x2222);
    EXPECT_EQ(spent(), 4);
}

TEST_F(TexelFetch, ZeroClutEntryIsTransparentAndItsMissIsCharged) {
    setPage(0, 0, 0);
    s.ClutCache[3] = 0;
    setPixel(0, 9, 0x0003);
    EXPECT_EQ(fetch<Bits4>(0, 9), 0);
    EXPECT_EQ(spent(), 4);
}

TEST_F(TexelFetch, ModeThreeAddsThePageUnscaledLikeFifteenBits) {
    setPage(320, 256, 2);
    const std::int32_t orX = s.TexWindowOrX, orY = s.TexWindowOrY;
    setPage(320, 256, 3);
    EXPECT_EQ(s.TexMode, 3u);
    EXPECT_EQ(s.TexWindowOrX, orX);
    EXPECT_EQ(s.TexWindowOrY, orY);
    setPixel(320 + 17, 256 + 4, 0x7123);
    EXPECT_EQ(fetch<Bits15>(17, 4), 0x7123);
}

TEST_F(TexelFetch, ClutLoadsChargeOnlyWhenTheTagChanges) {
    for (int i = 0; i < 256; ++i) setPixel((32 + i) & 1023, 100, static_cast<std::uint16_t>(0x100 + i));
    const std::uint16_t clut = 2 | 100 << 6;  // column 32, row 100
    s.ClutCacheTag = kInvalidTag;
    loadClut4(s, clut);
    EXPECT_EQ(spent(), 16);
    loadClut4(s, clut | 0x8000);  // bit 15 is not part of the tag
    EXPECT_EQ(spent(), 16);
    loadClut8(s, clut);  // 16 entries cannot serve an 8-bit texture: reloaded
    EXPECT_EQ(spent(), 16 + 256);
    EXPECT_EQ(s.ClutCache[255], 0x100 + 255);
    // The 256 entries hold the 16 a 4-bit texture of the same halfword reads: no reload, even
    // after VRAM under them changed.
    setPixel(32, 100, 0x7FFF);
    loadClut4(s, clut | 0x8000);
    EXPECT_EQ(spent(), 16 + 256);
    EXPECT_EQ(s.ClutCache[0], 0x100);
    EXPECT_EQ(s.ClutCacheTag, (clut & 0x7FFFu) | 0x10000u);
    loadClut8(s, clut);
    EXPECT_EQ(spent(), 16 + 256);
    // Another halfword at 4 bits still reloads.
    loadClut4(s, clut + 1);
    EXPECT_EQ(spent(), 16 + 256 + 16);
}

}  // namespace
}  // namespace psx::gpu::testing
