// Which rasterizer instance each cell of the Gouraud polygon rows 0x30-0x3F reaches, seen from
// outside: a command sent through the GP0 port against the same triangles drawn straight
// through the Gouraud instance its parameters name. VRAM, texture and CLUT are random and the
// vertex colours differ, so any other instance (flat, another blend, mask test, depth or texel
// colour) draws other pixels.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tests/raster/dispatch_fixture.hpp"

namespace psx::gpu::testing {
namespace {

class GouraudDispatch : public DispatchFixture {
protected:
    GouraudDispatch() : DispatchFixture(kGouraudFamily) {}
};
using GouraudEquivalence = GouraudDispatch;

TEST_F(GouraudDispatch, EveryCellReachesTheInstanceOfItsParameters) {
    checkEveryCellReachesTheInstanceOfItsParameters();
}

TEST_F(GouraudEquivalence, BitZeroOfUntexturedOpcodesChangesNothing) {
    checkBitZeroOfUntexturedOpcodesChangesNothing();
}

TEST_F(GouraudEquivalence, TexMode3DrawsAs15Bit) {
    checkTexMode3DrawsAs15Bit();
}

TEST_F(GouraudEquivalence, QuadDrawsItsTwoTriangles) {
    const std::uint32_t quads[] = {0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    checkQuadDrawsItsTwoTriangles(quads, 2);
}

// A textured command's own page stays in the state: the untextured commands after it blend
// with its mode.
TEST_F(GouraudEquivalence, TexturedPageSetsTheModeOfTheNextUntexturedCommand) {
    struct Case {
        std::uint32_t textured, untextured;
    };
    const Case cases[] = {{0x36, 0x32}, {0x3C, 0x3A}, {0x35, 0x3B}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.textured << " then 0x" << c.untextured);
        const Outcome afterPage = outcomeOf({words(c.textured, page(3, 1)), words(c.untextured)}, drawMode(0, 2));
        const Outcome afterMode = outcomeOf({words(c.textured, page(3, 1)), words(c.untextured)}, drawMode(3, 1));
        EXPECT_TRUE(sameVram(afterPage.vram, afterMode.vram));
        const Outcome otherMode = outcomeOf({words(c.textured, page(1, 1)), words(c.untextured)}, drawMode(3, 1));
        EXPECT_FALSE(sameVram(afterPage.vram, otherMode.vram));
    }
}

// Worked by hand from the rules, independent of any instance: a Gouraud triangle (300, 300)
// red 0, (307, 300) red 255, (300, 307) red 0, with green 64 and blue 200 throughout, has
// D = 49 and dr_dx = trunc(255 * 7 * 4096 / 49) * 4096; red at (303, 300) is the integer part
// of one half plus three steps, 109. One 15-bit texel (31, 20, 10) modulated by (109, 64, 200),
// each channel min(31, (t * c) >> 7): (26, 10, 15).
TEST_F(GouraudEquivalence, WorkedModulatedPixel) {
    constexpr std::array<Corner, 3> kTriangle = {{{300, 300, 5, 5}, {307, 300, 5, 5}, {300, 307, 5, 5}}};
    constexpr std::array<std::uint32_t, 3> kVertexColours = {0xC84000, 0xC840FF, 0xC84000};
    setPixel(5, 5, pixel15(31, 20, 10));
    gp0({kClearCache, drawMode(0, 2), maskBits(false, false)});
    send(gouraudWords(0x34, kTriangle, kVertexColours, 0, page(0, 2)));
    EXPECT_EQ(pixel(303, 300), pixel15(26, 10, 15));
    // Red 0 at the left edge: a non-zero texel modulated to black is still written.
    EXPECT_EQ(pixel(300, 300), pixel15(0, 10, 15));
}

}  // namespace
}  // namespace psx::gpu::testing
