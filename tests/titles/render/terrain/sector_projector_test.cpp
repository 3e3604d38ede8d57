// The sector projectors and the vertex-list projector: the near refinement and its bounds, the
// clip codes of the three loops, the zero-depth rejection, the refused sectors, and, over random
// sectors, every written vertex against the GTE's own projection of the same point.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "devices/gte/gte.hpp"
#include "tests/titles/render/terrain/terrain_machine.hpp"
#include "titles/orvik/render/gte_words.hpp"
#include "titles/orvik/render/machine_gte.hpp"
#include "titles/orvik/render/terrain/sector_projector.hpp"
#include "titles/orvik/render/terrain/vertex_list_projector.hpp"
#include "titles/orvik1/render/terrain/detail_projector.hpp"

namespace {

using namespace orvik::gte_words;
using orvik::guest_terrain::SectorProjector;
using orvik::guest_terrain::VertexTerms;
using terrain_test::TerrainMachine;
namespace pad = orvik::terrain_scratchpad;

constexpr std::uint32_t kHeader = 0x80160000;
constexpr std::uint32_t kH = 200;

enum class Kind { Title1Detail, Detail, Translucent };
constexpr std::array kKinds{Kind::Title1Detail, Kind::Detail, Kind::Translucent};

std::unique_ptr<SectorProjector> projector(Kind kind, orvik::TerrainDrawContext& context) {
    switch (kind) {
        case Kind::Title1Detail:
            return std::make_unique<orvik1::terrain::DetailProjector>(context);
        case Kind::Detail:
            return std::make_unique<orvik::guest_terrain::DetailProjector>(context);
        case Kind::Translucent:
            break;
    }
    return std::make_unique<orvik::guest_terrain::TranslucentProjector>(context);
}

struct Projection {
    orvik::ProjectedVertex vertex;
    std::int32_t mac1 = 0, mac2 = 0;
    std::uint32_t depth = 0;
};

// The machine's GTE projecting one camera-relative point itself, with the control registers the
// projector ran with.
Projection gteProjection(TerrainMachine& m, std::int32_t vx, std::int32_t vy, std::int32_t vz) {
    psx::Gte& gte = m.gte();
    gte.writeData(kVz0, static_cast<std::uint32_t>(vz));
    gte.writeData(kVxy0, (static_cast<std::uint32_t>(vx) & 0xFFFF) | static_cast<std::uint32_t>(vy) << 16);
    gte.execute(kRtps);
    return {.vertex = orvik::projectedVertex(gte, 2),
            .mac1 = static_cast<std::int32_t>(gte.readData(kMac1)),
            .mac2 = static_cast<std::int32_t>(gte.readData(kMac2)),
            .depth = gte.readData(kSz3)};
}

// Rotation rows (m11 m12 m13 / m21 ... ) into RT, no translation, projection plane kH at
// screen offset (ofx, ofy).
void loadCamera(TerrainMachine& m, const std::array<std::int16_t, 9>& rt, std::int32_t ofx = 256, std::int32_t ofy = 120) {
    psx::Gte& gte = m.gte();
    const auto pair = [](std::int16_t low, std::int16_t high) {
        return static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
               static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16;
    };
    gte.writeControl(0, pair(rt[0], rt[1]));
    gte.writeControl(1, pair(rt[2], rt[3]));
    gte.writeControl(2, pair(rt[4], rt[5]));
    gte.writeControl(3, pair(rt[6], rt[7]));
    gte.writeControl(4, static_cast<std::uint32_t>(static_cast<std::uint16_t>(rt[8])));
    for (std::uint32_t r = 5; r <= 7; ++r) gte.writeControl(r, 0);
    gte.writeControl(24, static_cast<std::uint32_t>(ofx) << 16);
    gte.writeControl(25, static_cast<std::uint32_t>(ofy) << 16);
    gte.writeControl(26, kH);
}

constexpr std::array<std::int16_t, 9> kIdentity{4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
// x halved, so that an odd x is truncated at 1x and exact at 16x.
constexpr std::array<std::int16_t, 9> kHalfX{2048, 0, 0, 0, 4096, 0, 0, 0, 4096};
// A vertical translation, which the refined projection adds once to 16 times the point, so that
// the two projections land apart on screen.
constexpr std::uint32_t kTranslationY = 3;

// A sector at kHeader whose origin terms are `origin` (the camera registers of the projector
// set so, the header's position words 0) with the given vertex words.
void placeSector(TerrainMachine& m, Kind kind, const VertexTerms& origin, const std::vector<std::uint32_t>& words,
                 std::uint32_t skip = 0, std::uint32_t header = kHeader) {
    const std::uint32_t r = kind == Kind::Title1Detail ? 13 : 8;
    m.gte().writeControl(r, static_cast<std::uint32_t>(-origin.vz));
    m.gte().writeControl(r + 1, static_cast<std::uint32_t>(origin.vx));
    m.gte().writeControl(r + 2, static_cast<std::uint32_t>(origin.vy));
    m.poke(header + 8, 0);
    m.poke(header + 12, 0);
    m.poke(header + 20, skip << 24 | static_cast<std::uint32_t>(words.size()));
    for (std::uint32_t i = 0; i < words.size(); ++i) m.poke(header + 28 + 4 * skip + 4 * i, words[i]);
}

std::uint32_t screenWordAt(TerrainMachine& m, std::uint32_t i) { return m.peek(pad::kScreenWords + 4 * i); }
std::uint16_t depthAt(TerrainMachine& m, std::uint32_t i) { return m.core.read16(pad::kDepths + 2 * i); }

TEST(SectorProjector, NearVerticesAreRefinedOnlyCloseToTheEye) {
    // With x halved, MAC1 = 255 comes from x = 511 and 256 from 512; the halving floors, so
    // -255 comes from -509 and -256 from -511.
    const struct {
        std::int32_t x, depth;
        bool refined;
    } cases[] = {{511, 255, true}, {512, 255, false}, {511, 256, false}, {-509, 255, true}, {-511, 255, false}};
    for (const auto& c : cases) {
        TerrainMachine m;
        loadCamera(m, kHalfX);
        m.gte().writeControl(6, kTranslationY);
        placeSector(m, Kind::Detail, {.vz = c.depth, .vx = c.x, .vy = 9}, {0});
        const std::uint64_t result = orvik::guest_terrain::projectSector(m.context, kHeader | 2, false);
        ASSERT_NE(result & orvik::guest_terrain::kPossiblyVisible, 0u);

        // The register takes x and y as one sum: a negative x borrows from y.
        const std::int32_t y = c.x < 0 ? 8 : 9;
        const Projection plain = gteProjection(m, c.x, y, c.depth);
        const Projection fine = gteProjection(m, 16 * c.x, 16 * y, 16 * c.depth);
        ASSERT_NE(plain.vertex.companion.y, fine.vertex.companion.y) << "the case must tell the two apart";
        const orvik::ProjectedVertex& expected = c.refined ? fine.vertex : plain.vertex;
        const orvik::ShadowRecord written = m.shadowOf(pad::kScreenWords);
        ASSERT_EQ(written.valid, 1);
        EXPECT_EQ(screenWordAt(m, 0) >> 5, expected.word & 0x07FFFFFF) << c.x << " at " << c.depth;
        EXPECT_EQ(written.companion.x, expected.companion.x) << c.x << " at " << c.depth;
        EXPECT_EQ(written.companion.y, expected.companion.y);
        // The depth is the vertex's own, in the array and in the companion alike.
        EXPECT_EQ(depthAt(m, 0), c.depth);
        EXPECT_EQ(written.companion.depth, plain.vertex.companion.depth) << c.x << " at " << c.depth;
    }
}

TEST(SectorProjector, AtDepthZeroOnlyTheFirstTitlesProjectorRefines) {
    for (const Kind kind : kKinds) {
        TerrainMachine m;
        loadCamera(m, kHalfX);
        m.gte().writeControl(6, kTranslationY);
        placeSector(m, kind, {.vz = 0, .vx = 3, .vy = 5}, {0});
        projector(kind, m.context)->project(kHeader | 2);
        const Projection plain = gteProjection(m, 3, 5, 0);
        const Projection fine = gteProjection(m, 48, 80, 0);
        ASSERT_NE(plain.vertex.companion.y, fine.vertex.companion.y);
        const bool refined = kind == Kind::Title1Detail;
        EXPECT_EQ(m.shadowOf(pad::kScreenWords).companion.y, (refined ? fine : plain).vertex.companion.y)
            << static_cast<int>(kind);
    }
}

TEST(SectorProjector, ClipCodesOfTheNearAndPlainLoops) {
    // Screen x is the offset; y is 100, inside.
    const struct {
        std::uint32_t loop;  // the sector word's low bits
        std::int32_t x;
        std::uint32_t edges;
    } cases[] = {
        {2, 0, 4},   {1, 0, 0},     // x = left: bit 2 in the near loop only
        {2, -1, 4},  {1, -1, 12},   // left of the screen: the plain loop marks left-or-right
        {2, 511, 0}, {1, 511, 0},   {2, 512, 8}, {1, 512, 12},
    };
    for (const auto& c : cases) {
        TerrainMachine m;
        loadCamera(m, kIdentity, c.x, 100);
        placeSector(m, Kind::Title1Detail, {.vz = 1000, .vx = 0, .vy = 0}, {0});
        orvik1::terrain::DetailProjector(m.context).project(kHeader | c.loop);
        const std::uint32_t screen = (static_cast<std::uint32_t>(c.x) & 0xFFFF) | 100u << 16;
        EXPECT_EQ(screenWordAt(m, 0), screen << 5 | c.edges) << c.loop << " x " << c.x;
    }
}

TEST(SectorProjector, TheLoopsReportWhatTheyWrote) {
    TerrainMachine m;
    loadCamera(m, kIdentity);
    // Three vertices at depths 2000, 2004 and 2008, x 0, -4 and -8 from the origin.
    placeSector(m, Kind::Title1Detail, {.vz = 2000, .vx = 0, .vy = 0}, {0x00000000, 0x00200400, 0x00400800}, 2);
    const std::uint32_t end = kHeader + 36 + 8 + 12;
    orvik1::terrain::DetailProjector far(m.context);
    const std::uint64_t farResult = far.project(kHeader);
    EXPECT_EQ(farResult, std::uint64_t{end} << 32 | 1);
    const Projection last = gteProjection(m, -8, -1, 2008);  // x borrows from y in the register
    EXPECT_EQ(screenWordAt(m, 2), last.vertex.word) << "the far loop writes plain screen words";
    EXPECT_EQ(depthAt(m, 2), 2008);
    EXPECT_EQ(m.context.resultV0, last.vertex.word);
    EXPECT_EQ(m.context.resultV1, 2008u);

    orvik1::terrain::DetailProjector plain(m.context);
    EXPECT_EQ(plain.project(kHeader | 1), std::uint64_t{end} << 32 | 0x101);
    EXPECT_EQ(m.context.resultV1, last.vertex.word & 0xFE00);

    // Pushed off the right edge, every vertex shares the edge: not visible.
    loadCamera(m, kIdentity, 700);
    orvik1::terrain::DetailProjector off(m.context);
    EXPECT_EQ(off.project(kHeader | 2), std::uint64_t{end} << 32 | 0x100);
}

TEST(SectorProjector, AZeroDepthSectorIsRejectedByTheSharedProjectors) {
    const struct {
        std::vector<std::uint32_t> words;  // depths 4k from the origin's 0
        std::array<bool, 3> visible;       // title 1, detail, translucent
    } cases[] = {{{0, 0}, {true, false, false}}, {{0, 0x00200000}, {true, true, true}}};
    for (const auto& c : cases)
        for (std::size_t k = 0; k < kKinds.size(); ++k) {
            TerrainMachine m;
            loadCamera(m, kIdentity);
            placeSector(m, kKinds[k], {.vz = 0, .vx = 0, .vy = 0}, c.words);
            const std::uint64_t result = projector(kKinds[k], m.context)->project(kHeader | 2);
            EXPECT_EQ((result & 1) != 0, c.visible[k]) << k << " with " << c.words.size();
        }
}

TEST(SectorProjector, ASectorThatCannotBeProjectedIsSkippedAndLeavesTheScratchpad) {
    const struct {
        std::uint32_t header;
        std::uint32_t count;
    } cases[] = {
        {kHeader, 0}, {kHeader, 171},  // counts the arrays cannot take
        {0x80A00000, 3}, {0x807FFFF0, 3}, {0x807FFFE0, 3},  // a header, a vertex list, leaving guest memory
    };
    for (const auto& c : cases) {
        TerrainMachine m;
        loadCamera(m, kIdentity);
        for (std::uint32_t i = 0; i < 256; ++i) m.poke(pad::kScreenWords + 4 * i, 0xA5A5A5A5);
        if (c.header != 0x80A00000 && c.header != 0x807FFFF0) {
            placeSector(m, Kind::Detail, {.vz = 2000}, {}, 0, c.header);
            m.poke(c.header + 20, c.count);
        }
        m.context.resultV0 = 7;
        const std::uint64_t result = orvik::guest_terrain::projectSector(m.context, c.header | 2, false);
        EXPECT_EQ(result & 1, 0u) << std::hex << c.header << " " << std::dec << c.count;
        for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(m.peek(pad::kScreenWords + 4 * i), 0xA5A5A5A5u) << i;
        EXPECT_EQ(m.context.resultV0, 7u);
    }
    // The largest sector the arrays hold fills them to the oversized cursor's word.
    TerrainMachine m;
    loadCamera(m, kIdentity);
    placeSector(m, Kind::Detail, {.vz = 2000}, std::vector<std::uint32_t>(170, 0x00200000));
    EXPECT_EQ(orvik::guest_terrain::projectSector(m.context, kHeader | 2, false) & 1, 1u);
    EXPECT_EQ(depthAt(m, 169), 2004);
    EXPECT_EQ(m.core.read16(pad::kOversizedCursor), 0);
}

// Every vertex of random sectors, projected by each projector in each loop, against the GTE
// projecting the same point: the companion equals its precise projection exactly (tolerance 0);
// a refined vertex equals the projection of the point at 16 times its size, the same screen
// point at finer precision, with the vertex's own depth.
TEST(SectorProjector, EveryVertexCarriesTheGtesProjectionOfItsPoint) {
    std::mt19937 random(46);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::uniform_int_distribution<int> angle(-4096, 4096);
    int refined = 0, overflowed = 0, far = 0;
    for (int round = 0; round < 60; ++round) {
        const Kind kind = kKinds[round % 3];
        TerrainMachine m;
        // A rotation about the vertical axis, rounded as a game's table would round it.
        const double a = angle(random) * 3.14159265358979 / 4096;
        const auto c = static_cast<std::int16_t>(4096 * std::cos(a)), s = static_cast<std::int16_t>(4096 * std::sin(a));
        loadCamera(m, {c, 0, s, 0, 4096, 0, static_cast<std::int16_t>(-s), 0, c});
        // Odd rounds anywhere; even rounds small and close, within the refinement's reach.
        const bool close = round % 2 == 0;
        const std::int32_t reach = close ? 300 : 3000, wide = close ? 400 : 2400, high = close ? 200 : 1200;
        const VertexTerms origin{.vz = static_cast<std::int32_t>(bits(random) % reach) - reach / 4,
                                 .vx = static_cast<std::int32_t>(bits(random) % wide) - wide / 4,
                                 .vy = static_cast<std::int32_t>(bits(random) % high) - high / 2};
        std::vector<std::uint32_t> words(1 + bits(random) % 24);
        for (std::uint32_t& w : words) w = bits(random) & (close ? 0x03E0F80Fu : 0xFFFFFFFFu);
        placeSector(m, kind, origin, words, bits(random) % 3);
        const std::uint32_t loop = round / 3 % 3;
        projector(kind, m.context)->project(kHeader | loop);

        const std::uint32_t scale = kind == Kind::Title1Detail ? 4 : kind == Kind::Detail ? 8 : 1;
        for (std::uint32_t i = 0; i < words.size(); ++i) {
            const std::uint32_t w = words[i];
            const std::int32_t vz = static_cast<std::int32_t>((w >> 21) * 4) + origin.vz;
            const std::int32_t vx = origin.vx - static_cast<std::int32_t>((w >> 10) & 0x7FF) * 4;
            const std::int32_t vy = origin.vy - static_cast<std::int32_t>(((w & 0x3FF) * scale) & 0xFFFF);
            // The register takes one 32-bit sum, so a negative x borrows from y.
            const std::uint32_t vxy = (static_cast<std::uint32_t>(vy) << 16) + static_cast<std::uint32_t>(vx);
            const auto vx16 = static_cast<std::int16_t>(vxy & 0xFFFF), vy16 = static_cast<std::int16_t>(vxy >> 16);
            const auto vz16 = static_cast<std::int16_t>(vz);
            const Projection plain = gteProjection(m, vx16, vy16, vz16);
            const bool near = loop == 2 && plain.depth < 1536;
            const bool refines = near && plain.depth <= 255 && (kind == Kind::Title1Detail || plain.depth != 0) &&
                                 std::abs(plain.mac1) <= 255 && std::abs(plain.mac2) <= 255;
            const Projection shown = refines ? gteProjection(m, vx16 * 16, vy16 * 16, vz16 * 16) : plain;
            refined += refines ? 1 : 0;
            far += plain.depth >= 1536 ? 1 : 0;

            const orvik::ShadowRecord written = m.shadowOf(pad::kScreenWords + 4 * i);
            ASSERT_EQ(written.valid, 1) << round << " vertex " << i;
            EXPECT_EQ(written.companion.x, shown.vertex.companion.x) << round << " vertex " << i;
            EXPECT_EQ(written.companion.y, shown.vertex.companion.y) << round << " vertex " << i;
            EXPECT_EQ(written.companion.depth, plain.vertex.companion.depth) << round << " vertex " << i;
            EXPECT_EQ(depthAt(m, i), plain.depth & 0xFFFF);
            const std::uint32_t word = screenWordAt(m, i);
            if (loop == 0) {
                EXPECT_EQ(word, shown.vertex.word);
            } else {
                EXPECT_EQ(word >> 5, shown.vertex.word & 0x07FFFFFF) << round << " vertex " << i;
                overflowed += (word & 16) != 0 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(refined, 10) << "the rounds must reach the refinement";
    EXPECT_GT(far, 10);
    EXPECT_GT(overflowed, 3) << "and the GTE's error flag";
}

TEST(VertexListProjector, ProjectsEightByteEntriesWithClipAndDepthBits) {
    TerrainMachine m;
    loadCamera(m, kIdentity);
    constexpr std::uint32_t kList = 0x80170000;
    // Vertex 0 at depth 100, on screen; vertex 1 at depth 200, 300 to the left and off screen.
    m.poke(kList, 100u << 21);
    m.poke(kList + 4, 200u << 21 | 300u << 10 | 4);
    m.poke(kList + 8, 0xFFFFFFFF);  // read ahead, never projected
    const orvik::guest_terrain::VertexList list{.address = kList, .count = 2, .origin = {.vz = 0, .vx = 0, .vy = 0}};
    const orvik::guest_terrain::VertexListOptions options{.clipCodes = true, .screenTest = true, .depthBias = -150,
                                                          .depthTest = true};
    EXPECT_TRUE(orvik::guest_terrain::projectVertexList(m.context, list, options, 1));
    const Projection first = gteProjection(m, 0, 0, 100);
    // Mode 1 doubles the vertical term to 8; the negative x borrows one from y in the register.
    const Projection second = gteProjection(m, -300, -9, 200);
    EXPECT_EQ(m.peek(0x1F800000), first.vertex.word << 5 | 8) << "100 - 150 is negative";
    EXPECT_EQ(m.peek(0x1F800004), 100u);
    EXPECT_EQ(m.peek(0x1F800008), second.vertex.word << 5 | 4);
    EXPECT_EQ(m.peek(0x1F80000C), 200u);
    EXPECT_EQ(m.shadowOf(0x1F800008).companion.x, second.vertex.companion.x);
    EXPECT_EQ(m.context.resultV1, 200u);

    const orvik::guest_terrain::VertexList empty{.address = kList, .count = 0, .origin = {}};
    EXPECT_FALSE(orvik::guest_terrain::projectVertexList(m.context, empty, options, 0));
    EXPECT_TRUE(orvik::guest_terrain::projectVertexList(m.context, empty, {}, 0));
    // With vertex 0 pushed off the left edge too, both share the edge.
    m.poke(kList, 100u << 21 | 400u << 10);
    EXPECT_FALSE(orvik::guest_terrain::projectVertexList(m.context, list, options, 0));
    EXPECT_TRUE(orvik::guest_terrain::projectVertexList(m.context, list, {.clipCodes = true}, 0));

    // A list running past the end of guest memory is refused whole.
    const std::uint32_t before = m.peek(0x1F800000);
    const orvik::guest_terrain::VertexList past{.address = 0x807FFFF8, .count = 2, .origin = {}};
    EXPECT_FALSE(orvik::guest_terrain::projectVertexList(m.context, past, {.clipCodes = true}, 0));
    EXPECT_EQ(m.peek(0x1F800000), before);
}

// Eight bytes a vertex fill the 1 KiB scratchpad at 128 vertices; a longer list (the count is a
// guest word) is refused before anything is loaded or written, the scratchpad's last word too.
TEST(VertexListProjector, AListLongerThanTheScratchpadHoldsIsRefusedWhole) {
    constexpr std::uint32_t kList = 0x80170000;
    for (const std::uint32_t count : {128u, 129u, 255u, 0xFFFFFFFFu}) {
        TerrainMachine m;
        loadCamera(m, kIdentity);
        for (std::uint32_t i = 0; i < 256; ++i) m.poke(0x1F800000 + 4 * i, 0xA5A5A5A5);
        for (std::uint32_t i = 0; i <= 256; ++i) m.poke(kList + 4 * i, 100u << 21);
        m.gte().writeData(kVz0, 7);
        m.context.resultV0 = 7;
        const orvik::guest_terrain::VertexList list{.address = kList, .count = count, .origin = {}};
        const bool drawn = orvik::guest_terrain::projectVertexList(m.context, list, {.clipCodes = true}, 0);
        const bool held = count <= 128;
        EXPECT_EQ(drawn, held) << count;
        EXPECT_EQ(m.peek(0x1F8003F8) != 0xA5A5A5A5, held) << count << ": the last entry";
        if (held) continue;
        for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(m.peek(0x1F800000 + 4 * i), 0xA5A5A5A5u) << count << " " << i;
        EXPECT_EQ(m.gte().readData(kVz0), 7u) << count;
        EXPECT_EQ(m.context.resultV0, 7u) << count;
    }
}

}  // namespace
