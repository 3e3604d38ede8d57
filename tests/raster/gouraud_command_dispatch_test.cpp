// Which rasterizer instance each cell of the Gouraud polygon rows 0x30-0x3F reaches, seen from
// outside: a command sent through the GP0 port against the same triangles drawn straight
// through the Gouraud instance its parameters name. VRAM, texture and CLUT are random and the
// vertex colours differ, so any other instance (flat, another blend, mask test, depth or texel
// colour) draws other pixels.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/raster/gouraud_fixture.hpp"

namespace psx::gpu::testing {
namespace {

// A quad's corners; the first three are also the triangle. Rows 300-350, columns 300-350, away
// from the texture page at (0, 0) and the CLUT on row 480.
constexpr std::array<Corner, 4> kCorners = {{{300, 300, 3, 7}, {350, 308, 250, 30}, {304, 345, 20, 240},
                                             {348, 350, 200, 220}}};
constexpr std::array<std::uint32_t, 4> kColours = {0x2A5AC8, 0xF01008, 0x10E040, 0x808080};
constexpr std::uint16_t kClut = clutAt(32, 480);

std::int32_t handlerCost(bool textured, bool quad, std::uint32_t texMode) {
    std::int32_t cost = textured ? kGouraudTexturedCost : kGouraudCost;
    if (quad) cost += textured ? kGouraudTexturedSecondHalfCost : kGouraudSecondHalfCost;
    if (textured && texMode == 0) cost += kClut4Cost;
    if (textured && texMode == 1) cost += kClut8Cost;
    return cost;
}

using GouraudDispatch = GouraudFixture;

TEST_F(GouraudDispatch, EveryCellReachesTheInstanceOfItsParameters) {
    fillVramRandomly(30);
    const VramImage background = vram();
    for (const PolygonRow& row : kPolygonRows) {
        const std::uint32_t opcode = 0x30 | row.offset;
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
                    sendGouraud(opcode, corners, kColours, kClut, page(abr, texMode));
                    const std::int32_t commandSpent = spent();
                    const VramImage drawn = vram();
                    ASSERT_EQ(s.InCmd, kPhaseNone);

                    restoreVram(background);
                    invalidateTextureCache(s);  // as it was when the command began to draw
                    resetBudget();
                    const TriangleKind kind = gouraud(expectedFlatKind(row, abr, maskTest, texMode));
                    drawDirect(kind, kCorners[0], kCorners[1], kCorners[2], {kColours[0], kColours[1], kColours[2]});
                    if (row.quad)
                        drawDirect(kind, kCorners[1], kCorners[2], kCorners[3],
                                   {kColours[1], kColours[2], kColours[3]});

                    EXPECT_TRUE(sameVram(drawn, vram()));
                    EXPECT_EQ(commandSpent, kRunnerCost + handlerCost(textured, row.quad, texMode) + spent());
                }
            }
        }
    }
}

// The pixels and charges of commands sent after a given draw mode.
struct Outcome {
    VramImage vram;
    std::int32_t spent;
};

class GouraudEquivalence : public GouraudFixture {
protected:
    void SetUp() override {
        GouraudFixture::SetUp();
        fillVramRandomly(8);
        background = vram();
    }
    // Each run starts from the same VRAM, caches and budget.
    Outcome outcomeOf(const std::vector<std::vector<std::uint32_t>>& commands, std::uint32_t mode) {
        restoreVram(background);
        gp0({kClearCache, mode, maskBits(false, false)});
        resetBudget();
        for (const auto& words : commands) send(words);
        return {vram(), spent()};
    }
    static std::vector<std::uint32_t> words(std::uint32_t opcode, std::uint32_t texturePage = 0) {
        const std::size_t n = isQuadOpcode(opcode) ? 4 : 3;
        return gouraudWords(opcode, std::span(kCorners).first(n), kColours, kClut, texturePage);
    }
    VramImage background;
};

TEST_F(GouraudEquivalence, BitZeroOfUntexturedOpcodesChangesNothing) {
    const std::uint32_t pairs[][2] = {{0x31, 0x30}, {0x33, 0x32}, {0x39, 0x38}, {0x3B, 0x3A}};
    for (const auto& [odd, even] : pairs) {
        for (std::uint32_t abr = 0; abr < 4; ++abr) {
            for (std::uint32_t texMode = 0; texMode < 4; ++texMode) {
                SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << odd << " abr " << abr << " TexMode "
                                                  << texMode);
                const Outcome a = outcomeOf({words(odd)}, drawMode(abr, texMode));
                const Outcome b = outcomeOf({words(even)}, drawMode(abr, texMode));
                EXPECT_TRUE(sameVram(a.vram, b.vram));
                EXPECT_EQ(a.spent, b.spent);
                EXPECT_FALSE(sameVram(a.vram, background));
            }
        }
    }
}

TEST_F(GouraudEquivalence, TexMode3DrawsAs15Bit) {
    for (const std::uint32_t opcode : {0x34u, 0x35u, 0x36u, 0x37u, 0x3Cu, 0x3Du, 0x3Eu, 0x3Fu}) {
        for (std::uint32_t abr = 0; abr < 4; ++abr) {
            SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << opcode << " abr " << abr);
            const Outcome three = outcomeOf({words(opcode, page(abr, 3))}, 0);
            const Outcome two = outcomeOf({words(opcode, page(abr, 2))}, 0);
            EXPECT_TRUE(sameVram(three.vram, two.vram));
            EXPECT_EQ(three.spent, two.spent);
        }
    }
}

TEST_F(GouraudEquivalence, QuadDrawsItsTwoTriangles) {
    for (std::uint32_t quad = 0x38; quad <= 0x3F; ++quad) {
        for (std::uint32_t texMode = 0; texMode < 3; ++texMode) {
            SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << quad << " TexMode " << texMode);
            const std::uint32_t abr = 2;
            const std::uint32_t triangle = quad & ~0x08u;
            const std::array<Corner, 3> second = {kCorners[1], kCorners[2], kCorners[3]};
            const std::array<std::uint32_t, 3> secondColours = {kColours[1], kColours[2], kColours[3]};
            const Outcome whole = outcomeOf({words(quad, page(abr, texMode))}, drawMode(abr, texMode));
            const Outcome halves =
                outcomeOf({words(triangle, page(abr, texMode)),
                           gouraudWords(triangle, second, secondColours, kClut, page(abr, texMode))},
                          drawMode(abr, texMode));
            EXPECT_TRUE(sameVram(whole.vram, halves.vram));
            // One runner charge and a second half 36 cheaper than a whole triangle.
            EXPECT_EQ(whole.spent, halves.spent - kRunnerCost - (kGouraudCost - kGouraudSecondHalfCost));
        }
    }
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

}  // namespace
}  // namespace psx::gpu::testing
