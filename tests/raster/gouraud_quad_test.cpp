// Gouraud quads, GP0 0x38-0x3F, as two calls of one handler: the carry-over between them with
// each vertex's own colour, the size rule and killQuadPart per half, the charges of each call,
// the v correction of each half, and a pending second half across a state save and load.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/raster/gouraud_fixture.hpp"
#include "tests/raster/quad_fixture.hpp"

namespace psx::gpu::testing {
namespace {

constexpr TriangleKind kUntextured = gouraud(untexturedTriangle(Blend::Opaque, false));
constexpr TriangleKind kTextured4 =
    gouraud(texturedTriangle(TexelColour::Modulated, TextureDepth::Bits4, Blend::Opaque, false));
constexpr TriangleKind kTextured15 =
    gouraud(texturedTriangle(TexelColour::Raw, TextureDepth::Bits15, Blend::Subtract, true));

// The fourth colour word's top byte is ignored like those of words 2 and 4.
constexpr std::array<std::uint32_t, 4> kColours = {0x112233, 0x445566, 0x778899, 0xEEAABBCC};

class GouraudQuad : public QuadFixture {
protected:
    std::vector<std::uint32_t> quadWords(std::uint32_t opcode, const QuadCorners& corners, std::uint16_t clut,
                                         std::uint32_t texturePage) const override {
        return gouraudWords(opcode, corners, kColours, clut, texturePage);
    }
    std::size_t firstCallLength(std::uint32_t opcode) const override { return firstCallWords(opcode); }
    std::uint32_t colourOf(int i) const override { return kColours[i]; }
};

TEST_F(GouraudQuad, FirstCallLeavesTheCarryOverAndTheSecondDrawsVertices123) {
    const CarryCase cases[] = {
        {0x38, kRecordingHandler<true, kUntextured>, 0},
        {0x3C, kRecordingHandler<true, kTextured4>, std::uint32_t{kCarriedClut} << 4},
        {0x3F, kRecordingHandler<true, kTextured15>, std::uint32_t{kCarriedClut} << 4},  // 15-bit too
    };
    checkCarryOver(cases, /*keepsCarriedW=*/true);
}

TEST_F(GouraudQuad, SizeRuleAndKillQuadPartPerHalf) {
    constexpr std::array<Corner, 4> kFirstTooTall = {{{0, 0}, {10, 300}, {0, 512}, {10, 520}}};
    constexpr std::array<Corner, 4> kSecondTooWide = {{{0, 0}, {-550, 5}, {0, 10}, {474, 10}}};
    constexpr std::array<Corner, 4> kBothFine = {{{0, 0}, {5, 5}, {0, 511}, {1023, 10}}};  // 0 and 3 unchecked
    const CommandHandler handler = kRecordingHandler<true, kUntextured>;
    checkKillQuadPartPerHalf(handler, 0x38, kGouraudCost + kGouraudSecondHalfCost, kFirstTooTall, kSecondTooWide,
                             kBothFine);
    // killQuadPart 2 from an earlier quad, then a refused first half: 3, cleared by the second.
    s.killQuadPart = 2;
    const std::vector<std::uint32_t> words = gouraudWords(0x38, kFirstTooTall, kColours);
    handler(s, words.data());
    EXPECT_EQ(s.killQuadPart, 3u);
    handler(s, words.data() + 6);
    EXPECT_EQ(s.killQuadPart, 0u);
}

// Through the port, on quads without area, so that only the commands' charges show.
TEST_F(GouraudQuad, ChargesOfEachCallWithTheClutPaidByTheFirst) {
    constexpr std::array<Corner, 4> kColumn = {{{5, 5}, {5, 9}, {5, 20}, {5, 30}}};
    constexpr std::array<Corner, 4> kFirstTooTall = {{{5, 0}, {5, 9}, {5, 512}, {5, 30}}};
    const ChargeCase cases[] = {
        {0x38, 2, &kColumn, kGouraudCost, kGouraudSecondHalfCost},
        {0x3B, 0, &kFirstTooTall, kGouraudCost, kGouraudSecondHalfCost},
        {0x3C, 0, &kColumn, kGouraudTexturedCost + kClut4Cost, kGouraudTexturedSecondHalfCost},
        {0x3D, 0, &kFirstTooTall, kGouraudTexturedCost + kClut4Cost, kGouraudTexturedSecondHalfCost},
        {0x3E, 1, &kColumn, kGouraudTexturedCost + kClut8Cost, kGouraudTexturedSecondHalfCost},
        {0x3F, 1, &kFirstTooTall, kGouraudTexturedCost + kClut8Cost, kGouraudTexturedSecondHalfCost},
        {0x3F, 2, &kColumn, kGouraudTexturedCost, kGouraudTexturedSecondHalfCost},
    };
    checkCharges(cases, 3);
}

TEST_F(GouraudQuad, EachHalfIsCorrectedFromTheDecodedVertices) {
    const VCorrectionCase cases[] = {
        // One row tall, v falling downward: vertex 2 reaches the first setup with 9 but is
        // carried with 5; the second half corrects its vertices 2 and 3 afresh.
        {{{{0, 0, 0, 10}, {8, 0, 8, 10}, {0, 1, 0, 5}, {8, 1, 8, 5}}}, {10, 10, 9}, {10, 9, 9}, {10, 10, 5}},
        // v rising downward: nothing changes.
        {{{{0, 0, 0, 10}, {8, 0, 8, 10}, {0, 1, 0, 12}, {8, 1, 8, 12}}}, {10, 10, 12}, {10, 12, 12}, {10, 10, 12}},
        // Vertex 0 on the lower row: it is carried as corrected, vertices 1 and 2 as decoded.
        {{{{0, 1, 0, 8}, {0, 0, 0, 10}, {10, 0, 10, 10}, {10, 1, 10, 8}}}, {9, 10, 10}, {10, 10, 9}, {9, 10, 10}},
    };
    checkVCorrection(kRecordingHandler<true, kTextured15>, 0x3F, cases);
}

TEST_F(GouraudQuad, PendingSecondHalfSurvivesSaveAndLoad) {
    fillVramRandomly(4);
    // Uneven gradients, so that any change to a carried vertex shows in the pixels.
    constexpr std::array<Corner, 4> kQuad = {
        {{13, 17, 5, 9}, {91, 29, 200, 14}, {22, 83, 31, 177}, {88, 95, 240, 250}}};
    const PendingCase cases[] = {{0x38, 0, 2}, {0x3A, 2, 2}, {0x3C, 0, 2}, {0x3E, 1, 0}, {0x3F, 3, 1}, {0x3F, 2, 0}};
    checkPendingSecondHalfSurvivesSaveAndLoad(kQuad, cases);
}

}  // namespace
}  // namespace psx::gpu::testing
