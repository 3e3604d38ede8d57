// The Gouraud triangle handlers, GP0 0x30-0x37: the records they hand to the setup, the size
// rule, their charges and CLUT step, killQuadPart, and the v correction of textured ones.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tests/raster/command_fixture.hpp"
#include "tests/raster/gouraud_fixture.hpp"

namespace psx::gpu::testing {
namespace {

constexpr TriangleKind kUntextured = gouraud(untexturedTriangle(Blend::Opaque, false));
constexpr TriangleKind kTextured15 =
    gouraud(texturedTriangle(TexelColour::Modulated, TextureDepth::Bits15, Blend::Opaque, false));
constexpr TriangleKind kTextured4 =
    gouraud(texturedTriangle(TexelColour::Raw, TextureDepth::Bits4, Blend::Subtract, false));
constexpr TriangleKind kTextured8 =
    gouraud(texturedTriangle(TexelColour::Modulated, TextureDepth::Bits8, Blend::AddQuarter, true));

// These handlers record the triangle they would pass on; run() tells whether one arrived, and
// lastTriangle() returns its vertices.
constexpr CommandHandler kUntexturedHandler = kRecordingHandler<false, kUntextured>;
constexpr CommandHandler kTexturedHandler = kRecordingHandler<false, kTextured15>;

// Red is the low byte, then green, then blue: 0x302010 is red 0x10, green 0x20, blue 0x30.
constexpr std::array<std::uint32_t, 3> kColours = {0x302010, 0x605040, 0x908070};

class GouraudCommand : public CommandFixture {
protected:
    // Supplies the Gouraud word layout to the base class through its virtual hook; the colours are
    // fixed because the interface has no parameter for them.
    std::vector<std::uint32_t> triangleWords(std::uint32_t opcode, const TriangleCorners& corners, std::uint16_t clut,
                                             std::uint32_t texturePage) const override {
        return gouraudWords(opcode, corners, kColours, clut, texturePage);
    }
};

TEST_F(GouraudCommand, EachRecordTakesItsOwnColourWordInCommandOrder) {
    const std::array<Corner, 3> corners = {{{10, 20, 1, 2}, {30, 25, 250, 3}, {15, 40, 4, 255}}};
    // The top bytes of the colour words never reach a colour: word 0's is the opcode, the
    // others' are ignored.
    const std::array<std::uint32_t, 3> colours = {0x563412, 0xFF123456, 0xAB0000FF};
    const std::array<VertexFields, 3> rgb = {{{0, 0, 0, 0, 0x12, 0x34, 0x56},
                                              {0, 0, 0, 0, 0x56, 0x34, 0x12},
                                              {0, 0, 0, 0, 0xFF, 0x00, 0x00}}};
    // Different offsets for x and y reveal a swap or a missed addition: vertex 0 at (10, 20) must
    // be recorded at (5, 27).
    setOffset(-5, 7);
    for (const std::uint32_t opcode : {0x30u, 0x34u}) {
        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << opcode);
        const bool textured = isTexturedOpcode(opcode);
        ASSERT_TRUE(run(textured ? kTexturedHandler : kUntexturedHandler,
                        gouraudWords(opcode, corners, colours, 0xABCD, page(0, 2))));
        for (int i = 0; i < 3; ++i) {
            const PolygonVertex& v = lastTriangle()[i];
            // The corners carry u and v in both passes, but an untextured record must hold zeros
            // there.
            EXPECT_EQ(fieldsOf(v), (VertexFields{corners[i].x - 5, corners[i].y + 7, textured ? corners[i].u : 0,
                                                 textured ? corners[i].v : 0, rgb[i].r, rgb[i].g, rgb[i].b}))
                << "vertex " << i;
            // The precise position repeats the integer coordinates after the offset has been
            // added, with 1 as its third component.
            EXPECT_EQ(v.precise[0], static_cast<float>(v.x));
            EXPECT_EQ(v.precise[1], static_cast<float>(v.y));
            EXPECT_EQ(v.precise[2], 1.0f);
        }
    }
}

TEST_F(GouraudCommand, SizeRuleDropsAfterTheCharge) {
    struct Case {
        std::array<Corner, 3> corners;
        bool drawn;
    };
    // The limits apply to the distance between any two vertices: up to 1023 in x and 511 in y is
    // drawn, one more is refused. The sixth case has 1023 between its first two vertices but 1024
    // between the last two.
    const Case cases[] = {
        {{{{0, 0}, {10, 0}, {0, 511}}}, true},
        {{{{0, 0}, {10, 0}, {0, 512}}}, false},
        {{{{0, 0}, {1023, 0}, {0, 5}}}, true},
        {{{{0, 0}, {1024, 0}, {0, 5}}}, false},   // x field 0x400 is -1024: still 1024 apart
        {{{{0, 0}, {5, 0}, {-1024, 5}}}, false},  // 1 and 2
        {{{{1023, 0}, {0, 3}, {-1024, 5}}}, false},
        {{{{7, 7}, {7, 7}, {7, 7}}}, true},  // degenerate: handed on, the setup draws nothing
    };
    // The offset moves all three vertices alike, so the verdict must be the same for each value,
    // even at the ends of the range.
    for (const int offset : {0, 1023, -1024}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(describe(offset, c.corners));
            setOffset(offset, offset);
            s.DrawTimeAvail = 1000;
            EXPECT_EQ(run(kUntexturedHandler, gouraudWords(0x30, c.corners, kColours)), c.drawn);
            // 1000 - 370, the untextured charge, and the same for drawn and refused triangles: the
            // time is taken before the size is judged.
            EXPECT_EQ(s.DrawTimeAvail, 630);
            s.DrawTimeAvail = 1000;
            EXPECT_EQ(run(kTexturedHandler, gouraudWords(0x34, c.corners, kColours, 0, page(0, 2))), c.drawn);
            EXPECT_EQ(s.DrawTimeAvail, 1000 - kGouraudTexturedCost);
        }
    }
}

