// Which rasterizer instance each cell of the flat polygon rows reaches, seen from outside:
// a command sent through the GP0 port against the same triangles drawn straight through the
// instance its parameters name. VRAM, texture and CLUT are random, so any other instance (a
// different blend, mask test, depth or texel colour) draws other pixels.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "tests/raster/dispatch_fixture.hpp"

namespace psx::gpu::testing {
namespace {

class PolygonDispatch : public DispatchFixture {
protected:
    PolygonDispatch() : DispatchFixture(kFlatFamily) {}
};
using PolygonEquivalence = PolygonDispatch;

TEST_F(PolygonDispatch, EveryCellReachesTheInstanceOfItsParameters) {
    checkEveryCellReachesTheInstanceOfItsParameters();
}

TEST_F(PolygonEquivalence, BitZeroOfUntexturedOpcodesChangesNothing) {
    checkBitZeroOfUntexturedOpcodesChangesNothing();
}

TEST_F(PolygonEquivalence, TexMode3DrawsAs15Bit) {
    checkTexMode3DrawsAs15Bit();
}

TEST_F(PolygonEquivalence, QuadDrawsItsTwoTriangles) {
    const std::uint32_t quads[] = {0x28, 0x2A, 0x2C, 0x2D, 0x2E, 0x2F};
    checkQuadDrawsItsTwoTriangles(quads, 1);
}

// Worked by hand from the rules, independent of any instance: a flat textured semi-transparent
// triangle in subtract mode (page abr 2) samples one 15-bit texel everywhere. Modulation takes
// each channel to min(31, (t * c) >> 7); a texel with bit 15 is then subtracted from the
// destination per channel, clamped at 0, and keeps bit 15; one without is written as it is.
TEST_F(PolygonEquivalence, WorkedSubtractModePixels) {
    constexpr std::array<Corner, 3> kTriangle = {{{300, 300, 5, 5}, {350, 308, 5, 5}, {304, 345, 5, 5}}};
    constexpr std::uint32_t kColour = 0x80C040;  // r 64, g 192, b 128
    struct Case {
        std::uint16_t texel, destination, result;
    };
    const Case cases[] = {
        // (16, 31, 6) modulated: (8, 31 for 46, 6); (20, 10, 31) minus it: (12, 0, 25).
        {static_cast<std::uint16_t>(0x8000 | pixel15(16, 31, 6)), pixel15(20, 10, 31),
         static_cast<std::uint16_t>(0x8000 | pixel15(12, 0, 25))},
        {pixel15(16, 31, 6), pixel15(20, 10, 31), pixel15(8, 31, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "texel 0x" << c.texel);
        setPixel(5, 5, c.texel);
        setPixel(310, 305, c.destination);
        const std::uint16_t outside = pixel(299, 300);
        gp0({kClearCache, drawMode(0, 2), maskBits(false, false)});
        send(polygonWords(0x26, kColour, kTriangle, 0, page(2, 2)));
        EXPECT_EQ(pixel(310, 305), c.result);
        EXPECT_EQ(pixel(299, 300), outside);
    }
}

}  // namespace
}  // namespace psx::gpu::testing
