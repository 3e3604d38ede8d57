// The split passes: the list walk, the first title's sector frame, the coarse and fine passes'
// sub-polygons against their grid, fillers, dropped and oversized sub-polygons, and every packet
// of random near polygons well formed in its bucket's chain.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "gpu/record/command_decode.hpp"
#include "tests/titles/render/terrain/title1_split_fixture.hpp"
#include "titles/orvik/render/packet_chain.hpp"
#include "titles/orvik/render/terrain/split_polygon_pass.hpp"
#include "titles/orvik1/render/terrain/split_pass.hpp"

namespace {

using namespace terrain_test;
using orvik::guest_terrain::PolygonRef;
using orvik::guest_terrain::SectorFrame;
using orvik1::terrain::CoarsePass;
using orvik1::terrain::FinePass;
namespace pad = orvik::terrain_scratchpad;

// Guest address where the tests write their polygon lists. The random test puts a second list
// 0x100 bytes further on, which leaves 64 words for the first.
constexpr std::uint32_t kList = 0x80180000;

// Records what the walk hands a pass: each sector word, and each polygon with its frame's sector.
struct RecordingPass final : orvik::guest_terrain::SplitPolygonPass {
    std::vector<std::uint32_t> sectors;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    // Returns the sector word in vertexList purely as a tag, so that polygons() can report which
    // sector's frame the walk handed it.
    SectorFrame beginSector(std::uint32_t sectorWord) override {
        sectors.push_back(sectorWord);
        SectorFrame frame;
        frame.vertexList = sectorWord;
        return frame;
    }
    void polygons(const SectorFrame& frame, const PolygonRef& polygon) override {
        // Polygon records are word-aligned, so the two low bits are free for the flags and this
        // rebuilds the original list word. 0x00012343 arrives as address 0x00012340 with both
        // flags set.
        seen.emplace_back(frame.vertexList, polygon.address | polygon.triangle << 1 | polygon.windingTest);
    }
};

std::vector<std::uint32_t> chainOf(TerrainMachine& m, std::uint32_t bucket) {
    std::vector<std::uint32_t> packets;
    // A tail of 0 marks an empty bucket, whose head must not be followed.
    if (m.tail(bucket) != 0)
        orvik::walkPacketChain(m.writer, m.head(bucket), m.tail(bucket), [&](std::uint32_t p) { packets.push_back(p); });
    return packets;
}

TEST(SplitPassList, SectorWordsStartSectorsAndAZeroEndsTheList) {
    TerrainMachine m;
    // The word after a sector word is a polygon word even when it is not negative.
    const std::vector<std::uint32_t> words{0x00100000, 0x00012343, 0x80200001, 0x00100400, 0x80300002, 0, 0x00100800};
    for (std::uint32_t i = 0; i < words.size(); ++i) m.poke(kList + 4 * i, words[i]);
    RecordingPass pass;
    m.context.runSplitPass(kList, pass);
    EXPECT_EQ(pass.sectors, (std::vector<std::uint32_t>{0x00100000, 0x00100400}));
    EXPECT_EQ(pass.seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                             {0x00100000, 0x00012343}, {0x00100000, 0x80200001}, {0x00100400, 0x80300002}}));

    RecordingPass none;
    // The later words are still in place, so a walk that failed to stop at a leading zero would
    // record them.
    m.poke(kList, 0);
    m.context.runSplitPass(kList, none);
    EXPECT_TRUE(none.sectors.empty());
    EXPECT_TRUE(none.seen.empty());
}

TEST(SplitPassList, AListWithoutItsEndStopsAtTheEndOfMainRam) {
    TerrainMachine m;
    // From 0x801FFF00 to the end of the 2 MB of main RAM is 0x100 bytes, or 64 words. All are
    // negative, so they count as polygons, even the first, which has no sector before it.
    for (std::uint32_t at = 0x801FFF00; at < 0x80200000; at += 4) m.poke(at, 0x80100002);
    m.poke(0x80000000, 0x80100002);  // what the mirror past the end would read next
    RecordingPass pass;
    m.context.runSplitPass(0x801FFF00, pass);
    EXPECT_EQ(pass.seen.size(), 64u);
}

