// The terrain projectors' guest twins on their own: the thresholds and edges of their description
// under an unrotated camera, the sectors they refuse, and the random calls that the comparison
// with the natives makes, which must reach every hard path of the projectors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <format>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "devices/gte/gte.hpp"
#include "machine/core.hpp"
#include "tests/support_title/terrain_twins/projector_cases.hpp"
#include "tests/support_title/terrain_twins/projector_twins.hpp"
#include "tests/support_title/twin_differential.hpp"
#include "titles/orvik/render/machine_gte.hpp"

namespace {

using namespace terrain_twins;
using orvik1_twins::TwinMachine;

// ScratchGte runs this command to repeat a vertex's first projection apart from the twin.
constexpr std::uint32_t kRtps = 0x4A180001;
// A clip-coded word is the screen word shifted left by 5 with flags below it. These four are the
// edge bits; bit 4, the GTE error mark, is left out so that an error is never taken for a position
// off the screen.
constexpr std::uint32_t kEdgeBits = 15;

// What one guest call left behind, copied out so that the machine can be prepared for the next
// case while this one is still being checked.
struct Outcome {
    // V1 in the high half and V0 in the low half. A test that compares the whole value with 0 or 1
    // therefore also requires V1 to be 0.
    std::uint64_t result = 0;
    std::vector<std::uint32_t> words;  // screen words or clip codes, one per vertex
    std::vector<std::uint32_t> depths;
    // GTE data registers after the call. They show the last projection that ran and the last
    // vertex loaded, which need not be the same vertex.
    std::uint32_t vxy0 = 0, vz0 = 0, mac1 = 0, mac2 = 0, sz3 = 0;
    std::vector<std::uint32_t> scratchpad;
};

std::vector<std::uint32_t> scratchpadOf(psx::Core& core) {
    std::vector<std::uint32_t> words(kScratchpadWords);
    for (std::uint32_t i = 0; i < kScratchpadWords; ++i) words[i] = core.read32(kScreenWords + 4 * i);
    return words;
}

// Runs the call that the caller has already given to prepare, and checks that it came back by a
// guest return with the stack pointer restored. With vertices at 0 nothing is read per vertex, but
// the registers and the whole scratchpad are still taken.
Outcome outcomeOf(TwinMachine& m, std::uint32_t vertices, bool listLayout) {
    psx::Core& core = m.core();
    const psx::ExecutionResult run = m.call();
    EXPECT_EQ(run.kind, psx::ExitKind::GuestReturn) << run.text;
    EXPECT_EQ(core.regs[psx::kRegSp], orvik1_twins::kStack);
    Outcome o;
    o.result = std::uint64_t{core.regs[psx::kRegV1]} << 32 | core.regs[psx::kRegV0];
    for (std::uint32_t i = 0; i < vertices; ++i) {
        // A list interleaves an 8-byte entry per vertex, while a sector keeps 4-byte words and
        // 16-bit depths in two arrays. Vertex 3 is thus at offsets 24 and 28 for a list, but at
        // offset 12 and at kDepths + 6 for a sector.
        o.words.push_back(core.read32(kScreenWords + (listLayout ? 8 : 4) * i));
        o.depths.push_back(listLayout ? core.read32(kScreenWords + 8 * i + 4) : core.read16(kDepths + 2 * i));
    }
    psx::Gte& gte = orvik::machineGte(core);
    o.vxy0 = gte.readData(0);
    o.vz0 = gte.readData(1);
    o.mac1 = gte.readData(25);
    o.mac2 = gte.readData(26);
    o.sz3 = gte.readData(19);
    o.scratchpad = scratchpadOf(core);
    return o;
}

// The number of vertices read back is the number the case built, not the count in the header, so a
// test may alter the header count on its own.
Outcome runSector(TwinMachine& m, const SectorCase& sector) {
    m.prepare(sectorCall(sector));
    return outcomeOf(m, static_cast<std::uint32_t>(sector.received.size()), false);
}

// The limit itself is still accepted: a list of exactly that many vertices is projected, and one
// more is refused.
bool refusedAsTooLong(const ListCase& list) { return list.count() > VERTEX_LIST_MOST_VERTICES; }

// A refused list writes no entries, and its count may be far larger than the scratchpad, so none
// are read back.
Outcome runList(TwinMachine& m, const ListCase& list) {
    m.prepare(listCall(list));
    return outcomeOf(m, refusedAsTooLong(list) ? 0 : list.count(), true);
}

// X goes in the low half and Y in the high half, as the GTE takes V0. X passes through 16 bits
// first, or its sign would overwrite Y: (-1, 2) must give 0x0002FFFF, not 0xFFFFFFFF.
std::uint32_t packed(ReceivedVertex v) {
    return static_cast<std::uint16_t>(v.x) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(v.y)) << 16;
}
std::uint32_t signedWord(std::int32_t value) { return static_cast<std::uint32_t>(value); }
// Bit 0 of V0 is the visibility answer; the bits above it carry other marks, so a sector's result
// can't be compared with 1 directly.
std::uint32_t visible(std::uint64_t result) { return result & 1; }

