// The cut of oversized terrain packets: midpoints worked by hand from the cut's rules, the chain
// the pieces take the packet's place in, and the pieces covering their parent.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/machine/log_capture.hpp"
#include "tests/support_title/orvik1_terrain_level.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/render/projected_vertex.hpp"
#include "titles/orvik/render/terrain/polygon_linking.hpp"
#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik/render/guest_depth_bins.hpp"
#include "titles/orvik/render/terrain/terrain_scratchpad.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"

namespace {

// Builds a chain of packets in guest memory, has linkTerrainPolygons cut the recorded ones, and
// checks the triangles that replace them. Linking sets up an empty ordering table and an empty
// list; record() writes a packet, appends it to its bucket and notes its address in the list, and
// run() writes the pieces from kPieces on. Tests then read the pieces, the bucket's chain and its
// tail. Bounds have to be changed and neighbours planted before run(), since the pieces are
// spliced into the chain as it then stands.
constexpr std::uint32_t kWorkArea = 0x80140000;
// The 0x2000 here and the oversizedListOffset in kRecord must stay equal, as the context is given
// only kWorkArea and that offset.
constexpr std::uint32_t kList = kWorkArea + 0x2000;
constexpr std::uint32_t kTableCell = 0x80150000;
constexpr std::uint32_t kTable = 0x80150100;  // 64 buckets
constexpr std::uint32_t kRecorded = 0x80160000;
constexpr std::uint32_t kPieces = 0x80170000;
constexpr orvik::TerrainDrawRecord kRecord{.native = {}, .screen = {.right = 512, .top = 0x00010000, .bottom = 0x01000000},
                                           .oversizedListOffset = 0x2000};
constexpr orvik::TitleDrawLayout kLayout{.binsBaseCell = kTableCell};
// Top and bottom carry y in their upper half, as screen words do, so these stand for 1 and 256.
constexpr orvik::ScreenBounds kBounds{.left = 0, .right = 512, .top = 0x00010000, .bottom = 0x01000000};
// Far beyond every piece of the large polygons, so that none is dropped at an edge.
constexpr orvik::ScreenBounds kWideBounds{.left = -5000, .right = 5000, .top = -5000 * 0x10000, .bottom = 5000 * 0x10000};
const orvik::CutTables& kCuts = orvik1::facts::kTerrainViewport.cuts;

constexpr std::uint32_t word(std::int32_t x, std::int32_t y) {
    // x is masked so that a negative value cannot spill into y's half: (-13, 60) gives 0x003CFFF3.
    return (static_cast<std::uint32_t>(x) & 0xFFFF) | static_cast<std::uint32_t>(y) << 16;
}

// A corner as a test states it. The colour of corner 0 also carries the command in its top byte;
// uv holds only the coordinates, u in the low byte and v in the next, as record() adds the upper
// half.
struct Corner {
    std::int32_t x, y;
    orvik::VertexCompanion companion;
    std::uint32_t colour;
    std::uint32_t uv;
};

struct Linking : render_test::RenderMachine {
    orvik::TerrainDrawContext context{writer, kRecord, kLayout, kBounds, 0, kWorkArea};

    Linking() {
        synthetic::orvik1_terrain::writeCutTables(core);
        poke(kTableCell, kTable);
        // Two words for each of the 64 buckets, tail then head; zero marks a bucket as empty.
        for (std::uint32_t i = 0; i < 128; ++i) poke(kTable + 4 * i, 0);
        context.packetCursor = kPieces;
        context.orderingTable = kTable;
        // The cell holds the next free slot of the list, so pointing it at the list's start leaves
        // the list empty.
        poke(orvik::terrain_scratchpad::kOversizedCursor, kList);
    }

    // A packet as the fine split leaves it, appended to the bucket and recorded.
    std::uint32_t record(std::uint32_t at, std::span<const Corner> corners, std::uint32_t bucket) {
        const bool quad = corners.size() == 4;
        poke(at, quad ? 0x0C000000 : 0x09000000);
        for (std::uint32_t i = 0; i < corners.size(); ++i) {
            const Corner& c = corners[i];
            poke(at + 4 + 12 * i, c.colour);
            orvik::writeVertex(writer, at + 8 + 12 * i, {word(c.x, c.y), c.companion});
            // The upper half of the first texture word is the CLUT and that of the second the
            // texture page; the later corners have nothing to carry there.
            const std::uint32_t high = i == 0 ? 0x7800 : i == 1 ? 0x0008 : 0;
            poke(at + 12 + 12 * i, high << 16 | c.uv);
        }
        writer.appendToChain(kTable + 8 * bucket, at, at);
        // Listing takes two writes: the address into the free slot, then the cursor one word on.
        // Without them the packet would be chained but not cut.
        const std::uint32_t cursor = peek(orvik::terrain_scratchpad::kOversizedCursor);
        poke(cursor, at);
        poke(orvik::terrain_scratchpad::kOversizedCursor, cursor + 4);
        return at;
    }