TEST(Title1SplitPass, TheSectorFrameComesFromTheHeaderAndTheCamera) {
    SplitFixture m;
    // The position fields overlap the low halves: z is bits 14 up, x the low 16 bits; the
    // vertical position is bits 14 up, the first polygon the low 16 bits.
    m.poke(kSector + 8, 5u << 16 | 3);        // z 20, x 3 (times 4)
    m.poke(kSector + 12, 7u << 16 | 2);       // vertical 28, first polygon 2
    m.poke(kSector + 20, 1u << 24 | 0x0305);  // skip 1 word, 3 colours, 5 vertices
    CoarsePass pass(m.context, kTerrainTables);
    // A sector word is the header's address shifted right by 2, which clears the top bit that
    // would mark it as a polygon word.
    const SectorFrame frame = pass.beginSector(kSector >> 2);
    EXPECT_TRUE(frame.readable);
    // The header's 20 is added to the camera's 100, while x and the vertical position enter
    // negated.
    EXPECT_EQ(frame.origin.vz, 20 + 100);
    EXPECT_EQ(frame.origin.vx, -12);
    EXPECT_EQ(frame.origin.vy, -28);
    // One skipped word puts the vertices at byte 32. Five vertices of 4 bytes follow, so the
    // colours start at 32 + 20 = 52.
    EXPECT_EQ(frame.vertexList, kSector + 32);
    EXPECT_EQ(frame.colourList, kSector + 52);
    EXPECT_EQ(m.context.resultV0, 1u << 24 | 0x0305);
    EXPECT_EQ(m.context.resultV1, 32u);
    // Vertex 2 lies 8 bytes into the list. Its fields count in fours: 3, 2 and 1 become 12, 8 and
    // 4, with the last two subtracted from the origin like the header's own.
    m.poke(kSector + 32 + 8, vertexWord(3, 2, 1));
    const orvik::guest_terrain::VertexTerms corner = orvik::guest_terrain::cornerPosition(m.writer, frame, 2);
    EXPECT_EQ(corner.vz, 12 + 120);
    EXPECT_EQ(corner.vx, -12 - 8);
    EXPECT_EQ(corner.vy, -28 - 4);
    EXPECT_FALSE(pass.beginSector(0x80A00000 >> 2).readable) << "a header outside guest memory";
}

