#pragma once
// Which rasterizer instance each polygon command reaches, seen from outside, for the flat rows
// 0x20-0x2F and the Gouraud rows 0x30-0x3F alike: commands sent through the GP0 port over random
// VRAM, texture and CLUT against the same triangles drawn straight through an instance, or
// against other commands that must draw the same.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/raster/gouraud_fixture.hpp"
#include "tests/raster/polygon_fixture.hpp"

namespace psx::gpu::testing {

// What tells one family of polygon commands from the other.
struct PolygonFamily {
    std::uint32_t firstOpcode;
    bool shaded;  // each vertex has its own colour word; else all take word 0's
    std::int32_t cost, texturedCost, secondHalfCost, texturedSecondHalfCost;
};
inline constexpr PolygonFamily kFlatFamily{0x20, false, kUntexturedCost, kTexturedCost, kUntexturedSecondHalfCost,
                                           kTexturedSecondHalfCost};
inline constexpr PolygonFamily kGouraudFamily{0x30, true, kGouraudCost, kGouraudTexturedCost, kGouraudSecondHalfCost,
                                              kGouraudTexturedSecondHalfCost};

// The pixels and charges of commands sent after a given draw mode.
struct Outcome {
    VramImage vram;
    std::int32_t spent;
};

class DispatchFixture : public PolygonFixture {
protected:
    explicit DispatchFixture(const PolygonFamily& family) : family(family) {}

    // A quad's corners; the first three are also the triangle. Rows 300-350, columns 300-350,
    // away from the texture page at (0, 0) and the CLUT on row 480. A flat command takes the
    // first colour, r 200, g 90, b 42.
    static constexpr std::array<Corner, 4> kCorners = {
        {{300, 300, 3, 7}, {350, 308, 250, 30}, {304, 345, 20, 240}, {348, 350, 200, 220}}};
    static constexpr std::array<std::uint32_t, 4> kColours = {0x2A5AC8, 0xF01008, 0x10E040, 0x808080};
    static constexpr std::uint16_t kClut = clutAt(32, 480);

    void SetUp() override {
        PolygonFixture::SetUp();
        fillVramRandomly(family.shaded ? 8 : 7);
        background = vram();
    }

    std::vector<std::uint32_t> words(std::uint32_t opcode, std::span<const Corner> corners,
                                     std::span<const std::uint32_t> colours, std::uint32_t texturePage = 0) const {
        return family.shaded ? gouraudWords(opcode, corners, colours, kClut, texturePage)
                             : polygonWords(opcode, colours[0], corners, kClut, texturePage);
    }
    // The command of opcode on kCorners, three or four of them.
    std::vector<std::uint32_t> words(std::uint32_t opcode, std::uint32_t texturePage = 0) const {
        return words(opcode, std::span(kCorners).first(isQuadOpcode(opcode) ? 4 : 3), kColours, texturePage);
    }
    std::int32_t handlerCost(bool textured, bool quad, std::uint32_t texMode) const {
        std::int32_t cost = textured ? family.texturedCost : family.cost;
        if (quad) cost += textured ? family.texturedSecondHalfCost : family.secondHalfCost;
        if (textured && texMode == 0) cost += kClut4Cost;
        if (textured && texMode == 1) cost += kClut8Cost;
        return cost;
    }
    // Each run starts from the same VRAM, caches and budget.
    Outcome outcomeOf(const std::vector<std::vector<std::uint32_t>>& commands, std::uint32_t mode) {
        restoreVram(background);
        gp0({kClearCache, mode, maskBits(false, false)});
        resetBudget();
        for (const auto& command : commands) send(command);
        return {vram(), spent()};
    }