    void run() { orvik::linkTerrainPolygons(context, kCuts); }

    // The packets of a bucket's chain from its head, the recorded (emptied) ones included.
    std::vector<std::uint32_t> chain(std::uint32_t bucket) {
        std::vector<std::uint32_t> packets;
        // The head is the bucket's second word. The limit of 1000 ends the walk if a wrong link
        // closes a loop, so that the test fails instead of hanging.
        for (std::uint32_t p = peek(kTable + 8 * bucket + 4); p != 0 && packets.size() < 1000;) {
            packets.push_back(p);
            // A link holds the low 24 bits of an address; 0 ends the chain, otherwise the top byte
            // 0x80 is put back.
            const std::uint32_t link = peek(p) & 0xFFFFFF;
            p = link == 0 ? 0 : 0x80000000 | link;
        }
        return packets;
    }
    // Divides by the 40 bytes of a triangle packet, which holds for a quad as well because its
    // pieces are triangles.
    std::uint32_t pieces() const { return (context.packetCursor - kPieces) / 40; }
};

// Corner 0 (10, 20), corner 1 (31, -5), corner 2 (-13, 60): midpoint 1 is (20, 7), midpoint 3
// (-2, 40): the halving rounds toward minus infinity.
const std::array<Corner, 3> kTriangle{{
    {10, 20, {.x = 10.5f, .y = 20.25f, .depth = 100, .layer = 64, .w = 7}, 0x34FF0102, 0x2010},
    {31, -5, {.x = 31.0f, .y = -5.0f, .depth = 300, .layer = 32, .w = 1}, 0x00010203, 0x4030},
    {-13, 60, {.x = -13.0f, .y = 60.0f, .depth = 0, .layer = 0, .w = 0}, 0x00FE00FF, 0x7F51},
}};

TEST(PolygonLinking, MidpointsAverageWordsColoursAndTexturesAndTakeTheHarmonicDepth) {
    Linking m;
    m.record(kRecorded, kTriangle, 3);
    m.run();
    // The first piece is corners 0, midpoint 1, midpoint 3.
    const std::uint32_t q = kPieces;
    EXPECT_EQ(m.peek(q), 0x09000000u | ((q + 40) & 0xFFFFFF)) << "tagged and linked to the next piece";
    EXPECT_EQ(m.peek(q + 4), 0x34FF0102u);
    // The mask clears the low bit of the green and blue bytes, so the shift cannot push it into
    // the byte below. Here 0x34FE0002 + 0x00000203 = 0x34FE0205, halved 0x1A7F0102. The top byte
    // ends as half the command, but the GPU reads a command only from the packet's first colour
    // word.
    EXPECT_EQ(m.peek(q + 16), 0x1A7F0102u) << "((c0 & 0xFFFEFEFF) + (c1 & 0xFFFEFEFF)) >> 1";
    EXPECT_EQ(m.peek(q + 28), 0x1AFE0080u);
    EXPECT_EQ(m.peek(q + 12), 0x78002010u) << "corner 0's coordinates with the CLUT";
    EXPECT_EQ(m.peek(q + 24), 0x00083020u) << "the mean of each byte, with the texture page";
    EXPECT_EQ(m.peek(q + 36), 0x00004F30u) << "u (0x10 + 0x51) >> 1 and v (0x20 + 0x7F) >> 1, no carry between";

    const orvik::ProjectedVertex a = orvik::readProjectedVertex(m.writer, q + 8);
    const orvik::ProjectedVertex b = orvik::readProjectedVertex(m.writer, q + 20);
    const orvik::ProjectedVertex c = orvik::readProjectedVertex(m.writer, q + 32);
    EXPECT_EQ(a.word, word(10, 20));
    EXPECT_EQ(a.companion.w, 7) << "a corner keeps its companion";
    EXPECT_EQ(b.word, word(20, 7));
    // The companion is averaged from the corners' own fractions, (10.5 + 31) / 2 = 20.75, not from
    // the rounded word.
    EXPECT_FLOAT_EQ(b.companion.x, 20.75f);
    EXPECT_FLOAT_EQ(b.companion.y, 7.625f);
    EXPECT_FLOAT_EQ(b.companion.depth, 150.0f) << "1 / (0.5 / 100 + 0.5 / 300)";
    EXPECT_EQ(b.companion.layer, 64) << "the first corner's layer";
    EXPECT_EQ(b.companion.w, 0);
    EXPECT_EQ(c.word, word(-2, 40));
    EXPECT_EQ(c.companion.depth, 0) << "a corner at depth 0 gives no depth";
    EXPECT_EQ(m.core.read8(kRecorded + 3), 0) << "the recorded packet stays as an empty node";
}

TEST(PolygonLinking, AnEmptyListChangesNothing) {
    Linking m;
    const std::vector<std::uint8_t> ram(m.core.ram.begin(), m.core.ram.end());
    const std::vector<std::uint8_t> scratchpad(m.core.scratchpad.begin(), m.core.scratchpad.end());
    m.run();
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), m.core.ram.begin()));
    EXPECT_TRUE(std::equal(scratchpad.begin(), scratchpad.end(), m.core.scratchpad.begin()));
    EXPECT_EQ(m.context.packetCursor, kPieces);
}