TEST(SectorProjectorTwin, ReProjectsANearVertexOnlyWithinTheFinestDepthAndReach) {
    using enum Projector;
    struct Row {
        Projector projector;
        ReceivedVertex vertex;  // X, Y and depth: MAC1, MAC2 and SZ3 of the unrotated camera
        bool reprojected;
    };
    // The bound of 255 is inclusive for the depth and for MAC1 and MAC2 in either sign, so the
    // rows sit on 255 and 256. The rows at depth 0 separate the projectors: only the first title's
    // projects again there.
    const Row rows[] = {
        {FirstTitleDetail, {255, 0, 255}, true},  {FirstTitleDetail, {256, 0, 255}, false},
        {FirstTitleDetail, {255, 0, 256}, false}, {FirstTitleDetail, {-255, 0, 255}, true},
        {FirstTitleDetail, {0, 255, 255}, true},  {FirstTitleDetail, {0, -256, 255}, false},
        {SharedDetail, {255, 0, 255}, true},      {SharedDetail, {256, 0, 255}, false},
        {Translucent, {-255, 255, 255}, true},    {Translucent, {0, 0, 256}, false},
        {FirstTitleDetail, {10, 0, 0}, true},     {SharedDetail, {10, 0, 0}, false},
        {Translucent, {10, 0, 0}, false},
    };
    TwinMachine m(sectorProjectorTwin(), orvik1_twins::makeHardwareWithGte());
    for (const Row& row : rows) {
        const SectorCase sector = singleVertexSector(row.projector, Loop::Near, row.vertex);
        SCOPED_TRACE(std::format("projector {} at ({}, {}, {})", static_cast<int>(row.projector), row.vertex.x,
                                 row.vertex.y, row.vertex.z));
        // The built sector must decode to exactly the row's point; one unit off would put the row
        // on the other side of its threshold.
        ASSERT_EQ(packed(sector.received[0]), packed(row.vertex));
        ASSERT_EQ(sector.received[0].z, row.vertex.z);
        const Outcome o = runSector(m, sector);
        // The one vertex was the last projection: the GTE still shows which one ran.
        const std::int32_t scale = row.reprojected ? 16 : 1;
        // With no rotation, MAC1, MAC2 and SZ3 equal X, Y and depth. The row (255, 0, 255) is
        // projected again and leaves 4080, 0 and 4080, while its stored depth stays 255; the row
        // (256, 0, 255) leaves 256, 0 and 255.
        EXPECT_EQ(o.mac1, signedWord(scale * row.vertex.x));
        EXPECT_EQ(o.mac2, signedWord(scale * row.vertex.y));
        EXPECT_EQ(o.sz3, signedWord(scale * row.vertex.z));
        EXPECT_EQ(o.depths[0], signedWord(row.vertex.z)) << "the first depth is kept";
        // The loop loads one word ahead, so the word after the last vertex is in V0 at the end.
        // For a re-projected vertex this also shows that the enlarged point was not left there.
        EXPECT_EQ(o.vxy0, packed(sector.loadedLast)) << "V0 holds the word after the list";
        EXPECT_EQ(o.vz0, signedWord(sector.loadedLast.z));
    }
}

