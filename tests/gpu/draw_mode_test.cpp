/*
 * Checks how GP0 environment words, the GP0 cache clear and GP1 control writes are decoded into
 * the fields of the shared GpuState. Most tests send words through the fixture's gp0 and gp1
 * helpers and then read the fields back; the page and window tables call setTexturePage directly.
 * Cache tests first mark the texel cache valid, because an entry that is already invalid would
 * hide whether the step under test cleared it. State carries over between the writes of a test, so
 * many expectations depend on the words sent before them.
 */
#include <gtest/gtest.h>

#include "gpu/draw_mode_commands.hpp"
#include "gpu_fixture.hpp"

namespace psx::gpu::test {
namespace {

class DrawModeTest : public GpuFixture {
protected:
    // Tag 0 stands for a filled entry; the tests need it only to differ from kInvalidTag.
    void validateTexelCache() {
        for (TexCacheEntry& e : state().TexCache) e.tag = 0;
    }
    // Entry 17 is a sample that stands for the whole cache.
    bool texelCacheValid() const { return processState().TexCache[17].tag != kInvalidTag; }
};

TEST_F(DrawModeTest, DrawModeSetsPageFlipDitherAndDrawToDisplay) {
    GpuState& s = state();
    // Each field gets a value of its own: 0x19 is page x 9 with the y bit, 0x40 puts 2 in bits
    // 5-6, 0x100 puts 2 in bits 7-8, 0x600 sets bits 9 and 10, and 0x3000 holds the flips.
    gp0({0xE1000000 | 0x3000 | 0x600 | 0x100 | 0x40 | 0x19});
    EXPECT_EQ(s.TexPageX, 9u * 64);
    EXPECT_EQ(s.TexPageY, 256u);
    EXPECT_EQ(s.abr, 2u);
    EXPECT_EQ(s.TexMode, 2u);
    EXPECT_EQ(s.SpriteFlip, 0x3000u);
    EXPECT_EQ(s.dtd, 1);
    EXPECT_EQ(s.dfe, 1);
}

TEST_F(DrawModeTest, TextureDisableChangesOnlyWhileAllowed) {
    GpuState& s = state();
    // Bit 11 asks for texture disable, but has no effect until GP1 0x09 has allowed the change.
    gp0({0xE1000800});
    EXPECT_EQ(s.TexDisable, 0);
    gp1(0x09000001);
    gp0({0xE1000800});
    EXPECT_EQ(s.TexDisable, 1);
    validateTexelCache();
    // The other bits equal those of the word before, so the invalidation can come only from the
    // disable flag going back to 0.
    gp0({0xE1000000});
    EXPECT_EQ(s.TexDisable, 0);
    EXPECT_FALSE(texelCacheValid());
}

struct PageChange {
    const char* what;
    std::uint32_t from, to;
    bool invalidates;
};

TEST_F(DrawModeTest, TexturePageChangesThatInvalidateTheTexelCache) {
    // Bits 7-8 hold the texture mode: 0x081 is page 1 in mode 1, 0x101 the same page in mode 2.
    // Going from mode 1 to 2 or from 2 to 3 keeps the cache, while 0 to 1 and 2 to 0 clear it.
    const PageChange cases[] = {
        {"8-bit to 15-bit, same page", 0x081, 0x101, false},
        {"15-bit to texture mode 3", 0x101, 0x181, false},
        {"4-bit to 8-bit", 0x001, 0x081, true},
        {"15-bit to 4-bit", 0x101, 0x001, true},
        {"page x", 0x001, 0x002, true},
        {"page y", 0x001, 0x011, true},
        {"semi-transparency only", 0x001, 0x061, false},
    };
    for (const PageChange& c : cases) {
        setTexturePage(state(), c.from);
        // Must follow the first page change, which may itself clear the cache; only the second
        // change is measured.
        validateTexelCache();
        setTexturePage(state(), c.to);
        EXPECT_EQ(!texelCacheValid(), c.invalidates) << c.what;
    }
}

struct WindowCase {
    const char* what;
    std::uint32_t page;    // texture-page value
    std::uint32_t window;  // GP0 0xE2 bits
    std::int32_t andX, orX, andY, orY;
};

TEST_F(DrawModeTest, TextureWindowTerms) {
    // X terms count texels, so page 1, 64 pixels in, becomes 256 in 4-bit mode and 128 in 8-bit
    // mode. Offsets are masked and scaled by 8: in the last row 0x1B & 0x0F = 0x0B, so the y term
    // is 256 + 88 = 344.
    const WindowCase cases[] = {
        {"no window, 4-bit page 1: four texels per pixel", 0x001, 0, -1, 4 * 64, -1, 0},
        {"no window, 8-bit page 1", 0x081, 0, -1, 2 * 64, -1, 0},
        {"15-bit page at 64 with window offset 64", 0x101, 0x1F | (8u << 10), ~(0x1F << 3), 128, -1, 0},
        {"texture mode 3 counts pixels", 0x181, 0, -1, 64, -1, 0},
        {"y mask and offset with page y", 0x010, (0x0Fu << 5) | (0x1Bu << 15), -1, 0, ~(0x0F << 3), 256 + 0x0B * 8},
    };
    for (const WindowCase& c : cases) {
        gp0({0xE2000000 | c.window});
        // Set after the window, so the terms must be worked out from the stored window fields and
        // the new page together.
        setTexturePage(state(), c.page);
        EXPECT_EQ(state().TexWindowAndX, c.andX) << c.what;
        EXPECT_EQ(state().TexWindowOrX, c.orX) << c.what;
        EXPECT_EQ(state().TexWindowAndY, c.andY) << c.what;
        EXPECT_EQ(state().TexWindowOrY, c.orY) << c.what;
    }
}

TEST_F(DrawModeTest, TextureWindowFields) {
    // Four fields of five bits each; the bits at 20-23 lie above them and must not leak in.
    gp0({0xE2000000 | 0x3 | (0x5 << 5) | (0x7 << 10) | (0x1F << 15) | 0xF00000});
    EXPECT_EQ(state().tww, 3);
    EXPECT_EQ(state().twh, 5);
    EXPECT_EQ(state().twx, 7);
    EXPECT_EQ(state().twy, 31);
}

TEST_F(DrawModeTest, DrawingAreaCorners) {
    // Both coordinates keep ten bits, so y may be 1023 although a corner at the bottom of VRAM is
    // 511; bits 20-23 are dropped.
    gp0({0xE3000000 | (511u << 10) | 1023, 0xE4000000 | 0xFFFFFF});
    EXPECT_EQ(state().ClipX0, 1023);
    EXPECT_EQ(state().ClipY0, 511);
    EXPECT_EQ(state().ClipX1, 0x3FF);
    EXPECT_EQ(state().ClipY1, 0x3FF);
}

TEST_F(DrawModeTest, DrawingOffsetIsSignedElevenBits) {
    struct Case {
        std::uint32_t bits;
        std::int32_t x, y;
    };
    // Each offset is two's complement: 0x7FF is -1, 0x400 is -1024 and 0x3FF is 1023. The extra
    // 0x400000 is bit 22, just above the y field, and must be ignored.
    for (const Case c : {Case{0x7FF, -1, 0}, Case{0x400u << 11, 0, -1024}, Case{0x3FF | (0x3FFu << 11), 1023, 1023},
                         Case{0x400 | (0x7FFu << 11) | 0x400000, -1024, -1}}) {
        gp0({0xE5000000 | c.bits});
        EXPECT_EQ(state().OffsX, c.x) << std::hex << c.bits;
        EXPECT_EQ(state().OffsY, c.y) << std::hex << c.bits;
    }
}

TEST_F(DrawModeTest, MaskBits) {
    struct Case {
        std::uint32_t bits, set, eval;
    };
    for (const Case c : {Case{0, 0, 0}, Case{1, 0x8000, 0}, Case{2, 0, 0x8000}, Case{3, 0x8000, 0x8000}}) {
        gp0({0xE6000000 | c.bits});
        EXPECT_EQ(state().MaskSetOR, c.set);
        EXPECT_EQ(state().MaskEvalAND, c.eval);
    }
}

TEST_F(DrawModeTest, ClearCacheInvalidatesBothCaches) {
    state().ClutCacheTag = 0x123;
    validateTexelCache();
    gp0({0x01000000});
    EXPECT_EQ(state().ClutCacheTag, kInvalidTag);
    EXPECT_FALSE(texelCacheValid());
}

using Gp1Test = GpuFixture;

TEST_F(Gp1Test, DisplayRegisters) {
    GpuState& s = state();
    gp1(0x03000000);
    EXPECT_EQ(s.DisplayOff, 0);
    gp1(0x05000000 | (0x1FFu << 10) | 0x3FF);
    // The lowest bit of x is dropped, so 0x3FF reads back as 0x3FE.
    EXPECT_EQ(s.DisplayFB_XStart, 0x3FEu);
    EXPECT_EQ(s.DisplayFB_YStart, 0x1FFu);
    gp1(0x06000000 | (0xABCu << 12) | 0x123);
    EXPECT_EQ(s.HorizStart, 0x123u);
    EXPECT_EQ(s.HorizEnd, 0xABCu);
    gp1(0x07000000 | (0x3FFu << 10) | 0x155);
    EXPECT_EQ(s.VertStart, 0x155u);
    EXPECT_EQ(s.VertEnd, 0x3FFu);
    gp1(0x08FFFFFF);
    EXPECT_EQ(s.DisplayMode, 0xFFu);
    gp1(0x11000000);  // above 0x10FFFFFF: ignored whole
    gp1(0x0A000000);
    EXPECT_EQ(s.DisplayMode, 0xFFu);
}

TEST_F(Gp1Test, InformationLatchesKeepTheUpperBitsOfThePreviousAnswer) {
    gp0({0xE2000000 | 0xFFFFF, 0xE3000000 | (3u << 10) | 2, 0xE4000000 | (5u << 10) | 4,
         0xE5000000 | (0x7FEu << 11) | 0x7FF});
    gp1(0x10000007);
    EXPECT_EQ(gpuRead(), 2u);
    gp1(0x10000002);  // keeps bits 20-31 of 2: none
    EXPECT_EQ(gpuRead(), 0xFFFFFu);
    // Plants a recognisable pattern in the upper bits, since the bits kept so far were zero and
    // would prove nothing.
    state().DataReadBufferEx = 0xABC00000;
    gp1(0x10000003);
    EXPECT_EQ(gpuRead(), 0xABC00000u | (3u << 10) | 2);
    gp1(0x10000004);
    EXPECT_EQ(gpuRead(), 0xABC00000u | (5u << 10) | 4);
    gp1(0x10000005);
    // The offset answer is 22 bits wide, so only the top ten bits of the old latch survive.
    EXPECT_EQ(gpuRead(), (0xABC00000u & 0xFFC00000u) | 0x7FF | (0x7FEu << 11));
    gp1(0x10000008);
    EXPECT_EQ(gpuRead(), 0u);
    gp1(0x10000001);  // changes nothing
    gp1(0x1000000F);
    EXPECT_EQ(gpuRead(), 0u);
}

TEST_F(Gp1Test, ResetRestoresDrawAndDisplayStateButKeepsVramAndLatch) {
    GpuState& s = state();
    pixel(3, 3) = 0x1234;
    gp1(0x10000007);
    // Has to precede the 0xE1 word below, or its texture-disable bit would be ignored and the
    // reset would have nothing to undo.
    gp1(0x09000001);
    gp0({0xE1000FFF, 0xE2012345, 0xE3012345, 0xE4012345, 0xE5012345, 0xE6000003, 0x1F000000});
    gp1(0x03000000);
    gp1(0x04000002);
    gp1(0x05012345);
    gp1(0x080000FF);
    s.ClutCacheTag = 4;
    s.TexCache[3].tag = 4;
    gp0({0x02000000});  // a queued word
    gp1(0x00000000);

    EXPECT_EQ(pixel(3, 3), 0x1234);
    EXPECT_EQ(s.DataReadBuffer, 2u);
    EXPECT_EQ(s.DataReadBufferEx, 0u);
    EXPECT_EQ(s.BlitterFIFO.in_count, 0u);
    EXPECT_EQ(s.ClutCacheTag, kInvalidTag);
    EXPECT_EQ(s.TexCache[3].tag, kInvalidTag);
    EXPECT_EQ(s.TexWindowAndX, -1);
    EXPECT_EQ(s.TexWindowOrX, 0);
    EXPECT_EQ(s.DisplayOff, 1);
    EXPECT_EQ(s.DisplayFB_XStart, 0u);
    EXPECT_EQ(s.HorizStart, 0x200u);
    EXPECT_EQ(s.VertEnd, 0x100u);
    EXPECT_EQ(s.TexDisableAllowChange, 0);
    EXPECT_EQ(s.TexDisable, 0);
    EXPECT_EQ(s.ClipX1, 0);
    EXPECT_EQ(s.OffsX, 0);
    EXPECT_EQ(s.MaskEvalAND, 0u);
    EXPECT_EQ(s.IRQPending, 0);
    EXPECT_EQ(s.SpriteFlip, 0u);
    // Bit 31 is masked out of the comparison. Bit 23 of the expected value is the display-off flag
    // checked above.
    EXPECT_EQ(gpuStat() & 0x7FFFFFFF, 0x14802000u);
}

TEST_F(Gp1Test, CommandBufferResetForgivesDebtOnly) {
    GpuState& s = state();
    s.DrawTimeAvail = -50;
    s.InCmd = kPhaseUpload;
    writePort(kGp1Address, 0x01000000);
    // A negative budget is raised to 0, but the second half shows that 50 left over is neither
    // lost nor topped up.
    EXPECT_EQ(s.DrawTimeAvail, 0);
    EXPECT_EQ(s.InCmd, kPhaseNone);
    s.DrawTimeAvail = 50;
    writePort(kGp1Address, 0x01000000);
    EXPECT_EQ(s.DrawTimeAvail, 50);
}

TEST_F(Gp1Test, PortAddressesPickTheByteLane) {
    writePort(kGp1Address + 0, 0x03000000);
    EXPECT_EQ(state().DisplayOff, 0);
    EXPECT_EQ(readPort(kGpuStatOffset) >> 23 & 1, 0u);
    // Reading two bytes further on gives the same status shifted down by 16.
    EXPECT_EQ(readPort(kGpuStatOffset + 2), readPort(kGpuStatOffset) >> 16);
}

}  // namespace
}  // namespace psx::gpu::test