// A quad of corners 0, 1, 2, 3 (bytes 3, 2, 0, 1) 600 deep: its four sub-quads cover the grid.
TEST(Title1SplitPass, CoarseSubQuadsTakeTheirGridEntries) {
    SplitFixture m;
    // A depth field of 125 gives 125 * 4 + 100 = 600, well short of 1792, where the coarse morph
    // begins.
    m.vertex(0, vertexWord(125, 40, 30));
    m.vertex(1, vertexWord(125, 0, 30));
    m.vertex(2, vertexWord(125, 40, 0));
    m.vertex(3, vertexWord(125, 0, 0));
    // Bucket base (w3 >> 1) & 0x1C = 8; texture 1.
    m.list(kList, {m.polygon(bytes(0, 1, 3, 2), bytes(0, 1, 3, 2), 1, 0x10, false)});
    CoarsePass pass(m.context, kTerrainTables);
    m.context.runSplitPass(kList, pass);

    // A textured, shaded quad takes 12 command words and a tag word, 52 bytes. The exact cursor
    // also shows that no filler was added.
    ASSERT_EQ(m.context.packetCursor, kPackets + 4 * 52);
    // The upper left entry of each sub-quad in the 3 by 3 grid. The other corners are 1, 3 and 4
    // entries further on, so the last sub-quad uses 4, 5, 7 and 8.
    const std::array<std::uint32_t, 4> topLeft{0, 1, 3, 4};
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t packet = kPackets + 52 * k;
        const std::array<std::uint32_t, 4> entries{topLeft[k], topLeft[k] + 1, topLeft[k] + 3, topLeft[k] + 4};
        std::uint32_t depthSum = 0;
        // A packet vertex takes 12 bytes: colour at +4, screen word at +8 and texture word at +12
        // for the first, then the same again for the next.
        for (std::uint32_t v = 0; v < 4; ++v) {
            const std::uint32_t entry = pad::splitEntry(entries[v]);
            EXPECT_EQ(m.peek(packet + 8 + 12 * v), m.peek(entry)) << k << " " << v;
            EXPECT_EQ(m.peek(packet + 4 + 12 * v), m.peek(entry + 8));
            // The upper bits of the word are edge flags and would spoil the sum.
            depthSum += m.peek(entry + 4) & 0xFFF;
        }
        EXPECT_EQ(m.peek(packet + 4) >> 24, 0x3Cu);
        // Texture pair k of record 1 with the square shape and step 0x1F.
        const std::uint32_t u = m.peek(kTextures + 168 + 8 + 8 * k), w = m.peek(kTextures + 168 + 12 + 8 * k);
        EXPECT_EQ(m.peek(packet + 12), u);
        EXPECT_EQ(m.peek(packet + 24), w);
        // The vertical coordinate is the second byte, so 256 * 0x1F moves 31 texels down and 257 *
        // 0x1F moves 31 both across and down.
        EXPECT_EQ(m.peek(packet + 36), u + 256 * 0x1F);
        EXPECT_EQ(m.peek(packet + 48), u + 257 * 0x1F);
        // The depth sum picks the bucket above the polygon's base: four entries at depth 600 give
        // 2400 >> 7 = 18, hence bucket 26.
        const std::vector<std::uint32_t> chain = chainOf(m, 8 + (depthSum >> 7));
        EXPECT_NE(std::ranges::find(chain, packet), chain.end()) << "in bucket " << 8 + (depthSum >> 7);
    }
    // The centre at depth 600 is not morphed: entry 4 is the GTE's projection of the centre.
    EXPECT_EQ(m.peek(pad::splitEntry(4) + 4) & 0xFFF, 600u);
}

TEST(Title1SplitPass, FillersFollowTheNeighbourFlags) {
    SplitFixture m;
    // Places the same quad as the grid test above: even vertices have x 40 and the first two have
    // height 30.
    for (std::uint32_t v = 0; v < 4; ++v) m.vertex(v, vertexWord(125, 40 * (v % 2 == 0), 30 * (v < 2)));
    // w2 bits 20..31 name the first neighbour at offset +5 from this polygon's number 0.
    m.list(kList, {m.polygon(bytes(0, 1, 3, 2), bytes(0, 1, 3, 2), 5u << 20, 0x10, false)});
    // The flag is found by adding the neighbour's offset to the polygon's own number, here 0 + 5.
    // A nonzero flag asks for a filler along that side.
    m.core.write8(kWorkArea + 5, 1, psx::InvalidationSource::Debugger);
    CoarsePass pass(m.context, kTerrainTables);
    m.context.runSplitPass(kList, pass);
    // One filler (group 0, entries 0, 1, 2) before the four sub-quads; the quad's colour command
    // 0x3C becomes the triangle's 0x34.
    ASSERT_EQ(m.context.packetCursor, kPackets + 40 + 4 * 52);
    EXPECT_EQ(m.peek(kPackets) >> 24, 9u);
    // Taking away 0x08000000 clears the bit that makes the command a quad and leaves the colour
    // channels as they were.
    EXPECT_EQ(m.peek(kPackets + 4), m.peek(pad::splitEntry(0) + 8) - 0x08000000);
    EXPECT_EQ(m.peek(kPackets + 4) >> 24, 0x34u);
    EXPECT_EQ(m.peek(kPackets + 20), m.peek(pad::splitEntry(1)));
    EXPECT_EQ(m.peek(kPackets + 12), m.peek(kTextures + 168 * 0) + 0x0101) << "base word 1 plus delta 0";
}

