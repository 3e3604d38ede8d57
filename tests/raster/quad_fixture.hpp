#pragma once
// Quads as two calls of one handler, flat and Gouraud alike: the checks both families share,
// each family's fixture telling its words, the length of a first call and each corner's colour.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "gpu/gpu_state_stream.hpp"
#include "tests/raster/polygon_fixture.hpp"

namespace psx::gpu::testing {

using QuadCorners = std::array<Corner, 4>;

class QuadFixture : public PolygonFixture {
protected:
    static constexpr QuadCorners kCorners = {{{10, 20, 1, 2}, {30, 25, 250, 3}, {15, 40, 4, 255}, {35, 45, 60, 70}}};

    // The words of a whole quad, the first firstCallLength(opcode) of them for the first call.
    virtual std::vector<std::uint32_t> quadWords(std::uint32_t opcode, const QuadCorners& corners, std::uint16_t clut,
                                                 std::uint32_t texturePage) const = 0;
    virtual std::size_t firstCallLength(std::uint32_t opcode) const = 0;
    // The colour word that corner i's record takes.
    virtual std::uint32_t colourOf(int i) const = 0;

    // Both calls of a handler, the runner's part played here: the first with the command's
    // words, the second with the fourth corner's.
    void runQuad(CommandHandler handler, std::uint32_t opcode, const QuadCorners& corners, std::uint16_t clut = 0) {
        const std::vector<std::uint32_t> words = quadWords(opcode, corners, clut, page(0, 2));
        handler(s, words.data());
        ASSERT_EQ(s.InCmd, kPhaseQuadHalf);
        handler(s, words.data() + firstCallLength(opcode));
    }
    static std::array<VertexFields, 3> fieldsOfTriangle(const std::array<PolygonVertex, 3>& t) {
        return {fieldsOf(t[0]), fieldsOf(t[1]), fieldsOf(t[2])};
    }
    VertexFields decoded(const QuadCorners& corners, int i, bool textured) const {
        const Corner& c = corners[i];
        const std::uint32_t colour = colourOf(i);
        return {c.x,
                c.y,
                textured ? c.u : 0,
                textured ? c.v : 0,
                static_cast<std::int32_t>(colour & 0xFF),
                static_cast<std::int32_t>((colour >> 8) & 0xFF),
                static_cast<std::int32_t>((colour >> 16) & 0xFF)};
    }
    std::array<VertexFields, 3> decodedTriangle(const QuadCorners& corners, int first, bool textured) const {
        return {decoded(corners, first, textured), decoded(corners, first + 1, textured),
                decoded(corners, first + 2, textured)};
    }

    // The first call of kCorners' quad leaves the carry-over of vertices 0-2 and draws them; the
    // second draws vertices 1-3 and leaves the carry-over as it is, vertex 0's w too where
    // keepsCarriedW.
    static constexpr std::uint16_t kCarriedClut = clutAt(32, 300) | 0x8000;
    struct CarryCase {
        std::uint32_t opcode;
        CommandHandler handler;
        std::uint32_t clutField;
    };
    void checkCarryOver(std::span<const CarryCase> cases, bool keepsCarriedW) {
        for (const CarryCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.opcode);
            const bool textured = isTexturedOpcode(c.opcode);
            s.InQuad_clut = 0xDEAD;
            s.InQuad_invalidW = 0;
            recordedTriangles().clear();
            const std::vector<std::uint32_t> words = quadWords(c.opcode, kCorners, kCarriedClut, page(0, 2));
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

            s.InQuad_F3Vertices[0].precise[2] = 2.0f;
            c.handler(s, words.data() + firstCallLength(c.opcode));
            EXPECT_EQ(s.InCmd, kPhaseNone);
            EXPECT_EQ(s.InCmd_CC, c.opcode);
            EXPECT_EQ(s.InQuad_clut, c.clutField);
            if (keepsCarriedW) EXPECT_EQ(s.InQuad_F3Vertices[0].precise[2], 2.0f);
            EXPECT_EQ(fieldsOf(s.InQuad_F3Vertices[1]), decoded(kCorners, 1, textured));
            ASSERT_EQ(recordedTriangles().size(), 2u);
            EXPECT_EQ(fieldsOfTriangle(recordedTriangles()[1]), decodedTriangle(kCorners, 1, textured));
        }
    }

    // Untextured quads of each shape in turn, each call charged whether its half is drawn or not.
    void checkKillQuadPartPerHalf(CommandHandler handler, std::uint32_t opcode, std::int32_t cost,
                                  const QuadCorners& firstTooTall, const QuadCorners& secondTooWide,
                                  const QuadCorners& bothFine) {
        struct Step {
            const QuadCorners* corners;
            std::uint32_t killAfter;
            std::array<bool, 2> drawn;
        };
        const Step steps[] = {
            {&firstTooTall, 1, {false, true}},
            {&secondTooWide, 3, {true, false}},
            {&firstTooTall, 1, {false, true}},  // 3 is cleared before the new mark
            {&bothFine, 1, {true, true}},       // marks gather; 1 is kept
            {&secondTooWide, 3, {true, false}},
            {&bothFine, 0, {true, true}},
        };
        s.killQuadPart = 0;
        for (const Step& step : steps) {
            const QuadCorners& q = *step.corners;
            recordedTriangles().clear();
            resetBudget();
            runQuad(handler, opcode, q);
            EXPECT_EQ(s.killQuadPart, step.killAfter);
            EXPECT_EQ(spent(), cost);
            std::vector<std::array<VertexFields, 3>> expected;
            if (step.drawn[0]) expected.push_back(decodedTriangle(q, 0, false));
            if (step.drawn[1]) expected.push_back(decodedTriangle(q, 1, false));
            std::vector<std::array<VertexFields, 3>> drawn;
            for (const auto& t : recordedTriangles()) drawn.push_back(fieldsOfTriangle(t));
            EXPECT_EQ(drawn, expected) << "kill " << step.killAfter;
        }
    }