TEST(SectorProjectorTwin, AVertexAtTheLeftBoundIsLeftInTheNearLoopOnly) {
    // The left bound is moved to the screen centre, which is exactly where a vertex on the
    // camera's axis lands.
    const ClipBounds atCentre{kCentreX, 512, 0x00010000, 0x01000000};
    TwinMachine m(sectorProjectorTwin(), orvik1_twins::makeHardwareWithGte());
    const Outcome near = runSector(m, uniformSector(Projector::FirstTitleDetail, Loop::Near, 2, {0, 0, 300}, atCentre));
    const Outcome plain =
        runSector(m, uniformSector(Projector::FirstTitleDetail, Loop::Plain, 2, {0, 0, 300}, atCentre));
    // The shift by 5 removes the flags and the cast keeps the 16 bits of X, proving that the
    // vertex is on the bound and not beyond it.
    for (const std::uint32_t word : near.words) {
        EXPECT_EQ(static_cast<std::int16_t>(word >> 5), kCentreX);
        EXPECT_EQ(word & kEdgeBits, 4u);
    }
    for (const std::uint32_t word : plain.words) EXPECT_EQ(word & kEdgeBits, 0u);
    // In the near loop both vertices carry the left bit, so they share an edge and the sector is
    // hidden. The plain loop gives them no bit, so the same sector is visible.
    EXPECT_EQ(visible(near.result), 0u);
    EXPECT_EQ(visible(plain.result), 1u);
    // Bit 8 is set by both of these loops whether or not the sector is visible, so it can't stand
    // for visibility.
    EXPECT_EQ(near.result & 0x100, 0x100u);
    EXPECT_EQ(plain.result & 0x100, 0x100u);
}

TEST(SectorProjectorTwin, ASectorAtTheEyeIsHiddenByTheSharedProjectorsOnly) {
    struct Row {
        Projector projector;
        std::uint32_t visible;
    };
    const Row rows[] = {{Projector::FirstTitleDetail, 1}, {Projector::SharedDetail, 0}, {Projector::Translucent, 0}};
    TwinMachine m(sectorProjectorTwin(), orvik1_twins::makeHardwareWithGte());
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.projector));
        const Outcome o = runSector(m, uniformSector(row.projector, Loop::Near, 4, {0, 0, 0}));
        // Starting from all ones, a bit survives only if each vertex has it. Once no edge bit
        // survives, a hidden sector can be explained only by its zero depths.
        std::uint32_t clipAnd = ~0u;
        for (std::size_t i = 0; i < o.words.size(); ++i) {
            clipAnd &= o.words[i];
            EXPECT_EQ(o.depths[i], 0u);
        }
        EXPECT_EQ(clipAnd & kEdgeBits, 0u) << "every vertex lies on the screen";
        EXPECT_EQ(visible(o.result), row.visible);
        // Depth 0 is a GTE error: the detail projectors mark it.
        EXPECT_EQ((o.result >> 16) & 1, row.projector == Projector::Translucent ? 0u : 1u);
    }
}

TEST(SectorProjectorTwin, ASectorWithNoVerticesOrMoreThanFitIsSkippedUntouched) {
    TwinMachine m(sectorProjectorTwin(), orvik1_twins::makeHardwareWithGte());
    for (const std::uint32_t n : {0u, 171u, 255u}) {
        SCOPED_TRACE(n);
        // The list holds what the count says, so the loop would have words to read.
        SectorCase sector = uniformSector(Projector::FirstTitleDetail, Loop::Near, std::max(n, 1u), {0, 0, 300});
        // Only the low byte, the vertex count, is replaced; the other bits of the header word stay
        // as built.
        sector.headerWords[5] = (sector.headerWords[5] & ~0xFFu) | n;
        const Outcome o = runSector(m, sector);
        EXPECT_EQ(visible(o.result), 0u);
        // Even a skipped sector must return the cursor beyond its list, so that the caller can go
        // on. The list starts 28 bytes into the header and the cursor ends 8 bytes past its last
        // word: 171 vertices give header + 720.
        EXPECT_EQ(o.result >> 32, sector.header + 36 + 4 * n);
        EXPECT_EQ(o.scratchpad, sector.scratchpad);
    }
}

TEST(VertexListProjectorTwin, NoVerticesPassOnlyWithoutTheScreenTestAndStillLoadTheFirst) {
    TwinMachine m(vertexListProjectorTwin(), orvik1_twins::makeHardwareWithGte());
    for (const bool screenTest : {true, false}) {
        const ListCase list = uniformList(0, {0, 0, 100}, screenTest, screenTest);
        const Outcome o = runList(m, list);
        EXPECT_EQ(o.result, screenTest ? 0u : 1u);
        // The first entry is loaded before the count is tested, so V0 changes even though nothing
        // is projected or stored.
        EXPECT_EQ(o.vxy0, packed(list.received[0]));
        EXPECT_EQ(o.scratchpad, list.scratchpad);
    }
}

