// Gouraud quads, GP0 0x38-0x3F, as two calls of one handler: the carry-over between them with
// each vertex's own colour, the size rule and killQuadPart per half, the charges of each call,
// the v correction of each half, and a pending second half across a state save and load.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/gpu_state_stream.hpp"
#include "tests/raster/gouraud_fixture.hpp"

namespace psx::gpu::testing {
namespace {

constexpr TriangleKind kUntextured = gouraud(untexturedTriangle(Blend::Opaque, false));
constexpr TriangleKind kTextured4 =
    gouraud(texturedTriangle(TexelColour::Modulated, TextureDepth::Bits4, Blend::Opaque, false));
constexpr TriangleKind kTextured15 =
    gouraud(texturedTriangle(TexelColour::Raw, TextureDepth::Bits15, Blend::Subtract, true));

constexpr std::array<Corner, 4> kCorners = {{{10, 20, 1, 2}, {30, 25, 250, 3}, {15, 40, 4, 255}, {35, 45, 60, 70}}};
// The fourth colour word's top byte is ignored like those of words 2 and 4.
constexpr std::array<std::uint32_t, 4> kColours = {0x112233, 0x445566, 0x778899, 0xEEAABBCC};

class GouraudQuad : public GouraudFixture {
protected:
    // Both calls of a handler, the runner's part played here: the first with the command's
    // words, the second with the fourth corner's.
    void runQuad(CommandHandler handler, std::uint32_t opcode, const std::array<Corner, 4>& corners,
                 std::uint16_t clut = 0) {
        const std::vector<std::uint32_t> words = gouraudWords(opcode, corners, kColours, clut, page(0, 2));
        handler(s, words.data());
        ASSERT_EQ(s.InCmd, kPhaseQuadHalf);
        handler(s, words.data() + firstCallWords(opcode));
    }
    static std::array<VertexFields, 3> fieldsOfTriangle(const std::array<PolygonVertex, 3>& t) {
        return {fieldsOf(t[0]), fieldsOf(t[1]), fieldsOf(t[2])};
    }
    static VertexFields decoded(const std::array<Corner, 4>& corners, int i, bool textured) {
        const Corner& c = corners[i];
        const std::uint32_t colour = kColours[i];
        return {c.x,
                c.y,
                textured ? c.u : 0,
                textured ? c.v : 0,
                static_cast<std::int32_t>(colour & 0xFF),
                static_cast<std::int32_t>((colour >> 8) & 0xFF),
                static_cast<std::int32_t>((colour >> 16) & 0xFF)};
    }
    static std::array<VertexFields, 3> decodedTriangle(const std::array<Corner, 4>& corners, int first,
                                                       bool textured) {
        return {decoded(corners, first, textured), decoded(corners, first + 1, textured),
                decoded(corners, first + 2, textured)};
    }
};

TEST_F(GouraudQuad, FirstCallLeavesTheCarryOverAndTheSecondDrawsVertices123) {
    constexpr std::uint16_t kClut = clutAt(32, 300) | 0x8000;
    struct Case {
        std::uint32_t opcode;
        CommandHandler handler;
        std::uint32_t clutField;
    };
    const Case cases[] = {
        {0x38, kRecordingHandler<true, kUntextured>, 0},
        {0x3C, kRecordingHandler<true, kTextured4>, std::uint32_t{kClut} << 4},
        {0x3F, kRecordingHandler<true, kTextured15>, std::uint32_t{kClut} << 4},  // 15-bit too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.opcode);
        const bool textured = isTexturedOpcode(c.opcode);
        s.InQuad_clut = 0xDEAD;
        s.InQuad_invalidW = 0;
        recordedTriangles().clear();
        const std::vector<std::uint32_t> words = gouraudWords(c.opcode, kCorners, kColours, kClut, page(0, 2));
        c.handler(s, words.data());

        EXPECT_EQ(s.InCmd, kPhaseQuadHalf);
        EXPECT_EQ(s.InCmd_CC, c.opcode);
        EXPECT_EQ(s.InQuad_clut, c.clutField);
        EXPECT_EQ(s.InQuad_invalidW, 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(fieldsOf(s.InQuad_F3Vertices[i]), decoded(kCorners, i, textured)) << "carried " << i;
            EXPECT_EQ(s.InQuad_F3Vertices[i].precise[2], 1.0f);
        }
        ASSERT_EQ(recordedTriangles().size(), 1u);
        EXPECT_EQ(fieldsOfTriangle(recordedTriangles()[0]), decodedTriangle(kCorners, 0, textured));

        // The second call leaves the carry-over as it is, w included.
        s.InQuad_F3Vertices[0].precise[2] = 2.0f;
        c.handler(s, words.data() + firstCallWords(c.opcode));
        EXPECT_EQ(s.InCmd, kPhaseNone);
        EXPECT_EQ(s.InCmd_CC, c.opcode);
        EXPECT_EQ(s.InQuad_clut, c.clutField);
        EXPECT_EQ(s.InQuad_F3Vertices[0].precise[2], 2.0f);
        EXPECT_EQ(fieldsOf(s.InQuad_F3Vertices[1]), decoded(kCorners, 1, textured));
        ASSERT_EQ(recordedTriangles().size(), 2u);
        EXPECT_EQ(fieldsOfTriangle(recordedTriangles()[1]), decodedTriangle(kCorners, 1, textured));
    }
}

TEST_F(GouraudQuad, SizeRuleAndKillQuadPartPerHalf) {
    constexpr std::array<Corner, 4> kFirstTooTall = {{{0, 0}, {10, 300}, {0, 512}, {10, 520}}};
    constexpr std::array<Corner, 4> kSecondTooWide = {{{0, 0}, {-550, 5}, {0, 10}, {474, 10}}};
    constexpr std::array<Corner, 4> kBothFine = {{{0, 0}, {5, 5}, {0, 511}, {1023, 10}}};  // 0 and 3 unchecked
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
        runQuad(handler, 0x38, q);
        EXPECT_EQ(s.killQuadPart, step.killAfter);
        EXPECT_EQ(spent(), kGouraudCost + kGouraudSecondHalfCost);
        std::vector<std::array<VertexFields, 3>> expected;
        if (step.drawn[0]) expected.push_back(decodedTriangle(q, 0, false));
        if (step.drawn[1]) expected.push_back(decodedTriangle(q, 1, false));
        std::vector<std::array<VertexFields, 3>> drawn;
        for (const auto& t : recordedTriangles()) drawn.push_back(fieldsOfTriangle(t));
        EXPECT_EQ(drawn, expected) << "kill " << step.killAfter;
    }
    // killQuadPart 2 from an earlier quad, then a refused first half: 3, cleared by the second.
    s.killQuadPart = 2;
    const std::vector<std::uint32_t> words = gouraudWords(0x38, kFirstTooTall, kColours);
    handler(s, words.data());
    EXPECT_EQ(s.killQuadPart, 3u);
    handler(s, words.data() + 6);
    EXPECT_EQ(s.killQuadPart, 0u);
}

// Through the port, on quads without area, so that only the commands' charges show.
TEST_F(GouraudQuad, ChargesOfEachCallAndNoClutLoadForTheSecond) {
    constexpr std::array<Corner, 4> kColumn = {{{5, 5}, {5, 9}, {5, 20}, {5, 30}}};
    constexpr std::array<Corner, 4> kFirstTooTall = {{{5, 0}, {5, 9}, {5, 512}, {5, 30}}};
    constexpr std::uint16_t kClut = clutAt(48, 300);
    struct Case {
        std::uint32_t opcode, depth;
        const std::array<Corner, 4>* corners;
        std::int32_t first, second;
    };
    const Case cases[] = {
        {0x38, 2, &kColumn, kGouraudCost, kGouraudSecondHalfCost},
        {0x3B, 0, &kFirstTooTall, kGouraudCost, kGouraudSecondHalfCost},
        {0x3C, 0, &kColumn, kGouraudTexturedCost + kClut4Cost, kGouraudTexturedSecondHalfCost},
        {0x3D, 0, &kFirstTooTall, kGouraudTexturedCost + kClut4Cost, kGouraudTexturedSecondHalfCost},
        {0x3E, 1, &kColumn, kGouraudTexturedCost + kClut8Cost, kGouraudTexturedSecondHalfCost},
        {0x3F, 1, &kFirstTooTall, kGouraudTexturedCost + kClut8Cost, kGouraudTexturedSecondHalfCost},
        {0x3F, 2, &kColumn, kGouraudTexturedCost, kGouraudTexturedSecondHalfCost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.opcode << " depth " << c.depth);
        gp0({kClearCache, drawMode(0, c.depth)});
        const std::vector<std::uint32_t> words = gouraudWords(c.opcode, *c.corners, kColours, kClut, page(3, c.depth));
        const std::size_t firstCall = firstCallWords(c.opcode);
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

TEST_F(GouraudQuad, EachHalfIsCorrectedFromTheDecodedVertices) {
    struct Case {
        std::array<Corner, 4> corners;
        std::array<int, 3> firstV, secondV, carriedV;
    };
    const Case cases[] = {
        // One row tall, v falling downward: vertex 2 reaches the first setup with 9 but is
        // carried with 5; the second half corrects its vertices 2 and 3 afresh.
        {{{{0, 0, 0, 10}, {8, 0, 8, 10}, {0, 1, 0, 5}, {8, 1, 8, 5}}}, {10, 10, 9}, {10, 9, 9}, {10, 10, 5}},
        // v rising downward: nothing changes.
        {{{{0, 0, 0, 10}, {8, 0, 8, 10}, {0, 1, 0, 12}, {8, 1, 8, 12}}}, {10, 10, 12}, {10, 12, 12}, {10, 10, 12}},
        // Vertex 0 on the lower row: it is carried as corrected, vertices 1 and 2 as decoded.
        {{{{0, 1, 0, 8}, {0, 0, 0, 10}, {10, 0, 10, 10}, {10, 1, 10, 8}}}, {9, 10, 10}, {10, 10, 9}, {9, 10, 10}},
    };
    for (const Case& c : cases) {
        recordedTriangles().clear();
        runQuad(kRecordingHandler<true, kTextured15>, 0x3F, c.corners);
        ASSERT_EQ(recordedTriangles().size(), 2u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(recordedTriangles()[0][i].v, c.firstV[i]) << "first half, vertex " << i;
            EXPECT_EQ(recordedTriangles()[1][i].v, c.secondV[i]) << "second half, vertex " << i;
            EXPECT_EQ(s.InQuad_F3Vertices[i].v, c.carriedV[i]) << "carried " << i;
        }
    }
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

TEST_F(GouraudQuad, PendingSecondHalfSurvivesSaveAndLoad) {
    fillVramRandomly(4);
    const VramImage background = vram();
    constexpr std::uint16_t kClut = clutAt(16, 500);
    // Uneven gradients, so that any change to a carried vertex shows in the pixels.
    constexpr std::array<Corner, 4> kQuad = {
        {{13, 17, 5, 9}, {91, 29, 200, 14}, {22, 83, 31, 177}, {88, 95, 240, 250}}};
    struct Case {
        std::uint32_t opcode, abr, depth;
    };
    const Case cases[] = {{0x38, 0, 2}, {0x3A, 2, 2}, {0x3C, 0, 2}, {0x3E, 1, 0}, {0x3F, 3, 1}, {0x3F, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.opcode << " depth " << c.depth);
        const std::vector<std::uint32_t> words =
            gouraudWords(c.opcode, kQuad, kColours, kClut, page(c.abr, c.depth, 512, 256));
        const std::size_t firstCall = firstCallWords(c.opcode);
        restoreVram(background);
        gp0({kClearCache, drawMode(c.abr, c.depth), 0xE5000000 | 7 | 3 << 11});
        send(words);
        const VramImage whole = vram();

        restoreVram(background);
        gp0({kClearCache, drawMode(c.abr, c.depth), 0xE5000000 | 7 | 3 << 11});
        send(std::span(words).first(firstCall));
        std::vector<std::uint8_t> saved = saveState();
        // Another machine's state comes and goes; the CLUT cache, not part of the state, stays.
        s.InCmd = kPhaseNone;
        s.InCmd_CC = 0;
        s.OffsX = s.OffsY = 0;
        for (PolygonVertex& v : s.InQuad_F3Vertices) v = PolygonVertex{};
        restoreVram(background);
        loadState(std::move(saved));
        EXPECT_EQ(s.InCmd, kPhaseQuadHalf);
        EXPECT_EQ(s.InCmd_CC, c.opcode);
        send(std::span(words).subspan(firstCall));
        EXPECT_EQ(s.InCmd, kPhaseNone);
        EXPECT_TRUE(sameVram(whole, vram()));
    }
}

}  // namespace
}  // namespace psx::gpu::testing
