// Flat quads as two calls of one handler: the carry-over between them, the size rule and
// killQuadPart per half, the charges of each call, and a pending second half across a reset,
// a state save and load, and a corrupt loaded carry-over.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/gpu_ports.hpp"
#include "tests/raster/quad_fixture.hpp"

namespace psx::gpu::testing {
namespace {

constexpr TriangleKind kUntextured = untexturedTriangle(Blend::Opaque, false);
constexpr TriangleKind kTextured4 = texturedTriangle(TexelColour::Modulated, TextureDepth::Bits4, Blend::Opaque, false);
constexpr TriangleKind kTextured15 =
    texturedTriangle(TexelColour::Raw, TextureDepth::Bits15, Blend::AddQuarter, false);

constexpr std::uint32_t kColour = 0x112233;
// GP0 0xE1's page bits for the page at column 512, row 256, clear of the drawn corners.
constexpr std::uint32_t kPage512Row256 = 8 | 16;

class PolygonQuad : public QuadFixture {
protected:
    std::vector<std::uint32_t> quadWords(std::uint32_t opcode, const QuadCorners& corners, std::uint16_t clut,
                                         std::uint32_t texturePage) const override {
        return polygonWords(opcode, kColour, corners, clut, texturePage);
    }
    std::size_t firstCallLength(std::uint32_t opcode) const override { return isTexturedOpcode(opcode) ? 7 : 4; }
    // The fourth corner's words carry no colour: it takes word 0's.
    std::uint32_t colourOf(int) const override { return kColour; }
};

TEST_F(PolygonQuad, FirstCallLeavesTheCarryOverAndTheSecondDrawsVertices123) {
    const CarryCase cases[] = {
        {0x28, kRecordingHandler<true, kUntextured>, 0},
        {0x2C, kRecordingHandler<true, kTextured4>, std::uint32_t{kCarriedClut} << 4},
        {0x2F, kRecordingHandler<true, kTextured15>, std::uint32_t{kCarriedClut} << 4},  // 15-bit too
    };
    checkCarryOver(cases, /*keepsCarriedW=*/false);
}

TEST_F(PolygonQuad, EachHalfIsCorrectedFromTheDecodedVertices) {
    const VCorrectionCase cases[] = {
        // One row tall, v falling downward: the lower vertices of each half get 9; the second
        // half starts again from the decoded 8.
        {{{{0, 0, 0, 10}, {10, 0, 10, 10}, {0, 1, 0, 8}, {10, 1, 10, 8}}}, {10, 10, 9}, {10, 9, 9}, {10, 10, 8}},
        // Vertex 0 on the lower row: it is carried as corrected, vertices 1 and 2 as decoded.
        {{{{0, 1, 0, 8}, {0, 0, 0, 10}, {10, 0, 10, 10}, {10, 1, 10, 8}}}, {9, 10, 10}, {10, 10, 9}, {9, 10, 10}},
        // v rising downward: nothing changes.
        {{{{0, 0, 0, 8}, {10, 0, 10, 8}, {0, 1, 0, 10}, {10, 1, 10, 10}}}, {8, 8, 10}, {8, 10, 10}, {8, 8, 10}},
    };
    checkVCorrection(kRecordingHandler<true, kTextured15>, 0x2F, cases);
}

TEST_F(PolygonQuad, SizeRuleAndKillQuadPartPerHalf) {
    constexpr std::array<Corner, 4> kFirstTooTall = {{{0, -300}, {10, 300}, {0, 310}, {10, 310}}};
    constexpr std::array<Corner, 4> kSecondTooWide = {{{0, 0}, {-550, 5}, {0, 10}, {550, 10}}};
    constexpr std::array<Corner, 4> kBothFine = {{{0, 0}, {5, 5}, {0, 10}, {5, 10}}};
    const CommandHandler handler = kRecordingHandler<true, kUntextured>;
    checkKillQuadPartPerHalf(handler, 0x28, kUntexturedCost + kUntexturedSecondHalfCost, kFirstTooTall,
                             kSecondTooWide, kBothFine);
    // A triangle command clears both marks as well.
    runQuad(handler, 0x28, kFirstTooTall);
    runQuad(handler, 0x28, kSecondTooWide);
    ASSERT_EQ(s.killQuadPart, 3u);
    sendPolygon(0x20, kColour, std::span(kBothFine).first(3));
    EXPECT_EQ(s.killQuadPart, 0u);
}

// Through the port, on quads without area, so that only the commands' charges show.
TEST_F(PolygonQuad, ChargesOfEachCallWithTheClutPaidByTheFirst) {
    constexpr std::array<Corner, 4> kColumn = {{{5, 5}, {5, 9}, {5, 20}, {5, 30}}};
    const ChargeCase cases[] = {
        {0x28, 2, &kColumn, kUntexturedCost, kUntexturedSecondHalfCost},
        {0x2A, 0, &kColumn, kUntexturedCost, kUntexturedSecondHalfCost},
        {0x2C, 0, &kColumn, kTexturedCost + kClut4Cost, kTexturedSecondHalfCost},
        {0x2E, 1, &kColumn, kTexturedCost + kClut8Cost, kTexturedSecondHalfCost},
        {0x2F, 2, &kColumn, kTexturedCost, kTexturedSecondHalfCost},
    };
    checkCharges(cases, 0);
}

TEST_F(PolygonQuad, RefusedFirstHalfStillTakesTheFourthVertex) {
    constexpr std::array<Corner, 4> kFirstTooTall = {{{100, -300}, {110, 300}, {100, 310}, {110, 310}}};
    const std::vector<std::uint32_t> words = polygonWords(0x28, kColour, kFirstTooTall);
    send(std::span(words).first(4));
    EXPECT_EQ(s.InCmd, kPhaseQuadHalf);
    EXPECT_EQ(s.BlitterFIFO.in_count, 0u);
    send(std::span(words).subspan(4));
    EXPECT_EQ(s.InCmd, kPhaseNone);
    EXPECT_EQ(s.BlitterFIFO.in_count, 0u);
    EXPECT_NE(pixel(109, 309), 0);  // the second half
    EXPECT_EQ(pixel(100, 0), 0);    // not the first
}

TEST_F(PolygonQuad, ResetBetweenTheHalvesDropsTheSecond) {
    const VramImage background = vram();
    constexpr std::array<Corner, 3> kTriangle = {{{200, 100}, {260, 110}, {210, 160}}};
    const std::vector<std::uint32_t> quad = polygonWords(0x28, kColour, kCorners);
    send(std::span(quad).first(4));
    writeGp1(s, 0x01000000);
    EXPECT_EQ(s.InCmd, kPhaseNone);
    // The word that would have been the fourth vertex starts a new command.
    sendPolygon(0x20, rgb(200, 0, 0), kTriangle);
    const VramImage drawn = vram();

    restoreVram(background);
    drawDirect(kUntextured, kCorners[0], kCorners[1], kCorners[2], kColour);
    drawDirect(kUntextured, kTriangle[0], kTriangle[1], kTriangle[2], rgb(200, 0, 0));
    EXPECT_TRUE(sameVram(drawn, vram()));
}

// A red CLUT on this machine, a blue one on another whose turn comes between the halves of a
// 4-bit quad: the second triangle is red like the first.
TEST_F(PolygonQuad, SecondHalfAfterAnotherMachinesTurnDrawsWithItsOwnClut) {
    constexpr std::uint16_t kClut = clutAt(0, 400);
    constexpr std::uint16_t kRed = 0x001F;
    const auto prepare = [](GpuDevice& d, std::uint32_t colour) {
        for (std::uint32_t w : {0xE3000000u, 0xE4000000u | (511 << 10) | 1023, drawMode(0, 0, 8),
                                0x02000000u | colour, 400u << 16, 0x00010010u})
            d.writeGp0(w, {});
    };
    prepare(device, 0x0000FF);
    const std::vector<std::uint32_t> words = polygonWords(0x2D, 0, kCorners, kClut, page(0, 0, 512));
    for (std::uint32_t w : std::span(words).first(7)) device.writeGp0(w, {});

    GpuDevice other;
    prepare(other, 0xFF0000);
    for (std::uint32_t w : {0x65000000u, position(100, 100), std::uint32_t{kClut} << 16, 0x00010001u})
        other.writeGp0(w, {});
    ASSERT_EQ(other.vram()[100 * 1024 + 100], 0x7C00);

    for (std::uint32_t w : std::span(words).subspan(7)) device.writeGp0(w, {});
    EXPECT_EQ(s.InCmd, kPhaseNone);
    EXPECT_EQ(pixel(18, 28), kRed);  // the first triangle
    EXPECT_EQ(pixel(27, 37), kRed);  // the second
}

TEST_F(PolygonQuad, PendingSecondHalfSurvivesSaveAndLoad) {
    fillVramRandomly(3);
    const PendingCase cases[] = {{0x28, 0, 2}, {0x2A, 2, 2}, {0x2C, 0, 2}, {0x2E, 1, 0}, {0x2F, 3, 1}};
    checkPendingSecondHalfSurvivesSaveAndLoad(kCorners, cases);
}

TEST_F(PolygonQuad, LoadedCarryOverIsBroughtToTheRangesAFirstHalfStores) {
    // x, y wrap at 12 bits, u, v and the colour at 8: a stored value is as it was, an
    // impossible one lands in range.
    constexpr std::array<Corner, 4> kQuad = {{{0, 0}, {40, 10, 30, 5}, {10, 50, 3, 60}, {60, 60, 90, 100}}};
    fillVramRandomly(5);
    const auto secondHalf = [&](int extra) {
        gp0({kClearCache, drawMode(0, 2, kPage512Row256)});
        s.InCmd = kPhaseQuadHalf;
        s.InCmd_CC = 0x2C;
        for (int i = 1; i < 3; ++i) {
            PolygonVertex& v = s.InQuad_F3Vertices[i];
            v = vertex(kQuad[i], kColour);
            v.x += extra << 12;
            v.y -= extra << 12;
            for (std::int32_t* byte : {&v.u, &v.v, &v.r, &v.g, &v.b}) *byte += extra << 8;
        }
        gp0({position(kQuad[3].x, kQuad[3].y), texel(kQuad[3].u, kQuad[3].v, 0)});
        EXPECT_EQ(s.InCmd, kPhaseNone);
    };
    const VramImage background = vram();
    secondHalf(0);
    const VramImage stored = vram();
    ASSERT_FALSE(sameVram(stored, background));
    for (const int extra : {1, -3, 0x7FFFF}) {
        restoreVram(background);
        secondHalf(extra);
        EXPECT_TRUE(sameVram(stored, vram())) << "extra " << extra;
    }

    // The far ends of the range pass the handler without a fault.
    s.InCmd = kPhaseQuadHalf;
    s.InCmd_CC = 0x2C;
    for (PolygonVertex& v : s.InQuad_F3Vertices)
        v = PolygonVertex{INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, -1, INT_MAX};
    gp0({position(0, 0), texel(0, 0, 0)});
    EXPECT_EQ(s.InCmd, kPhaseNone);
}

}  // namespace
}  // namespace psx::gpu::testing