TEST(VertexListProjectorTwin, AListLongerThanTheScratchpadHoldsIsNotDrawnAndWritesNothing) {
    TwinMachine m(vertexListProjectorTwin(), orvik1_twins::makeHardwareWithGte());
    // At 8 bytes an entry, 129 vertices would need 1032 bytes, one entry more than the 1024 of the
    // scratchpad.
    const ListCase list = uniformList(129, {0, 0, 100}, true, false);
    m.prepare(listCall(list));
    const Outcome o = outcomeOf(m, 0, true);
    EXPECT_EQ(o.result, 0u);
    EXPECT_EQ(o.scratchpad, list.scratchpad);
}

TEST(VertexListProjectorTwin, AListWhollyBeyondOneEdgeFailsTheScreenTest) {
    TwinMachine m(vertexListProjectorTwin(), orvik1_twins::makeHardwareWithGte());
    EXPECT_EQ(runList(m, uniformList(3, {0, 0, 100}, true, true)).result, 1u);
    const Outcome left = runList(m, uniformList(3, {-3000, 0, 100}, true, true));
    EXPECT_EQ(left.result, 0u);
    for (const std::uint32_t word : left.words) EXPECT_EQ(word & kEdgeBits, 4u);
    // The same points now pass: without the screen test no edge bits are set, so there is no
    // shared edge to reject them.
    const Outcome untested = runList(m, uniformList(3, {-3000, 0, 100}, true, false));
    EXPECT_EQ(untested.result, 1u);
    for (const std::uint32_t word : untested.words) EXPECT_EQ(word & kEdgeBits, 0u);
}

// ---- the hard paths the random calls reach ----

// What the GTE made of one vertex's first projection.
struct FirstProjection {
    std::uint32_t depth = 0;
    std::int32_t mac1 = 0, mac2 = 0;
    std::uint32_t screen = 0;
};

// A separate GTE loaded with a case's control registers. It recovers each vertex's first depth and
// MAC values, which the twin's own GTE has overwritten by the end of the call, and does so without
// disturbing the machine.
class ScratchGte {
public:
    explicit ScratchGte(const GteControl& control) {
        for (std::uint32_t i = 0; i < control.size(); ++i) gte_.writeControl(i, control[i]);
    }
    FirstProjection project(ReceivedVertex v) {
        gte_.writeData(0, packed(v));
        gte_.writeData(1, signedWord(v.z));
        gte_.execute(kRtps);
        // Must be read after the command has run. A single projection puts its screen point in the
        // newest slot of the screen queue, index 2.
        return {gte_.readData(19), static_cast<std::int32_t>(gte_.readData(25)),
                static_cast<std::int32_t>(gte_.readData(26)), gte_.projected(2).screenXY};
    }

private:
    psx::Gte gte_{nullptr};
};

bool withinReach(std::int32_t mac) { return mac >= -255 && mac <= 255; }
// Valid for clip-coded words only, since a plain screen word has no flags to shift away. For X -1
// and Y 100 with the left bit, the shift gives 0x0064FFFF and the cast gives -1.
std::int32_t screenX(std::uint32_t clipCode) { return static_cast<std::int16_t>(clipCode >> 5); }

class PathTally {
public:
    // The entry is created even when the path was not reached, so a path that was asked about but
    // never taken stays at 0 and fails the final check. A path whose name is never passed in goes
    // unreported.
    void reach(const std::string& path, bool reached) { counts_[path] += reached ? 1 : 0; }
    void expectEveryPathReached() const {
        for (const auto& [path, count] : counts_) EXPECT_GT(count, 0u) << "no random call reached: " << path;
    }

private:
    std::map<std::string, std::uint32_t> counts_;
};

