// The terrain packet writer: the packet layout against the GPU's own command lengths, sub-triangles
// of a split grid with their colour, texture and bucket, the filler groups, the chain links, the
// winding tests and the size classes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "gpu/record/command_decode.hpp"
#include "tests/titles/render/terrain/terrain_machine.hpp"
#include "titles/orvik/render/terrain/terrain_packet.hpp"

namespace {

using orvik::TerrainDrawContext;
using terrain_test::kOrderingTable;
using terrain_test::kPackets;
using terrain_test::screenWord;
using terrain_test::TerrainMachine;
namespace pad = orvik::terrain_scratchpad;

// Drives the terrain draw context on a fresh TerrainMachine and reads its work back from guest
// memory. The linking tests plant vertex entries in the scratchpad and sub-triangle records at
// kTable, call the context and look at the packets from kPackets on. The packet cursor and the
// bucket's tail tell whether a polygon was kept: both stay put when it is dropped. The winding and
// size tests pass screen words straight in, so they need neither entries nor records.
constexpr std::uint32_t kTable = 0x80150000;

TEST(TerrainPacketWriter, PacketLayoutMatchesTheGpuCommands) {
    // The offsets of the packet table, vertex by vertex: colour, vertex, texture coordinates.
    constexpr std::array<std::array<std::uint32_t, 3>, 4> kSlots{{{4, 8, 12}, {16, 20, 24}, {28, 32, 36}, {40, 44, 48}}};
    for (std::uint32_t v = 0; v < 4; ++v) {
        EXPECT_EQ(orvik::packetColour(v), kSlots[v][0]);
        EXPECT_EQ(orvik::packetVertex(v), kSlots[v][1]);
        EXPECT_EQ(orvik::packetTexture(v), kSlots[v][2]);
    }
    // Tag length = the data words the GPU takes for the command the colour slot carries, and
    // the packet is the tag and those words.
    const struct {
        orvik::TerrainPacketShape shape;
        std::uint32_t command;
    } cases[] = {{orvik::kTerrainTriangle, 0x34000000}, {orvik::kTerrainTriangle, 0x36000000},
                 {orvik::kTerrainQuad, 0x3C000000}, {orvik::kTerrainQuad, 0x3E000000}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.shape.tag >> 24, psx::gpu::fullCommandWordCount(c.command)) << std::hex << c.command;
        // A triangle is 4 * (1 + 9) = 40 bytes and a quad 4 * (1 + 12) = 52; the last texture
        // word, at 36 or 48, has to end exactly there.
        EXPECT_EQ(c.shape.bytes, 4 * (1 + (c.shape.tag >> 24)));
        EXPECT_EQ(orvik::packetTexture(c.shape.vertices - 1) + 4, c.shape.bytes);
    }
}

TEST(TerrainPacketWriter, PacketsOfOneBucketChainInOrderAndTheLastKeepsLinkZero) {
    TerrainMachine m;
    const orvik::ChainedPacket first = m.context.beginTriangle(5);
    EXPECT_EQ(first.previousTail, 0u);
    EXPECT_EQ(first.packet, kPackets);
    EXPECT_EQ(m.peek(kPackets), 0x09000000u) << "the last tag of a chain links nowhere";
    const orvik::ChainedPacket second = m.context.beginQuad(5);
    EXPECT_EQ(second.previousTail, kPackets);
    EXPECT_EQ(second.packet, kPackets + 40);
    // Chaining fills only the low 24 bits of the earlier tag, so its length byte 0x09 must survive
    // the link.
    EXPECT_EQ(m.peek(kPackets), 0x09000000u | ((kPackets + 40) & 0xFFFFFF));
    EXPECT_EQ(m.peek(second.packet), 0x0C000000u);
    EXPECT_EQ(m.head(5), kPackets);
    EXPECT_EQ(m.tail(5), kPackets + 40);
    EXPECT_EQ(m.context.packetCursor, kPackets + 92);
}

// A sub-triangle record naming entries a, b, c with texture deltas d0, d1 (signed), d2.
void subTriangle(TerrainMachine& m, std::uint32_t address, std::array<std::uint32_t, 3> entries, std::uint16_t d0,
                 std::int16_t d1, std::uint16_t d2) {
    // Entries are stored as byte offsets, 16 per entry, two to a word with the later one on top.
    // Entries 2, 5, 7 with the deltas of the next test pack to 0x00500020, 0x00700102 and
    // 0xFDFF0304.
    m.poke(address, (entries[0] * 16) << 16 | entries[1] * 16);
    m.poke(address + 4, (entries[2] * 16) << 16 | d0);
    m.poke(address + 8, static_cast<std::uint32_t>(static_cast<std::uint16_t>(d1)) << 16 | d2);
}