    void checkEveryCellReachesTheInstanceOfItsParameters() {
        for (const PolygonRow& row : kPolygonRows) {
            const std::uint32_t opcode = family.firstOpcode | row.offset;
            const bool textured = row.texture != PolygonTexture::None;
            for (std::uint32_t abr = 0; abr < 4; ++abr) {
                for (const bool maskTest : {false, true}) {
                    for (std::uint32_t texMode = 0; texMode < 4; ++texMode) {
                        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << opcode << " abr " << abr
                                                          << " mask test " << maskTest << " TexMode " << texMode);
                        // An untextured command takes abr and TexMode as they stand, a textured
                        // one from its own page; the one set here is then overridden.
                        restoreVram(background);
                        gp0({kClearCache,
                             drawMode(textured ? 3 - abr : abr, textured ? (texMode + 1) % 4 : texMode),
                             maskBits(false, maskTest)});
                        resetBudget();
                        send(words(opcode, page(abr, texMode)));
                        const std::int32_t commandSpent = spent();
                        const VramImage drawn = vram();
                        ASSERT_EQ(s.InCmd, kPhaseNone);

                        restoreVram(background);
                        invalidateTextureCache(s);  // as it was when the command began to draw
                        resetBudget();
                        const TriangleKind flat = expectedFlatKind(row, abr, maskTest, texMode);
                        const TriangleKind kind = family.shaded ? gouraud(flat) : flat;
                        drawDirect(kind, kCorners[0], kCorners[1], kCorners[2], vertexColours(0));
                        if (row.quad) drawDirect(kind, kCorners[1], kCorners[2], kCorners[3], vertexColours(1));

                        EXPECT_TRUE(sameVram(drawn, vram()));
                        EXPECT_EQ(commandSpent, kRunnerCost + handlerCost(textured, row.quad, texMode) + spent());
                    }
                }
            }
        }
    }

    void checkBitZeroOfUntexturedOpcodesChangesNothing() {
        const std::uint32_t pairs[][2] = {{0x1, 0x0}, {0x3, 0x2}, {0x9, 0x8}, {0xB, 0xA}};
        for (const auto& [oddOffset, evenOffset] : pairs) {
            const std::uint32_t odd = family.firstOpcode | oddOffset;
            const std::uint32_t even = family.firstOpcode | evenOffset;
            for (std::uint32_t abr = 0; abr < 4; ++abr) {
                for (std::uint32_t texMode = 0; texMode < 4; ++texMode) {
                    SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << odd << " abr " << abr
                                                      << " TexMode " << texMode);
                    const Outcome a = outcomeOf({words(odd)}, drawMode(abr, texMode));
                    const Outcome b = outcomeOf({words(even)}, drawMode(abr, texMode));
                    EXPECT_TRUE(sameVram(a.vram, b.vram));
                    EXPECT_EQ(a.spent, b.spent);
                    EXPECT_FALSE(sameVram(a.vram, background));
                }
            }
        }
    }

    void checkTexMode3DrawsAs15Bit() {
        for (const std::uint32_t offset : {0x4u, 0x5u, 0x6u, 0x7u, 0xCu, 0xDu, 0xEu, 0xFu}) {
            const std::uint32_t opcode = family.firstOpcode | offset;
            for (std::uint32_t abr = 0; abr < 4; ++abr) {
                SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << opcode << " abr " << abr);
                const Outcome three = outcomeOf({words(opcode, page(abr, 3))}, 0);
                const Outcome two = outcomeOf({words(opcode, page(abr, 2))}, 0);
                EXPECT_TRUE(sameVram(three.vram, two.vram));
                EXPECT_EQ(three.spent, two.spent);
            }
        }
    }

    // Each quad against its two triangles as commands of their own, with page and mode of abr.
    void checkQuadDrawsItsTwoTriangles(std::span<const std::uint32_t> quads, std::uint32_t abr) {
        for (const std::uint32_t quad : quads) {
            for (std::uint32_t texMode = 0; texMode < 3; ++texMode) {
                SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << quad << " TexMode " << texMode);
                const std::uint32_t triangle = quad & ~0x08u;
                const std::array<Corner, 3> second = {kCorners[1], kCorners[2], kCorners[3]};
                const Outcome whole = outcomeOf({words(quad, page(abr, texMode))}, drawMode(abr, texMode));
                const Outcome halves = outcomeOf({words(triangle, page(abr, texMode)),
                                                  words(triangle, second, vertexColours(1), page(abr, texMode))},
                                                 drawMode(abr, texMode));
                EXPECT_TRUE(sameVram(whole.vram, halves.vram));
                // One runner charge and a second half 36 cheaper than a whole triangle.
                EXPECT_EQ(whole.spent, halves.spent - kRunnerCost - (family.cost - family.secondHalfCost));
            }
        }
    }

    // The colours of the triangle of kCorners from first on, as the records of a command carry them.
    std::array<std::uint32_t, 3> vertexColours(int first) const {
        if (!family.shaded) return {kColours[0], kColours[0], kColours[0]};
        return {kColours[first], kColours[first + 1], kColours[first + 2]};
    }

    const PolygonFamily& family;
    VramImage background;
};

}  // namespace psx::gpu::testing