TEST(Title1SplitPass, ADroppedCoarseSubTriangleLeavesItsTextureWords) {
    SplitFixture m;
    // Every vertex far left of the screen: each sub-triangle shares the left edge.
    m.vertex(0, vertexWord(10, 2000, 0));
    m.vertex(1, vertexWord(10, 2040, 0));
    m.vertex(2, vertexWord(10, 2000, 40));
    m.list(kList, {m.polygon(bytes(0, 1, 2, 0), bytes(0, 1, 2, 0), 2, 0, true)});
    CoarsePass pass(m.context, kTerrainTables);
    m.context.runSplitPass(kList, pass);
    EXPECT_EQ(m.context.packetCursor, kPackets) << "no packet";
    // The last sub-triangle's texture words (texture byte 24 of record 2 from pair offset 8).
    EXPECT_EQ(m.peek(kPackets + 12), m.peek(kTextures + 2 * 168 + 8 + 24));
    EXPECT_EQ(m.peek(kPackets + 24), m.peek(kTextures + 2 * 168 + 8 + 28));
    // An empty tail in all the buckets shows that nothing was linked before the rejection.
    for (std::uint32_t bucket = 0; bucket < 256; ++bucket) ASSERT_EQ(m.tail(bucket), 0u);
}

TEST(Title1SplitPass, OversizedFineSubPolygonsAreRecordedOnlyWhenDrawn) {
    SplitFixture m;
    constexpr std::uint32_t kOversized = kWorkArea + 0x2000;
    // The depth sum decides whether the polygon is drawn: 0 means dropped. A nonzero size class
    // writes the packet's address to the slot, drawn or not, but the cursor moves on just for
    // drawn ones, so a dropped polygon's slot is reused by the next.
    const struct {
        std::uint32_t sizeClass, depthSum;
        bool drawn, advances;
    } cases[] = {{0, 0, false, false}, {0, 9, true, false}, {1, 9, true, true}, {2, 9, true, true}, {2, 0, false, false}};
    FinePass pass(m.context, kTerrainTables, FinePass::kQuads);
    std::uint32_t cursor = kOversized;
    // The cursor lives in the scratchpad and must be set before the fine pass records anything,
    // because the pass writes through it.
    m.poke(pad::kOversizedCursor, cursor);
    for (const auto& c : cases) {
        // Moving the packet cursor gives each case its own address, so a slot left over from an
        // earlier case cannot match.
        m.context.packetCursor += 52;
        EXPECT_EQ(pass.recordOversized(c.sizeClass, c.depthSum), c.drawn) << c.sizeClass << " " << c.depthSum;
        if (c.sizeClass != 0) EXPECT_EQ(m.peek(cursor), m.context.packetCursor) << "the slot names the packet";
        cursor += c.advances ? 4 : 0;
        EXPECT_EQ(m.peek(pad::kOversizedCursor), cursor);
    }
}