TEST(TerrainPacketWriter, ASubTriangleTakesItsEntriesTextureAndBucket) {
    TerrainMachine m;
    // This pc has to come back as the provenance of a derived vertex record; the last check reads
    // it.
    m.core.dispatchPc = 0x800258F0;
    // Only this entry gets a fractional companion, so a first vertex rebuilt from its screen word
    // would show x = 100 instead of 100.25.
    m.writer.writeShadowed(pad::splitEntry(2), screenWord(100, 50), {.x = 100.25f, .y = 50.5f, .depth = 40, .w = 3});
    m.poke(pad::splitEntry(2) + 4, 300);
    m.poke(pad::splitEntry(2) + 8, 0x3C102030);
    // An entry's second word holds the edge bits in its top four bits and the depth below them.
    // The 0x4000 and 0x1000 must not leak into the bucket sum, and since no edge bit is common to
    // all three entries, the triangle is kept.
    m.splitEntry(5, screenWord(-20, 90), 0x4000 | 200, 0x00405060);
    m.splitEntry(7, screenWord(130, 99), 0x1000 | 100, 0x00708090);
    subTriangle(m, kTable, {2, 5, 7}, 0x0102, -0x0201, 0x0304);
    m.poke(kOrderingTable + 8 * 9, 0x80160000);  // bucket 9 already ends at a packet
    m.poke(0x80160000, 0x09000000);

    // The first and third texture words equal baseWord1 plus their delta. The second equals
    // baseWord2 plus a sign-extended delta: 0x00140000 - 0x0201 = 0x0013FDFF, with the borrow
    // reaching the upper half.
    const orvik::SubTriangleTexture texture{.baseWord0 = 0x08000000, .baseWord1 = 0x7F000000, .baseWord2 = 0x00140000,
                                            .bucketBase = 4};
    m.context.linkPolygon(kTable, texture);

    // (300 + 200 + 2 * 100) >> 7 = 5 past the base.
    EXPECT_EQ(m.tail(9), kPackets);
    EXPECT_EQ(m.peek(0x80160000) & 0xFFFFFF, kPackets & 0xFFFFFF);
    EXPECT_EQ(m.context.resultV0, 4u);
    EXPECT_EQ(m.context.resultV1, 0x80160000u);
    // The first colour word takes the triangle command 0x34 in place of the 0x3C its entry
    // carries; the other two colours pass unchanged.
    const std::array<std::uint32_t, 10> expected{0x09000000,  0x34102030, screenWord(100, 50), 0x7F000102,
                                                 0x00405060,  screenWord(-20, 90), 0x0013FDFF, 0x00708090,
                                                 screenWord(130, 99), 0x7F000304};
    for (std::uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(m.peek(kPackets + 4 * i), expected[i]) << i;
    EXPECT_EQ(m.context.packetCursor, kPackets + 40);

    // The first vertex keeps its precise record; the others derive theirs; all take layer 4 * 32.
    const orvik::ShadowRecord precise = m.shadowOf(kPackets + 8);
    ASSERT_EQ(precise.valid, 1);
    EXPECT_EQ(precise.companion.x, 100.25f);
    EXPECT_EQ(precise.companion.depth, 40.0f);
    EXPECT_EQ(precise.companion.w, 3.0f);
    EXPECT_EQ(precise.companion.layer, 128.0f);
    const orvik::ShadowRecord derived = m.shadowOf(kPackets + 20);
    ASSERT_EQ(derived.valid, 1);
    EXPECT_EQ(derived.companion.x, -20.0f);
    EXPECT_EQ(derived.companion.y, 90.0f);
    EXPECT_EQ(derived.companion.depth, 0.0f);
    EXPECT_EQ(derived.companion.layer, 128.0f);
    EXPECT_EQ(m.core.preciseShadow.lookup(kPackets + 32, screenWord(130, 99))->provenance, 0x800258F0u);
}

TEST(TerrainPacketWriter, ASubTriangleWhollyBeyondOneEdgeIsDropped) {
    // An edge bit drops the triangle when all three entries have it: 0x5000 & 0x6000 & 0xC000 =
    // 0x4000 drops it, while 0x1000 & 0x2000 & 0x4000 = 0 keeps it.
    const struct {
        std::array<std::uint32_t, 3> edges;
        bool kept;
    } cases[] = {
        {{0x4000 | 0x1000, 0x4000 | 0x2000, 0x4000 | 0x8000}, false},  // all left, with other bits too
        {{0x1000, 0x2000, 0x4000}, true},                             // spread over the vertices
        {{0xF000, 0xF000, 0xF000}, false},                            // behind the eye
        {{0x8000, 0x8000, 0x0000}, true},
    };
    for (const auto& c : cases) {
        TerrainMachine m;
        // Depth 64 at all three entries gives (64 + 64 + 2 * 64) >> 7 = 2, the bucket checked
        // below.
        for (std::uint32_t i = 0; i < 3; ++i) m.splitEntry(i, screenWord(10 * i, 20), c.edges[i] | 64, 0x340000FF);
        subTriangle(m, kTable, {0, 1, 2}, 0, 0, 0);
        m.context.linkPolygon(kTable, {.bucketBase = 0});
        EXPECT_EQ(m.context.packetCursor != kPackets, c.kept) << std::hex << c.edges[0] << " " << c.edges[1];
        EXPECT_EQ(m.tail(2) != 0, c.kept);
    }
}

TEST(TerrainPacketWriter, FillerGroupsEmitTheirRecordsLowestByteFirst) {
    TerrainMachine m;
    // Entry i is at x = i; group g's record k names entries 3g + k, 12 + k, 15 + k.
    for (std::uint32_t i = 0; i < 18; ++i) m.splitEntry(i, screenWord(static_cast<std::int32_t>(i), 30), 8, 0);
    for (std::uint32_t g = 0; g < 4; ++g)
        for (std::uint32_t k = 0; k < 3; ++k) subTriangle(m, kTable + 36 * g + 12 * k, {3 * g + k, 12 + k, 15 + k}, 0, 0, 0);

    // One byte steers one group of 36 table bytes. 0x00010200 read from the bottom is 0x00, 0x02,
    // 0x01, 0x00, so groups 0 and 3 emit nothing. The 3 is the number of records in a group, the 1
    // how many are withheld while bit 0 is clear.
    m.context.emitGroups(0x00010200, kTable, {.bucketBase = 0}, 3, 1);

    // Group 1 (byte 0x02, bit 0 clear) emits 3 - 1 records, group 2 (0x01) all 3.
    std::vector<std::uint32_t> firstVertices;
    for (std::uint32_t p = kPackets; p < m.context.packetCursor; p += 40) firstVertices.push_back(m.peek(p + 8) & 0xFFFF);
    EXPECT_EQ(firstVertices, (std::vector<std::uint32_t>{3, 4, 6, 7, 8}));
}

TEST(TerrainPacketWriter, EntriesComeFromTheTopThreeBytes) {
    // A byte times 16 is the entry's offset from 0x1F800000, so 0xFF gives 0x1F800FF0; the lowest
    // byte, 0x77, has no effect.
    EXPECT_EQ(TerrainDrawContext::entriesOf(0x0102FF77),
              (std::array<std::uint32_t, 3>{0x1F800010, 0x1F800020, 0x1F800FF0}));
}

// Counter-clockwise on screen (y down) is the GTE's positive area.
constexpr std::array<std::uint32_t, 3> kFront{screenWord(1, 2), screenWord(11, 2), screenWord(1, 12)};
constexpr std::array<std::uint32_t, 3> kBack{screenWord(1, 2), screenWord(1, 12), screenWord(11, 2)};

TEST(TerrainPacketWriter, WindingTestsFollowDoubleSidedAndReversedFlags) {
    // Bit 0 of the flags accepts both windings, 0x100 swaps which one faces, and forced accepts a
    // back-facing triangle with no flag set. Area 0 counts as facing.
    const struct {
        std::array<std::uint32_t, 3> words;
        std::uint32_t flags;
        bool forced;
        bool facing;
    } cases[] = {
        {kFront, 0, false, true},     {kBack, 0, false, false},  {kBack, 1, false, true},
        {kBack, 0x100, false, true},  {kFront, 0x100, false, false}, {kBack, 0, true, true},
        {{screenWord(0, 0), screenWord(5, 5), screenWord(10, 10)}, 0, false, true},  // area 0
    };
    for (const auto& c : cases) {
        TerrainMachine m;
        EXPECT_EQ(m.context.facingTriangle(c.words, c.flags, c.forced), c.facing) << c.flags << c.forced;
    }
}

TEST(TerrainPacketWriter, QuadsTryTheirSecondTriangle) {
    // Triangle 0, 1, 2 faces away; the second (3, 2, 1) faces the eye only for the convex quad.
    const std::uint32_t v0 = screenWord(0, 0), v1 = screenWord(0, 10), v2 = screenWord(10, 0);
    // Twice the first triangle's area is -100 in both rows. From corner 3 at (1, 1) the second
    // gives 9 * 9 - 1 * 1 = 80 and faces; from (20, 20) it gives 100 - 400 = -300, so the quad is
    // dropped. Either value of order must give the same answer.
    const struct {
        std::array<std::uint32_t, 4> words;
        bool facing;
    } cases[] = {{{v0, v1, v2, screenWord(1, 1)}, true}, {{v0, v1, v2, screenWord(20, 20)}, false}};
    for (const auto& c : cases)
        for (const std::uint32_t order : {0u, 1u}) {
            TerrainMachine m;
            EXPECT_EQ(m.context.facingQuad(c.words, 0, order), c.facing) << order;
            EXPECT_EQ(m.context.facingDetailQuad(c.words, 0, false), c.facing);
            EXPECT_TRUE(m.context.facingDetailQuad(c.words, 0, true)) << "skip";
            EXPECT_TRUE(m.context.facingDetailQuad(c.words, 1, false)) << "double-sided";
        }
}

TEST(TerrainPacketWriter, ABackFacingPolygonLeavesOnlyItsFirstWordAtTheCursor) {
    TerrainMachine m;
    EXPECT_TRUE(m.context.keepTriangle(kBack, false, 0)) << "no winding test asked";
    EXPECT_EQ(m.peek(kPackets + 8), 0u);
    EXPECT_FALSE(m.context.keepTriangle(kBack, true, 0));
    EXPECT_EQ(m.peek(kPackets + 8), kBack[0]) << "left for the next packet to overwrite";
    EXPECT_EQ(m.peek(kPackets), 0u);
    EXPECT_EQ(m.context.packetCursor, kPackets);

    TerrainMachine quad;
    // Corner 3 is placed so that the second triangle faces away too (twice its area is -300);
    // otherwise the quad would be kept through it.
    const std::array<std::uint32_t, 4> bent{kBack[0], kBack[1], kBack[2], screenWord(21, 22)};
    EXPECT_FALSE(quad.context.keepQuad(bent, true, 0, 1));
    EXPECT_EQ(quad.peek(kPackets + 8), kBack[0]);
    EXPECT_EQ(quad.context.packetCursor, kPackets);
}

TEST(TerrainPacketWriter, SizeClassesMarkWhatTheGpuCannotDraw) {
    // Class 1 means a pair of corners more than 511 apart in y, class 2 more than 1023 in x, class
    // 0 neither. Corners 0 and 3 are not compared, because the two triangles of a quad, 0 1 2 and
    // 1 2 3, have no edge between them: the gap of 1200 in the fourth row passes.
    const struct {
        std::vector<std::uint32_t> words;
        std::uint32_t sizeClass;
    } cases[] = {
        {{screenWord(0, 0), screenWord(10, 512), screenWord(20, 5)}, 1},                  // 512 tall
        {{screenWord(0, -256), screenWord(1024, 255), screenWord(0, 0)}, 2},              // 511 x 1024
        {{screenWord(0, 0), screenWord(1023, 511), screenWord(5, 5)}, 0},                 // the limits
        {{screenWord(-600, 0), screenWord(0, 0), screenWord(0, 0), screenWord(600, 0)}, 0},  // only (0, 3)
        {{screenWord(0, 0), screenWord(0, 0), screenWord(0, -300), screenWord(0, 300)}, 1},  // (2, 3)
        {{screenWord(0, 0), screenWord(-600, 0), screenWord(0, 0), screenWord(600, 0)}, 2},  // (1, 3)
    };
    for (const auto& c : cases) EXPECT_EQ(TerrainDrawContext::sizeClass(c.words), c.sizeClass) << std::hex << c.words[1];
}

}  // namespace