TEST_F(GouraudCommand, ClearsKillQuadPartOnlyWhenBothHalvesAreMarked) {
    // One untextured and one textured opcode, so that both kinds of handler go through the shared
    // check.
    const std::uint32_t opcodes[] = {0x30, 0x36};
    checkKillQuadPartOfTriangles(opcodes);
}

// Through the port, on triangles without area, so that only the commands' charges show.
TEST_F(GouraudCommand, ChargesAndClutStepOfEachDepth) {
    // All x are equal, so the area is zero and no pixel cost mixes with the charges. The second
    // triangle is 512 tall, one more than the size rule allows.
    constexpr std::array<Corner, 3> kFlat = {{{5, 5}, {5, 9}, {5, 20}}};
    constexpr std::array<Corner, 3> kTooTall = {{{5, 0}, {5, 9}, {5, 512}}};
    struct Step {
        std::uint32_t opcode, depth;
        std::uint16_t clut;
        bool refused;
        std::int32_t cost;  // the handler's, with its CLUT load
        std::uint32_t tag;  // after the command
    };
    // The steps form one sequence and cannot be reordered: each starts with the CLUT that the
    // earlier ones left. The tag is the CLUT word without bit 15, plus 0x10000 for an 8-bit load,
    // so 0x0005 becomes 0x10005. A load is charged only when the cached one does not serve.
    const Step steps[] = {
        {0x30, 0, 0x0005, false, kGouraudCost, kInvalidTag},
        {0x34, 2, 0x0005, false, kGouraudTexturedCost, kInvalidTag},  // 15-bit: no CLUT
        {0x34, 0, 0x0005, false, kGouraudTexturedCost + kClut4Cost, 0x0005},
        {0x35, 0, 0x8005, false, kGouraudTexturedCost, 0x0005},  // bit 15 is not part of the CLUT
        {0x36, 1, 0x0005, false, kGouraudTexturedCost + kClut8Cost, 0x10005},
        {0x37, 1, 0x0005, true, kGouraudTexturedCost, 0x10005},
        {0x34, 0, 0x0005, false, kGouraudTexturedCost, 0x10005},  // the 8-bit load serves 4 bits
        {0x34, 0, 0x0006, false, kGouraudTexturedCost + kClut4Cost, 0x0006},
        {0x36, 1, 0x0006, false, kGouraudTexturedCost + kClut8Cost, 0x10006},  // 4 bits do not serve 8
        {0x34, 0, 0x0005, false, kGouraudTexturedCost + kClut4Cost, 0x0005},
        {0x37, 3, 0x1234, false, kGouraudTexturedCost, 0x0005},
        {0x36, 1, 0x1234, true, kGouraudTexturedCost + kClut8Cost, 0x11234},  // refused, yet loaded
        {0x34, 1, 0x1234, false, kGouraudTexturedCost, 0x11234},
        {0x35, 0, 0x7FFF, true, kGouraudTexturedCost + kClut4Cost, 0x7FFF},
    };
    // Cleared once, before the loop. Clearing at each step would force a load where the table
    // expects the cached CLUT to be reused.
    gp0({kClearCache});
    for (const Step& c : steps) {
        SCOPED_TRACE(::testing::Message() << std::hex << "opcode 0x" << c.opcode << " depth " << c.depth << " CLUT 0x"
                                          << c.clut << (c.refused ? " refused" : ""));
        resetBudget();
        send(gouraudWords(c.opcode, c.refused ? kTooTall : kFlat, kColours, c.clut, page(1, c.depth)));
        // Commands sent through the port also pay the runner's own charge, which the table leaves
        // out.
        EXPECT_EQ(spent(), kRunnerCost + c.cost);
        EXPECT_EQ(s.ClutCacheTag, c.tag);
    }
}

