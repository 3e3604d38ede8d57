// Split grids: the staged sub-vertices and colours of the four grids against the parent polygon,
// the projection at 16 times the precision and its clip-and-depth words against the GTE, and
// the distance morphs at and around their thresholds.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "devices/gte/gte.hpp"
#include "tests/titles/render/terrain/terrain_machine.hpp"
#include "titles/orvik/render/gte_words.hpp"
#include "titles/orvik/render/machine_gte.hpp"

namespace {

using namespace orvik::gte_words;
using orvik::guest_terrain::VertexTerms;
using terrain_test::screenWord;
using terrain_test::TerrainMachine;
namespace pad = orvik::terrain_scratchpad;

// The four weights of an entry sum to 1, so the weighted sum of a parent's corners is the entry's
// ideal position. A triangle's entries leave the fourth weight at 0.
struct Weights {
    std::array<double, 4> of{};  // of each corner
};

// Where a regular grid puts its entries: barycentric thirds of a triangle (rows toward the third
// corner), bilinear cells of a quad (corners 0, 1 across the top, 2, 3 across the bottom).
std::vector<Weights> triangleGrid(int steps) {
    std::vector<Weights> grid;
    // A row has one entry fewer than the row before it, and the push order is the entry number.
    // With 2 steps the rows hold 3, 2 and 1 entries, 6 in all, and the corners fall at 0, 2 and 5;
    // with 4 steps there are 15, with corners at 0, 4 and 14.
    for (int row = 0; row <= steps; ++row)
        for (int column = 0; column + row <= steps; ++column) {
            // For 4 steps, row 1 and column 2 (entry 7) give c = 0.25 and b = 0.5, which leaves
            // 0.25 for the first corner.
            const double c = row / double(steps), b = column / double(steps);
            grid.push_back({{1 - b - c, b, c, 0}});
        }
    return grid;
}
std::vector<Weights> quadGrid(int steps) {
    std::vector<Weights> grid;
    // Entries are numbered row * (steps + 1) + column, which for 4 steps puts the lower corners at
    // 20 and 24.
    for (int row = 0; row <= steps; ++row)
        for (int column = 0; column <= steps; ++column) {
            // For 2 steps, entry 5 is row 1, column 2: v = 0.5 and u = 1 give weights 0, 0.5, 0,
            // 0.5, the middle of the right edge.
            const double v = row / double(steps), u = column / double(steps);
            grid.push_back({{(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v}});
        }
    return grid;
}

// Reads the staged terms as signed halfwords in the order VZ, VX, VY. It must run before
// projectStaged, which overwrites the same bytes with the screen word and the clip-and-depth word.
std::array<std::int16_t, 3> stagedAt(TerrainMachine& m, std::uint32_t index) {
    const std::uint32_t entry = pad::splitEntry(index);
    return {static_cast<std::int16_t>(m.core.read16(entry)), static_cast<std::int16_t>(m.core.read16(entry + 2)),
            static_cast<std::int16_t>(m.core.read16(entry + 4))};
}

// Pairs a parent shape with its ideal grid. The entry count also tells stage() which stager to
// call, and cornerEntries[k] is the entry where parent corner k must land.
struct GridShape {
    const char* name;
    std::uint32_t corners;
    std::vector<Weights> grid;
    std::vector<std::uint32_t> cornerEntries;
};

// The four grids differ in size (6, 9, 15 and 25 entries), so the size alone picks the stager. A
// grid of another size would stage nothing.
void stage(TerrainMachine& m, const GridShape& shape, const std::array<VertexTerms, 4>& p,
           const std::array<std::uint32_t, 4>& c) {
    // The triangle stagers take spans of exactly three, so the fourth corner of the arrays is cut
    // off here and cannot reach them.
    const std::span<const VertexTerms, 3> p3(p.data(), 3);
    const std::span<const std::uint32_t, 3> c3(c.data(), 3);
    if (shape.grid.size() == 6) m.context.stageCoarseTriangle(p3, c3);
    if (shape.grid.size() == 9) m.context.stageCoarseQuad(p, c);
    if (shape.grid.size() == 15) m.context.stageFineTriangle(p3, c3);
    if (shape.grid.size() == 25) m.context.stageFineQuad(p, c);
}

// Every sub-vertex lies where the regular grid puts it, on the parent's edges and at its corners,
// within the halvings' rounding; every sub-colour keeps the command byte and lies within the
// corners' channels.
TEST(SplitGrid, SubVerticesAndColoursLieOnTheirParent) {
    const std::array<GridShape, 4> shapes{{{"coarse triangle", 3, triangleGrid(2), {0, 2, 5}},
                                           {"coarse quad", 4, quadGrid(2), {0, 2, 6, 8}},
                                           {"fine triangle", 3, triangleGrid(4), {0, 4, 14}},
                                           {"fine quad", 4, quadGrid(4), {0, 4, 20, 24}}}};
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937 random(116);
    // Terms within 8000 of zero fit a signed halfword, and so does the sum of two of them, so the
    // casts below lose nothing.
    std::uniform_int_distribution<std::int32_t> term(-8000, 8000);
    std::uniform_int_distribution<std::uint32_t> channel(0, 255);
    for (int round = 0; round < 40; ++round)
        for (const GridShape& shape : shapes) {
            // A fresh machine for each shape keeps entries staged by a larger grid from standing
            // in for ones a smaller grid failed to write.
            TerrainMachine m;
            std::array<VertexTerms, 4> p{};
            std::array<std::uint32_t, 4> c{};
            for (std::uint32_t i = 0; i < 4; ++i) {
                p[i] = {.vz = term(random), .vx = term(random), .vy = term(random)};
                c[i] = 0x3C000000 | channel(random) << 16 | channel(random) << 8 | channel(random);
            }
            stage(m, shape, p, c);
            // Corners are compared exactly, without the tolerance used for the other entries: they
            // are copied from the parent and no halving touches them.
            for (std::uint32_t k = 0; k < shape.cornerEntries.size(); ++k) {
                EXPECT_EQ(stagedAt(m, shape.cornerEntries[k]),
                          (std::array<std::int16_t, 3>{static_cast<std::int16_t>(p[k].vz), static_cast<std::int16_t>(p[k].vx),
                                                       static_cast<std::int16_t>(p[k].vy)}));
                EXPECT_EQ(m.peek(pad::splitEntry(shape.cornerEntries[k]) + 8), c[k]) << "corners keep their colour";
            }
            for (std::uint32_t e = 0; e < shape.grid.size(); ++e) {
                const std::array<std::int16_t, 3> staged = stagedAt(m, e);
                std::array<double, 3> ideal{};
                // The sum stops at the shape's own corners. A triangle's fourth corner is random
                // too and must not influence the ideal or the colour range below.
                for (std::uint32_t k = 0; k < shape.corners; ++k) {
                    ideal[0] += shape.grid[e].of[k] * p[k].vz;
                    ideal[1] += shape.grid[e].of[k] * p[k].vx;
                    ideal[2] += shape.grid[e].of[k] * p[k].vy;
                }
                for (std::uint32_t axis = 0; axis < 3; ++axis)
                    ASSERT_LE(std::abs(staged[axis] - ideal[axis]), 2.0) << shape.name << " entry " << e;

                const std::uint32_t colour = m.peek(pad::splitEntry(e) + 8);
                EXPECT_EQ(colour >> 24, 0x3Cu) << shape.name << " entry " << e;
                for (const std::uint32_t shift : {0u, 8u, 16u}) {
                    std::uint32_t low = 255, high = 0;
                    for (std::uint32_t k = 0; k < shape.corners; ++k) {
                        low = std::min(low, c[k] >> shift & 0xFF);
                        high = std::max(high, c[k] >> shift & 0xFF);
                    }
                    const std::uint32_t value = colour >> shift & 0xFF;
                    // The colour tolerance is one-sided: halving may drop a channel up to 2 below
                    // the lowest corner but must not lift it above the highest. With a low of 100,
                    // 98 passes and 97 fails. Adding 2 to the value, instead of taking it from
                    // low, avoids unsigned wrap when low is 0 or 1.
                    ASSERT_TRUE(value + 2 >= low && value <= high) << shape.name << " entry " << e << " channel " << shift;
                }
            }
        }
}

// A rotation whose rounding tells a vertex projected at 16 times its size from one that is not.
void loadCamera(TerrainMachine& m) {
    // Registers 0 to 4 hold the rotation with 4096 as 1.0. This one turns about the y axis: 3000
    // squared plus 2790 squared is close to 4096 squared, so lengths are kept while x and z mix
    // and leave fractions to round.
    psx::Gte& gte = m.gte();
    gte.writeControl(0, 3000 | 0u << 16);
    // The cast through 16 bits stops the sign of -2790 from filling the upper half, which is the
    // next matrix element.
    gte.writeControl(1, static_cast<std::uint32_t>(static_cast<std::uint16_t>(-2790)) | 0u << 16);
    gte.writeControl(2, 4096);
    gte.writeControl(3, 2790u | 0u << 16);
    gte.writeControl(4, 3000);
    for (std::uint32_t r = 5; r <= 7; ++r) gte.writeControl(r, 0);
    // The screen offsets are 16.16 fixed point, so this centres the picture at x 256, y 120;
    // register 26 is the projection distance.
    gte.writeControl(24, 256u << 16);
    gte.writeControl(25, 120u << 16);
    gte.writeControl(26, 200);
}

// Projects one point through the machine's own GTE with the camera already loaded, as the
// reference to compare against. It replaces the GTE's vertex, screen and depth registers, so
// callers run the code under test first.
orvik::ProjectedVertex gteProjection(TerrainMachine& m, std::int32_t vx, std::int32_t vy, std::int32_t vz) {
    psx::Gte& gte = m.gte();
    gte.writeData(kVz0, static_cast<std::uint32_t>(vz));
    // The mask keeps a negative x out of y's half. The borrow that the game's sum would cause is
    // left to the caller, who passes it in vy.
    gte.writeData(kVxy0, (static_cast<std::uint32_t>(vx) & 0xFFFF) | static_cast<std::uint32_t>(vy) << 16);
    gte.execute(kRtps);
    return orvik::projectedVertex(gte, 2);
}

TEST(SplitGrid, SmallVerticesAreProjectedAtSixteenTimesTheirSize) {
    // The scaled range is -256 up to but not including 256, and all three terms must lie in it.
    // The cases stand on both sides of each end: 255 and -256 qualify, 256 and -257 do not.
    const struct {
        std::int16_t first, second, third;  // VZ term, VX term, VY term
        bool scaled;
    } cases[] = {{255, -256, 0, true}, {256, 0, 0, false}, {200, 5, -256, true}, {200, 5, -257, false},
                 {300, -300, 5, false}};
    for (const auto& c : cases) {
        TerrainMachine m;
        loadCamera(m);
        m.context.stageVertex(0, {.vz = c.first, .vx = c.second, .vy = c.third});
        m.context.projectStaged(1, false);
        // The register takes x and y as one sum, as the game forms it: a negative x borrows from y.
        const std::int32_t borrow = c.second < 0 ? -1 : 0;
        // For x -256 and y 0 the sum is 0xFFFFFF00: the low half is still -256, but the high half
        // now reads -1.
        const orvik::ProjectedVertex plain = gteProjection(m, c.second, c.third + borrow, c.first);
        // The borrow is added after the multiplication, because the sum is formed from terms
        // already 16 times as large; it stays 1, not 16.
        const orvik::ProjectedVertex fine = gteProjection(m, 16 * c.second, 16 * c.third + borrow, 16 * c.first);
        // SZ3 holds the depth of the last projection, so it must be read after the fine one and
        // before another. The shift by 4 undoes the factor of 16.
        const std::uint32_t fineDepth = m.gte().readData(kSz3) >> 4;
        ASSERT_NE(plain.companion.x, fine.companion.x) << "the case must tell the two apart";
        const orvik::ProjectedVertex& expected = c.scaled ? fine : plain;
        const orvik::ShadowRecord written = m.shadowOf(pad::splitEntry(0));
        ASSERT_EQ(written.valid, 1);
        EXPECT_EQ(m.peek(pad::splitEntry(0)), expected.word) << c.first << " " << c.second << " " << c.third;
        EXPECT_EQ(written.companion.x, expected.companion.x) << c.first << " " << c.second << " " << c.third;
        EXPECT_EQ(written.companion.y, expected.companion.y);
        if (c.scaled) {
            EXPECT_EQ(written.companion.depth, fine.companion.depth / 16) << "read at a sixteenth of the depth";
            EXPECT_EQ(m.peek(pad::splitEntry(0) + 4) & pad::kDepthBits, fineDepth);
        }
        EXPECT_EQ(m.gte().depthScale, 1.0f) << "the depth scale is put back";
        // One entry was asked for, so the screen word of the entry behind it must still be zero.
        EXPECT_EQ(m.peek(pad::splitEntry(1)), 0u) << "the read-ahead's word";
    }
}

TEST(SplitGrid, ClipAndDepthWordsMarkEdgesAndTheEye) {
    // Staged terms far from the eye project near the screen offset; the offset places them.
    const struct {
        std::int32_t ofx, ofy;
        std::int16_t depth;
        bool nearTest;
        std::uint32_t edges;
    } cases[] = {
        {256, 120, 1000, false, 0},         {0, 120, 1000, false, 0x4000},  {512, 120, 1000, false, 0x8000},
        {256, 0, 1000, false, 0x1000},      {256, 256, 1000, false, 0x2000}, {256, 120, 0, true, 0xF000},
        {0, 120, 0, false, 0x4000},         {256, 120, 0, false, 0},
    };
    for (const auto& c : cases) {
        TerrainMachine m;
        psx::Gte& gte = m.gte();
        // With an identity rotation and x and y of 0, the point lands exactly on the screen
        // offset. That holds at depth 0 too, where the GTE's quotient saturates but is multiplied
        // by 0.
        gte.writeControl(0, 4096);
        gte.writeControl(2, 4096);
        gte.writeControl(4, 4096);
        gte.writeControl(24, static_cast<std::uint32_t>(c.ofx) << 16);
        gte.writeControl(25, static_cast<std::uint32_t>(c.ofy) << 16);
        gte.writeControl(26, 200);
        m.context.stageVertex(0, {.vz = c.depth, .vx = 0, .vy = 0});
        m.context.projectStaged(1, c.nearTest);
        // The mask drops the depth in the low bits, leaving just the four edge flags.
        EXPECT_EQ(m.peek(pad::splitEntry(0) + 4) & 0xF000, c.edges) << c.ofx << " " << c.ofy << " " << c.depth;
    }
}

// The coarse quad's centre (entry 4) between the middle of entries 2 and 6.
struct MorphFixture : TerrainMachine {
    // The fractions are absent from the integer screen words, so the tests can tell a companion
    // that was morphed itself from one rebuilt from the word.
    static constexpr orvik::VertexCompanion kCentre{.x = 100.5f, .y = 60.25f, .depth = 1900};
    MorphFixture() {
        // The two neighbours have different depths so that the harmonic mean, 1980, can be told
        // from the plain mean, 2000.
        writer.writeShadowed(pad::splitEntry(2), screenWord(140, 20), {.x = 140.25f, .y = 20, .depth = 1800});
        writer.writeShadowed(pad::splitEntry(6), screenWord(40, 90), {.x = 40, .y = 90.5f, .depth = 2200});
        writer.writeShadowed(pad::splitEntry(4), screenWord(100, 60), kCentre);
    }
    // Sets the centre's clip-and-depth word, which decides whether and how far it morphs. The
    // constructor does not write it, so call this before the morph.
    void centreDepth(std::uint32_t clipDepth) { poke(pad::splitEntry(4) + 4, clipDepth); }
    orvik::ShadowRecord centre() { return shadowOf(pad::splitEntry(4)); }
};

TEST(SplitGrid, TheCoarseMorphRunsFromDepth1792To2048) {
    {
        MorphFixture m;
        m.centreDepth(1792);
        m.context.morphCoarseQuad();
        EXPECT_EQ(m.peek(pad::splitEntry(4)), screenWord(100, 60)) << "no-op at its start";
        EXPECT_EQ(m.centre().companion.x, MorphFixture::kCentre.x);
    }
    {
        // Just past its start the game's word loses 1/256 (its weights sum to 255), while the
        // companion stays put: the morph is continuous.
        MorphFixture m;
        m.centreDepth(1793);
        m.context.morphCoarseQuad();
        // With weight 255 the centre gives 100 * 255 >> 8 = 99 and 60 * 255 >> 8 = 59. The
        // companion is divided by the weights' real sum, so it keeps its place.
        EXPECT_EQ(m.peek(pad::splitEntry(4)), screenWord(99, 59));
        EXPECT_FLOAT_EQ(m.centre().companion.x, MorphFixture::kCentre.x);
        EXPECT_FLOAT_EQ(m.centre().companion.y, MorphFixture::kCentre.y);
        EXPECT_FLOAT_EQ(m.centre().companion.depth, MorphFixture::kCentre.depth);
    }
    {
        MorphFixture m;
        m.centreDepth(2048);
        m.context.morphCoarseQuad();
        // At the far end the centre's own position no longer counts: (140 + 40) / 2 = 90 and (20 +
        // 90) / 2 = 55.
        EXPECT_EQ(m.peek(pad::splitEntry(4)), screenWord(90, 55)) << "the middle of entries 2 and 6";
        EXPECT_FLOAT_EQ(m.centre().companion.x, (140.25f + 40) / 2);
        EXPECT_FLOAT_EQ(m.centre().companion.y, (20 + 90.5f) / 2);
        // Reciprocal depth is what varies evenly across the screen, so the point midway on screen
        // has depth 1980.
        EXPECT_FLOAT_EQ(m.centre().companion.depth, 2 * 1800.0f * 2200 / (1800 + 2200)) << "the harmonic mean";
        EXPECT_FLOAT_EQ(m.centre().companion.layer, 0);
    }
    {
        MorphFixture m;
        // Depth 2000 lies inside the morph range, so the edge flag is the one reason for the
        // centre to stay.
        m.centreDepth(2000 | 0x2000);  // below the bottom edge: left alone
        m.context.morphCoarseQuad();
        EXPECT_EQ(m.peek(pad::splitEntry(4)), screenWord(100, 60));
    }
}

TEST(SplitGrid, TheFineMorphStopsAtCornerDepth64) {
    constexpr std::uint32_t kTargets = 0x80150000;
    // These are the centres of the four quarters of the 5 by 5 grid. Each morphs toward the middle
    // of its diagonal neighbours, entries t - 4 and t + 4.
    const std::array<std::uint32_t, 4> targets{6, 8, 16, 18};
    // The smallest of the four corner depths sets the weights: w0 is 256 less its distance past
    // 64, and w1, for each neighbour, is half that distance rounded down. Depth 128 gives 192 and
    // 32; depth 65 gives 255 and 0.
    const struct {
        std::array<std::uint32_t, 4> cornerDepths;
        std::int32_t w0, w1;  // 0, 0: unchanged
    } cases[] = {{{300, 64, 300, 300}, 0, 0}, {{65, 300, 300, 300}, 255, 0}, {{200, 128, 300, 250}, 192, 32}};
    for (const auto& c : cases) {
        TerrainMachine m;
        // x = e squared, so that no target lies midway between its neighbours.
        for (std::uint32_t e = 0; e < 25; ++e)
            m.writer.writeShadowed(pad::splitEntry(e), screenWord(static_cast<std::int32_t>(e * e), 7),
                                   {.x = e * e + 0.5f, .y = 7, .depth = 100});
        for (std::uint32_t k = 0; k < 4; ++k) {
            m.poke(pad::splitEntry(std::array{0u, 4u, 20u, 24u}[k]) + 4, c.cornerDepths[k]);
            // The morph finds its targets through guest pointers, so the list holds scratchpad
            // addresses, not entry numbers.
            m.poke(kTargets + 4 * k, pad::splitEntry(targets[k]));
        }
        m.poke(pad::splitEntry(16) + 4, 0x8000);  // beyond the right edge: not moved
        m.context.morphFineQuad(kTargets);
        for (const std::uint32_t t : targets) {
            const auto x = static_cast<std::int32_t>(t * t);
            // The squares add up to twice t squared plus 32, so the neighbours' middle lies 16 to
            // the right of the target and a move shows in the word.
            const auto pairX = static_cast<std::int32_t>((t - 4) * (t - 4) + (t + 4) * (t + 4));
            const float own = x + 0.5f, pair = pairX + 1.0f;
            // A w0 of 0 stands for an unchanged case here, so the table cannot also express a full
            // morph, whose w0 is 0 as well.
            const bool moves = c.w0 != 0 && t != 16;
            // For t = 8 with weights 192 and 32, (192 * 64 + 32 * 160) >> 8 = 68.
            const std::int32_t word = moves ? (c.w0 * x + c.w1 * pairX) >> 8 : x;
            EXPECT_EQ(m.peek(pad::splitEntry(t)) & 0xFFFF, static_cast<std::uint32_t>(word)) << t;
            // Dividing by the real weight sum makes up for an odd distance, where the weights
            // total 255. At depth 65 entry 8's word falls from 64 to 63 while its companion stays
            // at 64.5.
            const float expected = moves ? (c.w0 * own + c.w1 * pair) / (c.w0 + 2.0f * c.w1) : own;
            EXPECT_FLOAT_EQ(m.shadowOf(pad::splitEntry(t)).companion.x, expected) << t;
        }
    }
    // A target outside guest memory is passed over; the others still move.
    TerrainMachine m;
    for (std::uint32_t e = 0; e < 25; ++e) m.poke(pad::splitEntry(e), screenWord(static_cast<std::int32_t>(e * e), 7));
    for (const std::uint32_t corner : {0u, 4u, 20u, 24u}) m.poke(pad::splitEntry(corner) + 4, 128);
    m.poke(kTargets, 0x80A00000);
    for (std::uint32_t k = 1; k < 4; ++k) m.poke(kTargets + 4 * k, pad::splitEntry(targets[k]));
    m.context.morphFineQuad(kTargets);
    // Corner depths of 128 move entry 8 from 64 to 68. Entry 6 is the target whose pointer was
    // replaced.
    EXPECT_NE(m.peek(pad::splitEntry(8)) & 0xFFFF, 64u);
}

// Random grids projected: every entry's companion is the GTE's own projection of its staged
// point, at 16 times its size when small (tolerance 0).
TEST(SplitGrid, EveryProjectedEntryCarriesTheGtesProjection) {
    std::mt19937 random(216);
    // Even rounds stay within 220 of zero, so their sub-vertices all take the scaled projection;
    // odd rounds reach 3000 and mix both kinds.
    std::uniform_int_distribution<std::int32_t> near(-200, 200), far(-3000, 3000);
    int scaled = 0;
    for (int round = 0; round < 30; ++round) {
        TerrainMachine m;
        loadCamera(m);
        auto& term = round % 2 == 0 ? near : far;
        std::array<VertexTerms, 4> p{};
        for (auto& corner : p) corner = {.vz = std::abs(term(random)) + 20, .vx = term(random), .vy = term(random)};
        m.context.stageFineQuad(p, std::array<std::uint32_t, 4>{0x3C000000, 0x3C000000, 0x3C000000, 0x3C000000});
        std::array<std::array<std::int16_t, 3>, 25> staged{};
        // The terms are copied out first because projectStaged writes its results over them.
        for (std::uint32_t e = 0; e < 25; ++e) staged[e] = stagedAt(m, e);
        m.context.projectStaged(25, true);
        for (std::uint32_t e = 0; e < 25; ++e) {
            const auto [vz, vx, vy] = staged[e];
            const bool small = vz >= -256 && vz < 256 && vx >= -256 && vx < 256 && vy >= -256 && vy < 256;
            scaled += small ? 1 : 0;
            // The register takes the terms as one sum: a negative x borrows from y.
            const std::int32_t borrowed = vy + (vx < 0 ? -1 : 0);
            const orvik::ProjectedVertex expected =
                small ? gteProjection(m, 16 * vx, 16 * vy + (vx < 0 ? -1 : 0), 16 * vz) : gteProjection(m, vx, borrowed, vz);
            // A scaled point comes out 16 times too deep, so 1600 must be recorded as 100.
            // Dividing by a power of two is exact in floating point, which allows the comparison
            // without tolerance.
            const float depthScale = small ? 1.0f / 16 : 1.0f;
            const orvik::ShadowRecord written = m.shadowOf(pad::splitEntry(e));
            ASSERT_EQ(written.valid, 1);
            EXPECT_EQ(written.companion.x, expected.companion.x) << round << " entry " << e;
            EXPECT_EQ(written.companion.y, expected.companion.y) << round << " entry " << e;
            EXPECT_EQ(written.companion.depth, expected.companion.depth * depthScale) << round << " entry " << e;
            EXPECT_EQ(m.peek(pad::splitEntry(e)), expected.word);
        }
    }
    // The 15 near rounds alone should supply 15 * 25 = 375 scaled entries.
    EXPECT_GT(scaled, 100) << "the rounds must reach the scaled projection";
}

}  // namespace