// A small triangle inside the screen: its four grid pieces and three fillers are all drawn.
const std::array<Corner, 3> kSmall{{{100, 100, {}, 0x34808080, 0},
                                    {200, 100, {}, 0x00808080, 0},
                                    {100, 200, {}, 0x00808080, 0}}};

TEST(PolygonLinking, ThePiecesTakeTheRecordedPacketsPlaceInItsChain) {
    struct Case {
        const char* what;
        bool before, after;  // packets around the recorded one in its bucket
        bool tailNamed;      // the bucket's tail names it when it ends the chain
    };
    const Case cases[] = {
        {"in the middle", true, true, true},
        {"at the end", true, false, true},
        {"alone", false, false, true},
        {"at the end, named only just past the table's last bucket", true, false, false},
    };
    for (const Case& c : cases) {
        Linking m;
        constexpr std::uint32_t kBefore = 0x80161000, kAfter = 0x80162000;
        if (c.before) {
            m.poke(kBefore, 0x00000000);
            m.writer.appendToChain(kTable + 8 * 5, kBefore, kBefore);
        }
        m.record(kRecorded, kSmall, 5);
        if (c.after) {
            m.poke(kAfter, 0x00000000);
            m.writer.appendToChain(kTable + 8 * 5, kAfter, kAfter);
        }
        // The first address after the buckets. The last row plants the packet's address there and
        // points the bucket's own tail at kBefore, so a search of the tails that went one slot too
        // far would find it and rewrite that word.
        constexpr std::uint32_t kPastTheTable = kTable + 8 * orvik::GuestDepthBins::kMainSlots;
        if (!c.tailNamed) {
            m.poke(kTable + 8 * 5, kBefore);
            m.poke(kPastTheTable, kRecorded);
        }
        const std::string log = machine_test::captureLog("", [&] { m.run(); });
        EXPECT_TRUE(log.empty()) << c.what << ": " << log;
        ASSERT_EQ(m.pieces(), 7u) << c.what;

        std::vector<std::uint32_t> expected;
        if (c.before) expected.push_back(kBefore);
        expected.push_back(kRecorded);
        for (std::uint32_t i = 0; i < 7; ++i) expected.push_back(kPieces + 40 * i);
        if (c.after) expected.push_back(kAfter);
        EXPECT_EQ(m.chain(5), expected) << c.what;
        // Only a bucket whose tail named the recorded packet gets a new tail, the last piece; the
        // other two rows keep the tail they had.
        const std::uint32_t tail = c.after ? kAfter : c.tailNamed ? kPieces + 40 * 6 : kBefore;
        EXPECT_EQ(m.peek(kTable + 8 * 5), tail) << c.what << ": the bucket's tail";
        if (!c.tailNamed) EXPECT_EQ(m.peek(kPastTheTable), kRecorded) << c.what << ": the walk stops at the table's end";
    }
}

TEST(PolygonLinking, PiecesBeyondOneEdgeLeaveAnEmptyNodeThatPassesTheChainOn) {
    Linking m;
    constexpr std::uint32_t kAfter = 0x80162000;
    // All four x lie below the left bound 0, so no piece can reach the screen.
    const std::array<Corner, 4> left{{{-300, 50, {}, 0x3C808080, 0},
                                      {-100, 50, {}, 0x00808080, 0},
                                      {-300, 150, {}, 0x00808080, 0},
                                      {-100, 150, {}, 0x00808080, 0}}};
    m.record(kRecorded, left, 2);
    m.poke(kAfter, 0);
    m.writer.appendToChain(kTable + 8 * 2, kAfter, kAfter);
    m.run();
    EXPECT_EQ(m.pieces(), 0u);
    EXPECT_EQ(m.chain(2), (std::vector<std::uint32_t>{kRecorded, kAfter}));
    EXPECT_EQ(m.peek(kRecorded) >> 24, 0u) << "its length is 0";
}

