// Flat quads as two calls of one handler: the carry-over between them, the size rule and
// killQuadPart per half, the charges of each call, and a pending second half across a reset,
// a state save and load, and a corrupt loaded carry-over.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/gpu_ports.hpp"
#include "gpu/gpu_state_stream.hpp"
#include "tests/raster/polygon_fixture.hpp"

namespace psx::gpu::testing {
namespace {

constexpr TriangleKind kUntextured = untexturedTriangle(Blend::Opaque, false);
constexpr TriangleKind kTextured4 = texturedTriangle(TexelColour::Modulated, TextureDepth::Bits4, Blend::Opaque, false);
constexpr TriangleKind kTextured15 =
    texturedTriangle(TexelColour::Raw, TextureDepth::Bits15, Blend::AddQuarter, false);

constexpr std::array<Corner, 4> kCorners = {{{10, 20, 1, 2}, {30, 25, 250, 3}, {15, 40, 4, 255}, {35, 45, 60, 70}}};
constexpr std::uint32_t kColour = 0x112233;
// GP0 0xE1's page bits for the page at column 512, row 256, clear of the drawn corners.
constexpr std::uint32_t kPage512Row256 = 8 | 16;

class PolygonQuad : public PolygonFixture {
protected:
    // Both calls of a handler, the runner's part played here: the first with the command's
    // words, the second with the fourth corner's.
    void runQuad(CommandHandler handler, std::uint32_t opcode, const std::array<Corner, 4>& corners,
                 std::uint16_t clut = 0, std::uint32_t colour = kColour) {
        const std::vector<std::uint32_t> words = polygonWords(opcode, colour, corners, clut, page(0, 2));
        const std::size_t firstCall = (opcode & 0x04) != 0 ? 7 : 4;
        handler(s, words.data());
        ASSERT_EQ(s.InCmd, kPhaseQuadHalf);
        handler(s, words.data() + firstCall);
    }
    static std::array<VertexFields, 3> fieldsOfTriangle(const std::array<PolygonVertex, 3>& t) {
        return {fieldsOf(t[0]), fieldsOf(t[1]), fieldsOf(t[2])};
    }
    static VertexFields decoded(const Corner& c, bool textured) {
        return {c.x, c.y, textured ? c.u : 0, textured ? c.v : 0, 0x33, 0x22, 0x11};
    }
};

TEST_F(PolygonQuad, FirstCallLeavesTheCarryOverAndTheSecondDrawsVertices123) {
    constexpr std::uint16_t kClut = clutAt(32, 300) | 0x8000;
    struct Case {
        std::uint32_t opcode;
        CommandHandler handler;
        std::uint32_t clutField;
    };
    const Case cases[] = {
        {0x28, kRecordingHandler<true, kUntextured>, 0},
        {0x2C, kRecordingHandler<true, kTextured4>, std::uint32_t{kClut} << 4},
        {0x2F, kRecordingHandler<true, kTextured15>, std::uint32_t{kClut} << 4},  // 15-bit too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.opcode);
        const bool textured = (c.opcode & 0x04) != 0;
        s.InQuad_clut = 0xDEAD;
        s.InQuad_invalidW = 0;
        recordedTriangles().clear();
        const std::vector<std::uint32_t> words = polygonWords(c.opcode, kColour, kCorners, kClut, page(0, 2));
        c.handler(s, words.data());

        EXPECT_EQ(s.InCmd, kPhaseQuadHalf);
        EXPECT_EQ(s.InCmd_CC, c.opcode);
        EXPECT_EQ(s.InQuad_clut, c.clutField);
        EXPECT_EQ(s.InQuad_invalidW, 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(fieldsOf(s.InQuad_F3Vertices[i]), decoded(kCorners[i], textured)) << "carried " << i;
            EXPECT_EQ(s.InQuad_F3Vertices[i].precise[2], 1.0f);
        }
        ASSERT_EQ(recordedTriangles().size(), 1u);
        EXPECT_EQ(fieldsOfTriangle(recordedTriangles()[0]),
                  (std::array{decoded(kCorners[0], textured), decoded(kCorners[1], textured),
                              decoded(kCorners[2], textured)}));

        // The fourth corner's words carry no colour: it takes word 0's.
        c.handler(s, words.data() + (textured ? 7 : 4));
        EXPECT_EQ(s.InCmd, kPhaseNone);
        EXPECT_EQ(s.InCmd_CC, c.opcode);
        EXPECT_EQ(s.InQuad_clut, c.clutField);
        EXPECT_EQ(fieldsOf(s.InQuad_F3Vertices[1]), decoded(kCorners[1], textured));
        ASSERT_EQ(recordedTriangles().size(), 2u);
        EXPECT_EQ(fieldsOfTriangle(recordedTriangles()[1]),
                  (std::array{decoded(kCorners[1], textured), decoded(kCorners[2], textured),
                              decoded(kCorners[3], textured)}));
    }
}

TEST_F(PolygonQuad, EachHalfIsCorrectedFromTheDecodedVertices) {
    struct Case {
        std::array<Corner, 4> corners;
        std::array<int, 3> firstV, secondV, carriedV;
    };
    const Case cases[] = {
        // One row tall, v falling downward: the lower vertices of each half get 9; the second
        // half starts again from the decoded 8.
        {{{{0, 0, 0, 10}, {10, 0, 10, 10}, {0, 1, 0, 8}, {10, 1, 10, 8}}}, {10, 10, 9}, {10, 9, 9}, {10, 10, 8}},
        // Vertex 0 on the lower row: it is carried as corrected, vertices 1 and 2 as decoded.
        {{{{0, 1, 0, 8}, {0, 0, 0, 10}, {10, 0, 10, 10}, {10, 1, 10, 8}}}, {9, 10, 10}, {10, 10, 9}, {9, 10, 10}},
        // v rising downward: nothing changes.
        {{{{0, 0, 0, 8}, {10, 0, 10, 8}, {0, 1, 0, 10}, {10, 1, 10, 10}}}, {8, 8, 10}, {8, 10, 10}, {8, 8, 10}},
    };
    for (const Case& c : cases) {
        recordedTriangles().clear();
        runQuad(kRecordingHandler<true, kTextured15>, 0x2F, c.corners);
        ASSERT_EQ(recordedTriangles().size(), 2u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(recordedTriangles()[0][i].v, c.firstV[i]) << "first half, vertex " << i;
            EXPECT_EQ(recordedTriangles()[1][i].v, c.secondV[i]) << "second half, vertex " << i;
            EXPECT_EQ(s.InQuad_F3Vertices[i].v, c.carriedV[i]) << "carried " << i;
        }
    }
}

TEST_F(PolygonQuad, SizeRuleAndKillQuadPartPerHalf) {
    constexpr std::array<Corner, 4> kFirstTooTall = {{{0, -300}, {10, 300}, {0, 310}, {10, 310}}};
    constexpr std::array<Corner, 4> kSecondTooWide = {{{0, 0}, {-550, 5}, {0, 10}, {550, 10}}};
    constexpr std::array<Corner, 4> kBothFine = {{{0, 0}, {5, 5}, {0, 10}, {5, 10}}};
    const CommandHandler handler = kRecordingHandler<true, kUntextured>;
    struct Step {
        const std::array<Corner, 4>* corners;
        std::uint32_t killAfter;
        std::array<bool, 2> drawn;
    };
    const Step steps[] = {
        {&kFirstTooTall, 1, {false, true}},
        {&kSecondTooWide, 3, {true, false}},
        {&kFirstTooTall, 1, {false, true}},  // 3 is cleared before the new mark
        {&kBothFine, 1, {true, true}},       // marks gather; 1 is kept
        {&kSecondTooWide, 3, {true, false}},
        {&kBothFine, 0, {true, true}},
    };
    s.killQuadPart = 0;
    for (const Step& step : steps) {
        const std::array<Corner, 4>& q = *step.corners;
        recordedTriangles().clear();
        resetBudget();
        runQuad(handler, 0x28, q);
        EXPECT_EQ(s.killQuadPart, step.killAfter);
        EXPECT_EQ(spent(), kUntexturedCost + kUntexturedSecondHalfCost);
        std::vector<std::array<VertexFields, 3>> expected;
        if (step.drawn[0]) expected.push_back({decoded(q[0], false), decoded(q[1], false), decoded(q[2], false)});
        if (step.drawn[1]) expected.push_back({decoded(q[1], false), decoded(q[2], false), decoded(q[3], false)});
        std::vector<std::array<VertexFields, 3>> drawn;
        for (const auto& t : recordedTriangles()) drawn.push_back(fieldsOfTriangle(t));
        EXPECT_EQ(drawn, expected) << "kill " << step.killAfter;
    }
    // A triangle command clears both marks as well.
    runQuad(handler, 0x28, kFirstTooTall);
    runQuad(handler, 0x28, kSecondTooWide);
    ASSERT_EQ(s.killQuadPart, 3u);
    sendPolygon(0x20, kColour, std::span(kBothFine).first(3));
    EXPECT_EQ(s.killQuadPart, 0u);
}

// Through the port, on quads without area, so that only the commands' charges show.
TEST_F(PolygonQuad, ChargesOfEachCallAndNoClutLoadForTheSecond) {
    constexpr std::array<Corner, 4> kColumn = {{{5, 5}, {5, 9}, {5, 20}, {5, 30}}};
    constexpr std::uint16_t kClut = clutAt(48, 300);
    struct Case {
        std::uint32_t opcode, depth;
        std::int32_t first, second;
    };
    const Case cases[] = {
        {0x28, 2, kUntexturedCost, kUntexturedSecondHalfCost},
        {0x2A, 0, kUntexturedCost, kUntexturedSecondHalfCost},
        {0x2C, 0, kTexturedCost + kClut4Cost, kTexturedSecondHalfCost},
        {0x2E, 1, kTexturedCost + kClut8Cost, kTexturedSecondHalfCost},
        {0x2F, 2, kTexturedCost, kTexturedSecondHalfCost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.opcode);
        gp0({kClearCache, drawMode(0, c.depth)});
        const std::vector<std::uint32_t> words = polygonWords(c.opcode, kColour, kColumn, kClut, page(0, c.depth));
        const std::size_t firstCall = (c.opcode & 0x04) != 0 ? 7 : 4;
        resetBudget();
        send(std::span(words).first(firstCall));
        EXPECT_EQ(s.InCmd, kPhaseQuadHalf);
        EXPECT_EQ(spent(), kRunnerCost + c.first);
        // Whatever the cache holds now, the second half draws with it.
        const std::uint32_t tag = s.ClutCacheTag;
        s.ClutCacheTag = kInvalidTag;
        resetBudget();
        send(std::span(words).subspan(firstCall));
        EXPECT_EQ(s.InCmd, kPhaseNone);
        EXPECT_EQ(spent(), c.second);
        EXPECT_EQ(s.ClutCacheTag, kInvalidTag);
        s.ClutCacheTag = tag;
    }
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

std::vector<std::uint8_t> saveState() {
    MemoryFieldStream stream;
    EXPECT_NE(GPU_StateAction(stream, false), 0);
    return stream.takeBytes();
}
void loadState(std::vector<std::uint8_t> bytes) {
    MemoryFieldStream stream(std::move(bytes));
    EXPECT_NE(GPU_StateAction(stream, true), 0);
}

TEST_F(PolygonQuad, PendingSecondHalfSurvivesSaveAndLoad) {
    fillVramRandomly(3);
    const VramImage background = vram();
    constexpr std::uint16_t kClut = clutAt(16, 500);
    struct Case {
        std::uint32_t opcode, abr, depth;
    };
    const Case cases[] = {{0x28, 0, 2}, {0x2A, 2, 2}, {0x2C, 0, 2}, {0x2E, 1, 0}, {0x2F, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.opcode);
        const std::vector<std::uint32_t> words =
            polygonWords(c.opcode, kColour, kCorners, kClut, page(c.abr, c.depth, 512, 256));
        const std::size_t firstCall = (c.opcode & 0x04) != 0 ? 7 : 4;
        restoreVram(background);
        gp0({kClearCache, drawMode(c.abr, c.depth)});
        send(words);
        const VramImage whole = vram();

        restoreVram(background);
        gp0({kClearCache, drawMode(c.abr, c.depth)});
        send(std::span(words).first(firstCall));
        std::vector<std::uint8_t> saved = saveState();
        // Another machine's state comes and goes.
        s.InCmd = kPhaseNone;
        s.InCmd_CC = 0;
        for (PolygonVertex& v : s.InQuad_F3Vertices) v = PolygonVertex{};
        restoreVram(background);
        loadState(std::move(saved));
        EXPECT_EQ(s.InCmd, kPhaseQuadHalf);
        send(std::span(words).subspan(firstCall));
        EXPECT_EQ(s.InCmd, kPhaseNone);
        EXPECT_TRUE(sameVram(whole, vram()));
    }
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