TEST_F(GouraudCommand, ClutComesFromTheHighHalfOfVertexZerosTextureWord) {
    // Within a row, and within a column, no two pixels are equal, so a load from a wrong row or a
    // shifted column shows up in the entries.
    for (int y = 0; y < kVramHeight; ++y)
        for (int x = 0; x < kVramWidth; ++x) setPixel(x, y, static_cast<std::uint16_t>(y << 6 ^ x));
    const auto clutHandler4 = kRecordingHandler<false, kTextured4>;
    const auto clutHandler8 = kRecordingHandler<false, kTextured8>;
    // All corners are equal, which the size rule accepts, so the handler still records a triangle.
    // The depth comes from the handler's kind, not from this page word: the 8-bit handler loads
    // 256 entries with the same words.
    std::vector<std::uint32_t> words = gouraudWords(0x35, std::array<Corner, 3>{}, kColours, 0, page(0, 0));
    struct Case {
        CommandHandler handler;
        std::uint32_t textureWord;
        int row, firstColumn, entries;
    };
    // The low six bits of the CLUT word count steps of 16 columns and the next nine are the row:
    // 0x1234 has 0x34 = 52, so column 832, and 0x1234 >> 6 = 0x48. In 0x8030 bit 15 is dropped,
    // which leaves row 0.
    const Case cases[] = {
        {clutHandler4, 0x1234ABCD, 0x48, 832, 16},
        {clutHandler4, 0x7FFF0000, 511, 1008, 16},
        {clutHandler8, 0x003F0000, 0, 1008, 256},  // wraps to column 0 of the same row
        {clutHandler8, 0x80300000, 0, 768, 256},   // ends at column 1023
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "texture word 0x" << c.textureWord);
        // Drops the previous case's CLUT, so that each case has to load its own.
        gp0({kClearCache});
        // Word 0 is the opcode with the first colour, word 1 the position, word 2 the texture word
        // of vertex 0.
        words[2] = c.textureWord;
        ASSERT_TRUE(run(c.handler, words));
        EXPECT_EQ(lastTriangle()[0].u, static_cast<int>(c.textureWord & 0xFF));
        EXPECT_EQ(lastTriangle()[0].v, static_cast<int>((c.textureWord >> 8) & 0xFF));
        // The mask wraps the column within the row: from column 1008, entry 16 is read at column
        // 0.
        for (int i = 0; i < c.entries; ++i)
            ASSERT_EQ(s.ClutCache[i], pixel((c.firstColumn + i) & 1023, c.row)) << "entry " << i;
    }
}

TEST_F(GouraudCommand, TexturedCommandsCorrectVOfOneRowTrianglesBeforeTheSetup) {
    // Where v is equal along the row of two vertices and falls from the upper row to the lower,
    // the lower row gets the upper v minus one. In the first case 3 becomes 10 - 1 = 9; in the
    // last the single vertex is on top with 20, so both lower ones become 19. The two middle cases
    // must pass unchanged.
    const VCorrectionCase cases[] = {  // v as the setup gets them
        {{{{0, 0, 0, 10}, {8, 0, 8, 10}, {0, 1, 0, 3}}}, {10, 10, 9}},
        {{{{0, 0, 0, 10}, {8, 0, 8, 10}, {0, 1, 0, 12}}}, {10, 10, 12}},  // v rises downward
        {{{{0, 0, 0, 11}, {8, 0, 8, 10}, {0, 1, 0, 3}}}, {11, 10, 3}},    // v changes along the row
        {{{{0, 1, 0, 10}, {8, 1, 8, 10}, {0, 0, 0, 20}}}, {19, 19, 20}},
    };
    checkVCorrection(kTexturedHandler, 0x34, cases);
}

}  // namespace
}  // namespace psx::gpu::testing