// Twice the GPU's width: every grid piece of the first cut is cut again, the fillers never.
TEST(PolygonLinking, PiecesStillTooLargeAreCutAgainInTheSameRunUnlessMarked) {
    Linking m;
    m.context.bounds = kWideBounds;
    const std::array<Corner, 4> wide{{{0, 10, {}, 0x3C808080, 0},
                                      {4000, 10, {}, 0x00808080, 0},
                                      {0, 200, {}, 0x00808080, 0},
                                      {4000, 200, {}, 0x00808080, 0}}};
    m.record(kRecorded, wide, 1);
    m.run();
    // Halving 4000 gives 2000, still over 1023, and halving that gives 1000, which fits. A grid
    // triangle that is cut again keeps its 40 bytes, so it still counts: 12 + 56 = 68.
    EXPECT_EQ(m.pieces(), 12u + 8 * 7) << "12 pieces of the quad, then 7 of each of its 8 grid triangles";
    EXPECT_EQ(m.peek(kPieces + 4) >> 24, 0x34u) << "a quad's pieces take the triangle command";
}

struct Point {
    double x, y;
};
Point pointOf(std::uint32_t w) {
    return {static_cast<double>(static_cast<std::int16_t>(w & 0xFFFF)), static_cast<double>(static_cast<std::int16_t>(w >> 16))};
}
TEST(PolygonLinking, ARecordedPacketOutsideMainRamEndsTheRunWithAWarning) {
    Linking m;
    // Listed by hand, as record() would first try to store a packet at this address.
    m.poke(kList, 0x9FC00000);
    m.poke(orvik::terrain_scratchpad::kOversizedCursor, kList + 4);
    const std::string log = machine_test::captureLog("", [&] { m.run(); });
    EXPECT_EQ(m.pieces(), 0u);
    EXPECT_NE(log.find("0x9FC00000"), std::string::npos) << log;
}

double area(Point a, Point b, Point c) { return ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2; }
bool inside(Point p, const std::array<Point, 3>& t) {
    const double d1 = area(t[0], t[1], p), d2 = area(t[1], t[2], p), d3 = area(t[2], t[0], p);
    // Either sign may hold throughout, so a piece's winding does not matter, and a point on an
    // edge counts as inside.
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

TEST(PolygonLinking, CutPiecesCoverTheirParentWithoutOverlap) {
    for (const bool quad : {false, true}) {
        Linking m;
        m.context.bounds = kWideBounds;
        // The height of 600 exceeds the 511 the GPU takes, while the halves, 400 by 300, fit, so
        // one cut is enough. The coordinates halve without rounding, which lets the areas be
        // compared exactly.
        const std::array<Corner, 4> corners{{{0, 16, {}, 0x3C808080, 0},
                                             {800, 16, {}, 0x00808080, 0},
                                             {0, 616, {}, 0x00808080, 0},
                                             {800, 616, {}, 0x00808080, 0}}};
        m.record(kRecorded, std::span(corners).first(quad ? 4 : 3), 1);
        m.run();
        const double parent = quad ? 800.0 * 600 : 800.0 * 600 / 2;
        double sum = 0;
        std::vector<std::array<Point, 3>> pieces;
        for (std::uint32_t i = 0; i < m.pieces(); ++i) {
            const std::uint32_t q = kPieces + 40 * i;
            pieces.push_back({pointOf(m.peek(q + 8)), pointOf(m.peek(q + 20)), pointOf(m.peek(q + 32))});
            sum += std::abs(area(pieces.back()[0], pieces.back()[1], pieces.back()[2]));
        }
        EXPECT_EQ(sum, parent) << (quad ? "quad" : "triangle") << ": the pieces' areas add up to the parent's";
        // Equal areas alone could hide a gap beside an overlap. These samples look for gaps, and
        // an overlap without a gap would make the sum too large.
        for (double px = 1.5; px < 800; px += 37.3)
            for (double py = 17.5; py < 616; py += 29.1) {
                // Skips points past the slanted side from (800, 16) to (0, 616), along which x /
                // 800 + (y - 16) / 600 is 1.
                if (!quad && px / 800 + (py - 16) / 600 >= 1) continue;
                const bool covered =
                    std::any_of(pieces.begin(), pieces.end(), [&](const auto& t) { return inside({px, py}, t); });
                EXPECT_TRUE(covered) << px << ", " << py;
            }
    }
}

}  // namespace
