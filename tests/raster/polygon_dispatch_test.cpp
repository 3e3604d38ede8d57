// Which rasterizer instance each cell of the flat polygon rows reaches, seen from outside:
// a command sent through the GP0 port against the same triangles drawn straight through the
// instance its parameters name. VRAM, texture and CLUT are random, so any other instance (a
// different blend, mask test, depth or texel colour) draws other pixels.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace psx::gpu::testing