    // Through the port, with a page of the given abr: the charges of each call, the CLUT loaded
    // and paid for by the first alone. A second half that finds the cache emptied (another
    // machine's turn between the halves) loads the carried CLUT again, free of charge.
    struct ChargeCase {
        std::uint32_t opcode, depth;
        const QuadCorners* corners;
        std::int32_t first, second;
    };
    void checkCharges(std::span<const ChargeCase> cases, std::uint32_t pageAbr) {
        constexpr std::uint16_t kClut = clutAt(48, 300);
        for (const ChargeCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.opcode << " depth " << c.depth);
            gp0({kClearCache, drawMode(0, c.depth)});
            const std::vector<std::uint32_t> words = quadWords(c.opcode, *c.corners, kClut, page(pageAbr, c.depth));
            const std::size_t firstCall = firstCallLength(c.opcode);
            resetBudget();
            send(std::span(words).first(firstCall));
            EXPECT_EQ(s.InCmd, kPhaseQuadHalf);
            EXPECT_EQ(spent(), kRunnerCost + c.first);
            const std::uint32_t tag = s.ClutCacheTag;
            resetBudget();
            send(std::span(words).subspan(firstCall));
            EXPECT_EQ(spent(), c.second);
            EXPECT_EQ(s.ClutCacheTag, tag);

            gp0({kClearCache});
            const bool clutted = isTexturedOpcode(c.opcode) && c.depth < 2;
            send(std::span(words).first(firstCall));
            s.ClutCacheTag = kInvalidTag;
            s.ClutCache[0] = 0x1234;
            resetBudget();
            send(std::span(words).subspan(firstCall));
            EXPECT_EQ(s.InCmd, kPhaseNone);
            EXPECT_EQ(spent(), c.second);
            EXPECT_EQ(s.ClutCacheTag, clutted ? tag : kInvalidTag);
            EXPECT_EQ(s.ClutCache[0], clutted ? pixel(48, 300) : 0x1234);
        }
    }

    // The v each record of each half reaches the setup with, and the v carried after the quad.
    struct VCorrectionCase {
        QuadCorners corners;
        std::array<int, 3> firstV, secondV, carriedV;
    };
    void checkVCorrection(CommandHandler handler, std::uint32_t opcode, std::span<const VCorrectionCase> cases) {
        for (const VCorrectionCase& c : cases) {
            recordedTriangles().clear();
            runQuad(handler, opcode, c.corners);
            ASSERT_EQ(recordedTriangles().size(), 2u);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(recordedTriangles()[0][i].v, c.firstV[i]) << "first half, vertex " << i;
                EXPECT_EQ(recordedTriangles()[1][i].v, c.secondV[i]) << "second half, vertex " << i;
                EXPECT_EQ(s.InQuad_F3Vertices[i].v, c.carriedV[i]) << "carried " << i;
            }
        }
    }

    static std::vector<std::uint8_t> saveState() {
        MemoryFieldStream stream;
        EXPECT_NE(GPU_StateAction(stream, false), 0);
        return stream.takeBytes();
    }
    static void loadState(std::vector<std::uint8_t> bytes) {
        MemoryFieldStream stream(std::move(bytes));
        EXPECT_NE(GPU_StateAction(stream, true), 0);
    }

    // Over the VRAM as it stands, a quad drawn whole against one whose state is saved between its
    // calls, replaced by another machine's and loaded again.
    struct PendingCase {
        std::uint32_t opcode, abr, depth;
    };
    void checkPendingSecondHalfSurvivesSaveAndLoad(const QuadCorners& quad, std::span<const PendingCase> cases) {
        const VramImage background = vram();
        constexpr std::uint16_t kClut = clutAt(16, 500);
        constexpr std::uint32_t kOffset = 0xE5000000 | 7 | 3 << 11;
        for (const PendingCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.opcode << " depth " << c.depth);
            const std::vector<std::uint32_t> words = quadWords(c.opcode, quad, kClut, page(c.abr, c.depth, 512, 256));
            const std::size_t firstCall = firstCallLength(c.opcode);
            restoreVram(background);
            gp0({kClearCache, drawMode(c.abr, c.depth), kOffset});
            send(words);
            const VramImage whole = vram();

            restoreVram(background);
            gp0({kClearCache, drawMode(c.abr, c.depth), kOffset});
            send(std::span(words).first(firstCall));
            std::vector<std::uint8_t> saved = saveState();
            // Another machine's state comes and goes, and leaves its own CLUT in the cache.
            std::fill(std::begin(s.ClutCache), std::end(s.ClutCache), std::uint16_t{0x7C1F});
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
};

}  // namespace psx::gpu::testing
