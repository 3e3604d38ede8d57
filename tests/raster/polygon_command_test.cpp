// The flat triangle handlers: what records they hand to the setup, the size rule, their
// charges and what they do to killQuadPart.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tests/raster/command_fixture.hpp"

namespace psx::gpu::testing {
namespace {

// Checks flat triangle commands in two ways. Direct runs pass command words to a handler whose
// setup stores the three vertex records in a list and draws nothing, so a test can read back just
// what was decoded. The charge test sends its words through the GP0 port instead, which adds the
// runner's cost. Both ways work on the same GPU state, so a test sets the offset, cache and budget
// before each command whose result depends on them.
constexpr TriangleKind kUntextured = untexturedTriangle(Blend::Opaque, false);
constexpr TriangleKind kTextured15 =
    texturedTriangle(TexelColour::Modulated, TextureDepth::Bits15, Blend::Opaque, false);

constexpr CommandHandler kUntexturedHandler = kRecordingHandler<false, kUntextured>;
constexpr CommandHandler kTexturedHandler = kRecordingHandler<false, kTextured15>;

class PolygonCommand : public CommandFixture {
protected:
    // Gives the fixture the flat layout: one colour word, then a position word for each corner,
    // followed by a texture word if bit 2 of the opcode is set.
    std::vector<std::uint32_t> triangleWords(std::uint32_t opcode, const TriangleCorners& corners, std::uint16_t clut,
                                             std::uint32_t texturePage) const override {
        return polygonWords(opcode, rgb(9, 9, 9), corners, clut, texturePage);
    }
};

TEST_F(PolygonCommand, PositionsAreSignedElevenBitsPlusTheOffset) {
    struct Case {
        std::uint32_t word;
        int offsetX, offsetY;
        int x, y;
    };
    // Bit 10 of each field is the sign, so 0x400 reads as 1024 - 2048 = -1024. In the last row the
    // fields are x 32 and y 16, and the offset (-5, 7) makes them 27 and 23.
    const Case cases[] = {
        {0x03FF, 0, 0, 1023, 0},
        {0x0400, 0, 0, -1024, 0},
        {0x07FF, 0, 0, -1, 0},
        {0xF805, 0, 0, 5, 0},  // bits 11-15 ignored
        {0x03FF0000, 0, 0, 0, 1023},
        {0x04000000, 0, 0, 0, -1024},
        {0xF8070000, 0, 0, 0, 7},  // bits 27-31 ignored
        {0x03FF03FF, 1023, 1023, 2046, 2046},  // the offset adds without wrapping
        {0x04000400, -1024, -1024, -2048, -2048},
        {0x00100020, -5, 7, 27, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "word 0x" << c.word);
        setOffset(c.offsetX, c.offsetY);
        // Three equal corners: nothing to draw, but every size test passes.
        ASSERT_TRUE(run(kUntexturedHandler, {0x20000000, c.word, c.word, c.word}));
        for (const PolygonVertex& v : lastTriangle()) {
            EXPECT_EQ(v.x, c.x);
            EXPECT_EQ(v.y, c.y);
            // Exact comparison is sound here: integers of this size have exact float values.
            EXPECT_EQ(v.precise[0], static_cast<float>(c.x));
            EXPECT_EQ(v.precise[1], static_cast<float>(c.y));
            EXPECT_EQ(v.precise[2], 1.0f);
        }
    }
}

TEST_F(PolygonCommand, RecordsInWordOrderWithTheCommandColour) {
    const std::array<Corner, 3> corners = {{{10, 20, 1, 2}, {30, 25, 250, 3}, {15, 40, 4, 255}}};
    // The opcode byte never reaches the colour.
    const std::uint32_t colourWord = 0x24000000 | rgb(11, 22, 33);
    // The CLUT halfword shares a word with vertex 0's u and v, so a decoder that failed to mask
    // them would not return 1 and 2. Depth 2 matches the handler's 15-bit kind.
    const auto textured = polygonWords(0x24, colourWord, corners, 0xABCD, page(0, 2));
    ASSERT_TRUE(run(kTexturedHandler, textured));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fieldsOf(lastTriangle()[i]),
                  (VertexFields{corners[i].x, corners[i].y, corners[i].u, corners[i].v, 11, 22, 33}))
            << "vertex " << i;

    // Untextured records keep u = v = 0.
    ASSERT_TRUE(run(kUntexturedHandler, polygonWords(0x20, colourWord, corners)));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fieldsOf(lastTriangle()[i]), (VertexFields{corners[i].x, corners[i].y, 0, 0, 11, 22, 33}));
}

TEST_F(PolygonCommand, SizeRuleRefusesVerticesTooFarApart) {
    struct Case {
        std::array<Corner, 3> corners;
        bool drawn;
    };
    // The limits are 1023 columns and 511 rows between any two vertices. Each refused row but the
    // last breaks them for one pair alone, by exactly one, so leaving out a single pair's check
    // would show.
    const Case cases[] = {
        {{{{0, 0}, {1023, 0}, {0, 511}}}, true},
        {{{{-1, 0}, {1023, 5}, {0, 5}}}, false},     // 0 and 1: 1024 columns
        {{{{0, 0}, {-513, 5}, {511, 5}}}, false},    // 1 and 2
        {{{{-1000, 0}, {0, 5}, {24, 5}}}, false},    // 0 and 2
        {{{{0, -1}, {5, 511}, {5, 0}}}, false},      // 0 and 1: 512 rows
        {{{{0, 0}, {5, -256}, {9, 256}}}, false},    // 1 and 2
        {{{{0, 300}, {5, 0}, {9, -212}}}, false},    // 0 and 2
        {{{{0, -256}, {5, 255}, {9, 0}}}, true},
        {{{{1023, 0}, {-1024, 0}, {0, 1}}}, false},  // x fields 0x3FF and 0x400: 2047 apart
    };
    // An offset shifts all three corners alike, so the distances and the verdicts must stay the
    // same.
    for (const int offset : {0, 1023, -1024}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(describe(offset, c.corners));
            setOffset(offset, offset);
            resetBudget();
            EXPECT_EQ(run(kUntexturedHandler, polygonWords(0x20, 0, c.corners)), c.drawn);
            EXPECT_EQ(spent(), kUntexturedCost);  // refused or not
        }
    }
}

