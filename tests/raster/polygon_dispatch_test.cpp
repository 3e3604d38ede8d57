// Which rasterizer instance each cell of the flat polygon rows reaches, seen from outside:
// a command sent through the GP0 port against the same triangles drawn straight through the
// instance its parameters name. VRAM, texture and CLUT are random, so any other instance (a
// different blend, mask test, depth or texel colour) draws other pixels.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tests/raster/polygon_fixture.hpp"

namespace psx::gpu::testing {
namespace {

// A quad's corners; the first three are also the triangle. Rows 300-350, columns 300-350, away
// from the texture page at (0, 0) and the CLUT on row 480.
constexpr std::array<Corner, 4> kCorners = {{{300, 300, 3, 7}, {350, 308, 250, 30}, {304, 345, 20, 240},
                                             {348, 350, 200, 220}}};
constexpr std::uint32_t kColour = 0x2A5AC8;  // r 200, g 90, b 42
constexpr std::uint16_t kClut = clutAt(32, 480);

using PolygonDispatch = PolygonFixture;

TEST_F(PolygonDispatch, EveryCellReachesTheInstanceOfItsParameters) {
    fillVramRandomly(20);
    const VramImage background = vram();
    for (const PolygonRow& row : kPolygonRows) {
        const std::uint32_t opcode = 0x20 | row.offset;
        const bool textured = row.texture != PolygonTexture::None;
        const std::span<const Corner> corners(kCorners.data(), row.quad ? 4 : 3);
        for (std::uint32_t abr = 0; abr < 4; ++abr) {
            for (const bool maskTest : {false, true}) {
                for (std::uint32_t texMode = 0; texMode < 4; ++texMode) {
                    SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << opcode << " abr " << abr
                                                    << " mask test " << maskTest << " TexMode " << texMode);
                    // An untextured command takes abr and TexMode as they stand, a textured one
                    // from its own page; the one set here is then overridden.
                    restoreVram(background);
                    gp0({kClearCache, drawMode(textured ? 3 - abr : abr, textured ? (texMode + 1) % 4 : texMode),
                         maskBits(false, maskTest)});
                    resetBudget();
                    sendPolygon(opcode, kColour, corners, kClut, page(abr, texMode));
                    const std::int32_t commandSpent = spent();
                    const VramImage drawn = vram();
                    ASSERT_EQ(s.InCmd, kPhaseNone);

                    restoreVram(background);
                    invalidateTextureCache(s);  // as it was when the command began to draw
                    resetBudget();
                    const TriangleKind kind = expectedFlatKind(row, abr, maskTest, texMode);
                    drawDirect(kind, kCorners[0], kCorners[1], kCorners[2], kColour);
                    if (row.quad) drawDirect(kind, kCorners[1], kCorners[2], kCorners[3], kColour);

                    EXPECT_TRUE(sameVram(drawn, vram()));
                    std::int32_t handlerCost = textured ? kTexturedCost : kUntexturedCost;
                    if (row.quad) handlerCost += textured ? kTexturedSecondHalfCost : kUntexturedSecondHalfCost;
                    if (textured && texMode == 0) handlerCost += kClut4Cost;
                    if (textured && texMode == 1) handlerCost += kClut8Cost;
                    EXPECT_EQ(commandSpent, kRunnerCost + handlerCost + spent());
                }
            }
        }
    }
}

// The pixels and charges of one command sent after a given draw mode.
struct Outcome {
    VramImage vram;
    std::int32_t spent;
};

class PolygonEquivalence : public PolygonFixture {
protected:
    void SetUp() override {
        PolygonFixture::SetUp();
        fillVramRandomly(7);
        background = vram();
    }
    // Each command starts from the same VRAM, caches and budget.
    Outcome outcomeOf(const std::vector<std::vector<std::uint32_t>>& commands, std::uint32_t mode) {
        restoreVram(background);
        gp0({kClearCache, mode, maskBits(false, false)});
        resetBudget();
        for (const auto& words : commands) send(words);
        return {vram(), spent()};
    }
    VramImage background;
};

TEST_F(PolygonEquivalence, BitZeroOfUntexturedOpcodesChangesNothing) {
    const std::uint32_t pairs[][2] = {{0x21, 0x20}, {0x23, 0x22}, {0x29, 0x28}, {0x2B, 0x2A}};
    for (const auto& [odd, even] : pairs) {
        for (std::uint32_t abr = 0; abr < 4; ++abr) {
            SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << odd << " abr " << abr);
            const std::span<const Corner> corners(kCorners.data(), (odd & 0x08) != 0 ? 4 : 3);
            const Outcome a = outcomeOf({polygonWords(odd, kColour, corners)}, drawMode(abr, 2));
            const Outcome b = outcomeOf({polygonWords(even, kColour, corners)}, drawMode(abr, 2));
            EXPECT_TRUE(sameVram(a.vram, b.vram));
            EXPECT_EQ(a.spent, b.spent);
            EXPECT_FALSE(sameVram(a.vram, background));
        }
    }
}

TEST_F(PolygonEquivalence, TexMode3DrawsAs15Bit) {
    for (const std::uint32_t opcode : {0x24u, 0x25u, 0x26u, 0x27u, 0x2Cu, 0x2Du, 0x2Eu, 0x2Fu}) {
        for (std::uint32_t abr = 0; abr < 4; ++abr) {
            SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << opcode << " abr " << abr);
            const std::span<const Corner> corners(kCorners.data(), (opcode & 0x08) != 0 ? 4 : 3);
            const Outcome three = outcomeOf({polygonWords(opcode, kColour, corners, kClut, page(abr, 3))}, 0);
            const Outcome two = outcomeOf({polygonWords(opcode, kColour, corners, kClut, page(abr, 2))}, 0);
            EXPECT_TRUE(sameVram(three.vram, two.vram));
            EXPECT_EQ(three.spent, two.spent);
        }
    }
}

TEST_F(PolygonEquivalence, QuadDrawsItsTwoTriangles) {
    const std::uint32_t quads[] = {0x28, 0x2A, 0x2C, 0x2D, 0x2E, 0x2F};
    for (const std::uint32_t quad : quads) {
        for (std::uint32_t texMode = 0; texMode < 3; ++texMode) {
            SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << quad << " TexMode " << texMode);
            const std::uint32_t abr = 1;
            const std::uint32_t triangle = quad & ~0x08u;
            const std::array<Corner, 3> second = {kCorners[1], kCorners[2], kCorners[3]};
            const Outcome whole = outcomeOf({polygonWords(quad, kColour, kCorners, kClut, page(abr, texMode))},
                                            drawMode(abr, texMode));
            const Outcome halves =
                outcomeOf({polygonWords(triangle, kColour, std::span(kCorners).first(3), kClut, page(abr, texMode)),
                           polygonWords(triangle, kColour, second, kClut, page(abr, texMode))},
                          drawMode(abr, texMode));
            EXPECT_TRUE(sameVram(whole.vram, halves.vram));
            // One runner charge and a second half 36 cheaper than a whole triangle.
            EXPECT_EQ(whole.spent, halves.spent - kRunnerCost - (kUntexturedCost - kUntexturedSecondHalfCost));
        }
    }
}

}  // namespace
}  // namespace psx::gpu::testing