// Counts paths and checks nothing about the twin. The conditions come from the recomputed first
// projection, and only the edge and error bits from the twin's word. Thresholds are counted on
// both sides, for example MAC1 255 and 256 at depth 255.
void tallyNearVertex(PathTally& tally, const SectorCase& sector, const FirstProjection& p, std::uint32_t code) {
    const bool firstTitle = sector.projector == Projector::FirstTitleDetail;
    const bool inReach = withinReach(p.mac1) && withinReach(p.mac2);
    tally.reach("near: re-projected at depth 255 with MAC1 255", p.depth == 255 && p.mac1 == 255 && inReach);
    tally.reach("near: kept at depth 255 with MAC1 256", p.depth == 255 && p.mac1 == 256 && withinReach(p.mac2));
    tally.reach("near: kept at depth 255 with MAC1 -256", p.depth == 255 && p.mac1 == -256 && withinReach(p.mac2));
    tally.reach("near: kept at depth 256 within reach", p.depth == 256 && inReach);
    tally.reach("near: kept at depth 254 with MAC2 256", p.depth == 254 && withinReach(p.mac1) && p.mac2 == 256);
    tally.reach("near: re-projected at depth 0 by the first title's", firstTitle && p.depth == 0 && inReach);
    tally.reach("near: kept at depth 0 by a shared projector", !firstTitle && p.depth == 0 && inReach);
    tally.reach("near: near at depth 1535", p.depth == 1535);
    tally.reach("near: far at depth 1536", p.depth == 1536);
    // Depth 1536 is the first far one. The near loop treats far vertices differently, so the
    // bounds and bits are counted separately for the two ranges.
    const bool near = p.depth < 1536;
    tally.reach("near: a near vertex at the left bound", near && screenX(code) == sector.bounds.left);
    tally.reach("near: a near vertex at the right bound", near && screenX(code) == sector.bounds.right);
    tally.reach("near: a far vertex at the right bound", !near && screenX(code) == sector.bounds.right);
    // Only near vertices are checked for GTE errors.
    for (std::uint32_t bit = 0; bit < (near ? 5u : 4u); ++bit)
        tally.reach(std::format("near: a {} vertex with bit {}", near ? "near" : "far", bit), ((code >> bit) & 1) != 0);
}

void tallySector(PathTally& tally, const SectorCase& sector, const Outcome& o) {
    const std::uint32_t loop = static_cast<std::uint32_t>(sector.loop);
    const std::string kind = std::format("projector {}", static_cast<int>(sector.projector));
    ScratchGte scratch(sector.control);
    std::uint32_t clipAnd = ~0u, depthSum = 0;
    for (std::size_t i = 0; i < sector.received.size(); ++i) {
        const FirstProjection p = scratch.project(sector.received[i]);
        // This ties the scratch GTE to the twin: if their depths differed, the tally would count
        // paths the twin never took.
        ASSERT_EQ(o.depths[i], p.depth & 0xFFFF) << "vertex " << i << " of " << sector.what;
        // The sum cannot wrap: 170 depths of at most 65535 come to 11,140,950.
        depthSum += p.depth;
        clipAnd &= o.words[i];
        // Bit 1 alone selects the near loop, so loop values 2 and 3 both come here.
        if ((loop & 2) != 0) {
            tallyNearVertex(tally, sector, p, o.words[i]);
        } else if (loop == 1) {
            tally.reach("plain: at the left bound", screenX(o.words[i]) == sector.bounds.left);
            tally.reach("plain: at the right bound", screenX(o.words[i]) == sector.bounds.right);
            for (std::uint32_t bit = 0; bit < 4; ++bit)
                tally.reach(std::format("plain: bit {}", bit), ((o.words[i] >> bit) & 1) != 0);
        } else {
            // The far loop stores the GTE's screen word unshifted and without flags, so it can be
            // compared whole.
            ASSERT_EQ(o.words[i], p.screen) << "vertex " << i << " of " << sector.what;
        }
    }
    ASSERT_EQ(o.result >> 32, sector.header + 36 + 4 * sector.skipped.size() + 4 * sector.declaredCount());
    const std::uint32_t n = sector.declaredCount();
    tally.reach("one vertex", n == 1);
    tally.reach("170 vertices", n == 170);
    tally.reach("words skipped before the list", !sector.skipped.empty());
    // The far loop leaves no edge bits, so clipAnd means nothing for it and the visibility paths
    // below must not be counted.
    if (loop == 0) {
        tally.reach("far loop", true);
        return;
    }
    const std::string loopName = (loop & 2) != 0 ? "near" : "plain";
    // The loop and the projector are part of the name, so each combination that occurs must be
    // reached by itself.
    tally.reach(std::format("{} {}: visible", loopName, kind), visible(o.result) == 1);
    tally.reach(std::format("{} {}: beyond one edge", loopName, kind), (clipAnd & kEdgeBits) != 0);
    if ((loop & 2) == 0) return;
    tally.reach("near: both low bits of the sector word", loop == 3);
    if (sector.projector != Projector::Translucent)
        tally.reach(std::format("near {}: an error seen", kind), ((o.result >> 16) & 1) != 0);
    // This looks at the last vertex's depth only; the other vertices may still be far. The sum or
    // the scan of the depths below settles what they are.
    const bool allAtTheEye = (clipAnd & kEdgeBits) == 0 && o.depths.back() < 1536;
    tally.reach(std::format("near {}: on screen, depths summing to 0", kind), allAtTheEye && depthSum == 0);
    // Because the last depth is under 1536 and each depth is 0 or far, the last one must be 0.
    // Depths of 1600 and then 0 qualify: the total is above 0, yet no near vertex contributes to
    // it.
    tally.reach("near projector 2: on screen, only its far depths above 0",
                allAtTheEye && sector.projector == Projector::Translucent && depthSum != 0 &&
                    std::ranges::all_of(o.depths, [](std::uint32_t d) { return d == 0 || d >= 1536; }));
}