// Through the port, on triangles without area, so that only the command's charges show.
TEST_F(PolygonCommand, ChargesTheCommandAndItsClutLoadWhateverTheSizeRuleSays) {
    // Passes the size rule at 15 rows; kTooTall fails it, with 600 rows between vertices 0 and 2.
    constexpr std::array<Corner, 3> kFlat = {{{5, 5}, {5, 9}, {5, 20}}};
    constexpr std::array<Corner, 3> kTooTall = {{{5, -300}, {5, 9}, {5, 300}}};
    // Encodes as 64 / 16 | 400 << 6 = 0x6404. That is the tag after a 4-bit load; an 8-bit load
    // adds bit 16, giving 0x16404.
    constexpr std::uint16_t kClut = clutAt(64, 400);
    struct Case {
        std::uint32_t opcode;
        std::uint32_t depth;
        bool refused;
        std::int32_t cost;
        std::uint32_t tag;  // after the command
    };
    // Depths 2 and 3 are both 15-bit and load no table, so the tag stays invalid, as it does for
    // untextured opcodes at any depth.
    const Case cases[] = {
        {0x20, 0, false, kUntexturedCost, kInvalidTag},
        {0x22, 1, true, kUntexturedCost, kInvalidTag},
        {0x24, 2, false, kTexturedCost, kInvalidTag},
        {0x27, 3, true, kTexturedCost, kInvalidTag},
        {0x24, 0, false, kTexturedCost + kClut4Cost, kClut},
        {0x25, 0, true, kTexturedCost + kClut4Cost, kClut},
        {0x26, 1, false, kTexturedCost + kClut8Cost, kClut | 0x10000u},
        {0x27, 1, true, kTexturedCost + kClut8Cost, kClut | 0x10000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.opcode << " depth " << c.depth
                                          << (c.refused ? " refused" : ""));
        // Without the cache clear, a table left by the case before could make this load free. It
        // comes before the budget reset so that its own charge is not counted.
        gp0({kClearCache, drawMode(0, c.depth)});
        resetBudget();
        sendPolygon(c.opcode, rgb(1, 2, 3), c.refused ? kTooTall : kFlat, kClut, page(1, c.depth));
        EXPECT_EQ(spent(), kRunnerCost + c.cost);
        EXPECT_EQ(s.ClutCacheTag, c.tag);
        // The table is cached now: the same command again pays no load.
        resetBudget();
        sendPolygon(c.opcode, rgb(1, 2, 3), c.refused ? kTooTall : kFlat, kClut, page(1, c.depth));
        // Only the load drops out: 0x26 at depth 1 costs 2 + 262 + 256 = 520 the first time and
        // 264 the second. For refused commands this also shows that the first one really filled
        // the cache.
        EXPECT_EQ(spent(), kRunnerCost + ((c.opcode & 4) != 0 ? kTexturedCost : kUntexturedCost));
    }
}

TEST_F(PolygonCommand, ClearsKillQuadPartOnlyWhenBothHalvesAreMarked) {
    // One untextured and one textured opcode, so both forms of the handler are covered.
    const std::uint32_t opcodes[] = {0x20, 0x26};
    checkKillQuadPartOfTriangles(opcodes);
}

TEST_F(PolygonCommand, TexturedCommandsCorrectVOfOneRowTrianglesBeforeTheSetup) {
    // Where a correction applies, the vertex on the lower row gets the upper row's v less one: 20
    // above 15 becomes 19, and 10 above 5 becomes 9. It needs a triangle one row tall, v falling
    // downward and u that varies; the other rows each miss one of these and keep their v.
    const VCorrectionCase cases[] = {  // v as the setup gets them
        {{{{0, 10, 0, 20}, {5, 11, 5, 15}, {10, 10, 10, 20}}}, {20, 19, 20}},
        {{{{0, 10, 0, 15}, {5, 11, 5, 20}, {10, 10, 10, 15}}}, {15, 20, 15}},  // v rises downward
        {{{{0, 10, 0, 20}, {5, 11, 5, 15}, {2, 12, 2, 10}}}, {20, 15, 10}},    // three rows
        {{{{0, 10, 5, 20}, {5, 11, 5, 15}, {10, 10, 5, 20}}}, {20, 15, 20}},   // u constant
        {{{{0, 0, 0, 10}, {8, 0, 8, 10}, {0, 1, 0, 5}}}, {10, 10, 9}},
        {{{{0, 0, 0, 10}, {8, 0, 8, 10}, {0, 1, 0, 20}}}, {10, 10, 20}},
    };
    checkVCorrection(kTexturedHandler, 0x24, cases);
    // The drawing offset moves the rows, not the correction.
    setOffset(-3, 100);
    // Rows 10 and 11 become 110 and 111, still one apart, so vertex 1 gets 19 as before.
    ASSERT_TRUE(run(kTexturedHandler, polygonWords(0x24, 0, cases[0].corners, 0, page(0, 2))));
    EXPECT_EQ(lastTriangle()[1].v, 19);
}

}  // namespace
}  // namespace psx::gpu::testing