// Guest pointers that leave guest memory: the pass passes over what they name and goes on.
TEST(Title1SplitPass, PointersOutsideGuestMemoryAreSkipped) {
    const auto quadSector = [](SplitFixture& m) {
        for (std::uint32_t v = 0; v < 4; ++v) m.vertex(v, vertexWord(125, 40 * (v % 2 == 0), 30 * (v < 2)));
    };
    {
        SplitFixture m;
        quadSector(m);
        m.list(kList, {0x80A00000, m.polygon(bytes(0, 1, 3, 2), bytes(0, 1, 3, 2), 1, 0, false)});
        CoarsePass pass(m.context, kTerrainTables);
        m.context.runSplitPass(kList, pass);
        EXPECT_EQ(m.context.packetCursor, kPackets + 4 * 52) << "a polygon record: the next polygon is drawn";
    }
    {
        SplitFixture m;
        quadSector(m);
        // The pointer itself is inside guest memory, but record 1 starts 168 bytes on, at
        // 0x807FFFA8, and its 168 bytes would run past 0x80800000. The whole record has to be
        // checked, not just its base.
        m.poke(m.table(TerrainTables::kLevel) + 28, 0x807FFF00);
        m.list(kList, {m.polygon(bytes(0, 1, 3, 2), bytes(0, 1, 3, 2), 1, 0, false)});
        CoarsePass pass(m.context, kTerrainTables);
        m.context.runSplitPass(kList, pass);
        EXPECT_EQ(m.context.packetCursor, kPackets) << "a texture record";
    }
    {
        SplitFixture m;
        quadSector(m);
        // The work area starts 16 bytes before the end of guest memory, so an offset of 0x7FF
        // lands beyond it. The quad is still drawn, without a filler.
        m.context.workArea = 0x807FFFF0;
        m.list(kList, {m.polygon(bytes(0, 1, 3, 2), bytes(0, 1, 3, 2), 0x7FFu << 20, 0, false)});
        CoarsePass pass(m.context, kTerrainTables);
        m.context.runSplitPass(kList, pass);
        EXPECT_EQ(m.context.packetCursor, kPackets + 4 * 52) << "a neighbour flag reads as no neighbour";
    }
    {
        SplitFixture m;
        // An unusable cursor costs the record, not the polygon: the call still reports it as drawn
        // and leaves the cursor where it was.
        m.poke(pad::kOversizedCursor, 0x80A00000);
        FinePass pass(m.context, kTerrainTables, FinePass::kQuads);
        EXPECT_TRUE(pass.recordOversized(1, 9)) << "the oversized cursor: drawn, not recorded";
        EXPECT_EQ(m.peek(pad::kOversizedCursor), 0x80A00000u);
    }
    {
        SplitFixture m;
        // The header's count word at 0x807FFFF4 can be read, but the vertex and colour lists it
        // describes would run past 0x80800000.
        m.poke(0x807FFFE0 + 20, kColourCount << 8 | kVertexCount);
        CoarsePass pass(m.context, kTerrainTables);
        EXPECT_FALSE(pass.beginSector(0x807FFFE0 >> 2).readable) << "a sector whose lists leave guest memory";
    }
}

TEST(Title1SplitPass, TheFinePassesDrawEveryQuadBeforeAnyTriangle) {
    SplitFixture m;
    for (std::uint32_t v = 0; v < 4; ++v) m.vertex(v, vertexWord(60, 40 * (v % 2 == 0), 30 * (v < 2)));
    const std::uint32_t triangle = m.polygon(bytes(0, 1, 2, 0), bytes(0, 1, 2, 0), 0, 0, true);
    const std::uint32_t quad = m.polygon(bytes(0, 1, 3, 2), bytes(0, 1, 3, 2), 0, 0, false);
    // The triangle comes first in the list, so a single pass in list order would put its packets
    // ahead of the quad's.
    m.list(kList, {triangle, quad, triangle});
    FinePass quads(m.context, kTerrainTables, FinePass::kQuads);
    m.context.runSplitPass(kList, quads);
    // This pass leaves the triangles alone, so the cursor has moved by the 16 sub-quads of the one
    // quad.
    EXPECT_EQ(m.context.packetCursor, kPackets + 16 * 52);
    FinePass triangles(m.context, kTerrainTables, FinePass::kTriangles);
    m.context.runSplitPass(kList, triangles);
    // The second walk over the same list adds 16 sub-triangles of 40 bytes for each of the two
    // triangles, behind the quads' packets.
    EXPECT_EQ(m.context.packetCursor, kPackets + 16 * 52 + 2 * 16 * 40);
    for (std::uint32_t k = 0; k < 16; ++k) EXPECT_EQ(m.peek(kPackets + 52 * k) >> 24, 12u) << k;
}