void tallyList(PathTally& tally, const ListCase& list, const Outcome& o) {
    // This has to come first: runList reads no entries for a refused list, so the loop below would
    // index empty vectors.
    if (refusedAsTooLong(list)) {
        EXPECT_EQ(o.result, 0u) << list.what;
        EXPECT_EQ(o.scratchpad, list.scratchpad) << list.what;
        tally.reach("more vertices than the scratchpad holds", true);
        return;
    }
    ScratchGte scratch(list.control);
    std::uint32_t clipAnd = ~0u;
    for (std::uint32_t i = 0; i < list.count(); ++i) {
        const FirstProjection p = scratch.project(list.received[i]);
        ASSERT_EQ(o.depths[i], p.depth) << "vertex " << i << " of " << list.what;
        if (!list.clipCodes) ASSERT_EQ(o.words[i], p.screen) << "vertex " << i << " of " << list.what;
        clipAnd &= o.words[i];
        // Widened so that the sum keeps its sign. Depth 149 with bias -150 gives -1, where 32-bit
        // unsigned arithmetic would give 4294967295. The values -1 and 0 are the two sides of the
        // depth test.
        const std::int64_t biased = std::int64_t{p.depth} + list.depthBias;
        tally.reach("depth test: one short of the bias", list.depthTest && list.clipCodes && biased == -1);
        tally.reach("depth test: at the bias", list.depthTest && list.clipCodes && biased == 0);
        tally.reach("clip codes: beside the screen", list.screenTest && (o.words[i] & 4) != 0);
    }
    const std::string flags = std::format("clip codes {}, screen test {}", list.clipCodes, list.screenTest);
    tally.reach("no vertices, " + flags, list.count() == 0);
    tally.reach("128 vertices", list.count() == 128);
    tally.reach("mode 1", list.mode == 1 && list.count() > 0);
    // Empty lists are left out because they fail the screen test without any vertex being beyond
    // an edge.
    if (list.count() > 0 && list.screenTest) {
        tally.reach("screen test: passed", o.result == 1);
        tally.reach("screen test: wholly beyond one edge", o.result == 0 && (clipAnd & kEdgeBits) != 0);
    }
}

// The calls of a comparison run on the twin alone, the random ones tallied by the paths they take
// (the edge cases come first and reach theirs by construction).
template <typename Case>
void expectTheRandomCallsReachEveryPath(const orvik1_twins::GuestTwin& twin,
                                        Case (*makeCase)(std::uint32_t, std::mt19937&),
                                        Outcome (*run)(TwinMachine&, const Case&),
                                        void (*tally)(PathTally&, const Case&, const Outcome&), std::uint32_t edgeCases,
                                        std::uint32_t calls) {
    TwinMachine m(twin, orvik1_twins::makeHardwareWithGte());
    PathTally paths;
    // The generator is shared by all the cases, so they must be built in order from the first,
    // edge cases included, for the random ones to come out as they do in the comparison.
    std::mt19937 random(kComparedSeed);
    for (std::uint32_t i = 0; i < calls; ++i) {
        const Case c = makeCase(i, random);
        const Outcome o = run(m, c);
        if (i >= edgeCases) tally(paths, c, o);
        // A fatal assertion in a helper returns only from that helper. Without this check the loop
        // would run on and then report unreached paths on top of the real failure.
        if (::testing::Test::HasFatalFailure()) return;
    }
    paths.expectEveryPathReached();
}

TEST(SectorProjectorTwin, TheRandomCallsReachEveryHardPath) {
    // Case is deduced from the three functions together, so the maker, the runner and the tally
    // must all take the same case type.
    expectTheRandomCallsReachEveryPath(sectorProjectorTwin(), sectorCase, runSector, tallySector, kSectorEdgeCases,
                                       kComparedSectorCalls);
}

TEST(VertexListProjectorTwin, TheRandomCallsReachEveryHardPath) {
    expectTheRandomCallsReachEveryPath(vertexListProjectorTwin(), listCase, runList, tallyList, kListEdgeCases,
                                       kComparedListCalls);
}

}  // namespace