// Random near polygons through both passes: every packet lies in the packet area, is reached
// from its bucket's chain, has the length its command takes, and carries its vertices'
// companions.
TEST(Title1SplitPass, RandomPolygonsMakeWellFormedChains) {
    std::mt19937 random(112);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int round = 0; round < 8; ++round) {
        SplitFixture m;
        for (std::uint32_t v = 0; v < kVertexCount; ++v)
            m.vertex(v, vertexWord(bits(random) % 160, bits(random) % 300, bits(random) % 120));
        std::vector<std::uint32_t> coarse, fine;
        for (int p = 0; p < 12; ++p) {
            const auto b = [&] { return bits(random) % kVertexCount; };
            const bool triangle = bits(random) % 2 == 0;
            const std::uint32_t a0 = b(), a1 = b(), a2 = b(), a3 = triangle ? 0 : b();
            // The mask limits each colour index to 0 to 7, while the vertex indices were reduced
            // by b(); a random word taken whole would index outside the sector's lists.
            const std::uint32_t word = m.polygon(bytes(a0, a1, a2, a3), bits(random) & 0x07070707,
                                                 (bits(random) & 0xFFF003) | (bits(random) & 0x380),
                                                 bits(random) & 0x0030001F, triangle, bits(random) % 4 == 0);
            (p % 2 == 0 ? coarse : fine).push_back(word);
            // Polygon numbers 0 to 11 get random flag bytes, so fillers appear for some neighbours
            // and not for others.
            m.core.write8(kWorkArea + p, static_cast<std::uint8_t>(bits(random) & 7), psx::InvalidationSource::Debugger);
        }
        m.list(kList, coarse);
        m.list(kList + 0x100, fine);
        m.poke(pad::kOversizedCursor, kWorkArea + 0x2000);
        // The three passes share one packet cursor and one set of buckets, so the checks below
        // cover the chains as they stand after all of them.
        CoarsePass coarsePass(m.context, kTerrainTables);
        m.context.runSplitPass(kList, coarsePass);
        for (const auto which : {FinePass::kQuads, FinePass::kTriangles}) {
            FinePass finePass(m.context, kTerrainTables, which);
            m.context.runSplitPass(kList + 0x100, finePass);
        }

        std::uint32_t reached = 0, bytesReached = 0;
        for (std::uint32_t bucket = 0; bucket < 256; ++bucket)
            for (const std::uint32_t packet : chainOf(m, bucket)) {
                ASSERT_GE(packet, kPackets);
                ASSERT_LT(packet, m.context.packetCursor);
                const std::uint32_t length = m.peek(packet) >> 24;
                const std::uint32_t command = m.peek(packet + 4);
                EXPECT_EQ(length, psx::gpu::fullCommandWordCount(command)) << std::hex << packet << " " << command;
                // The masked bit switches semi-transparency, so 0x34 and 0x36 both count as
                // triangles, and 0x3C and 0x3E as quads.
                EXPECT_TRUE((command >> 24 & ~0x02u) == 0x34 || (command >> 24 & ~0x02u) == 0x3C) << std::hex << command;
                // A length of 12 words means a quad with four vertices; otherwise the packet is a
                // 9-word triangle with three.
                for (std::uint32_t v = 0; v < (length == 12 ? 4u : 3u); ++v)
                    EXPECT_EQ(m.shadowOf(packet + 8 + 12 * v).valid, 1) << std::hex << packet << " vertex " << v;
                ++reached;
                // The length leaves out the tag word, so a quad counts 4 * 13 = 52 bytes and a
                // triangle 4 * 10 = 40.
                bytesReached += 4 * (length + 1);
            }
        // A packet missing from the chains makes the total too small, and one linked twice makes
        // it too large.
        EXPECT_EQ(bytesReached, m.context.packetCursor - kPackets) << "every packet written is chained, once";
        // Without a minimum, a round whose polygons were all dropped would pass with nothing
        // checked.
        EXPECT_GT(reached, 50u) << round;
    }
}

}  // namespace
