// Projection of a staged split grid and the distance morph that blends a split polygon into its
// unsplit neighbours. Small vertices are projected at 16 times their size, so that near terrain
// keeps the precision the 16-bit staged terms would lose.

#include <algorithm>
#include <array>

#include "devices/gte/gte.hpp"
#include "titles/orvik/render/gte_depth_guard.hpp"
#include "titles/orvik/render/gte_words.hpp"
#include "titles/orvik/render/machine_gte.hpp"
#include "titles/orvik/render/projected_vertex.hpp"
#include "titles/orvik/render/terrain/guest_span.hpp"
#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik/render/terrain/terrain_scratchpad.hpp"

namespace orvik {

namespace {

using namespace gte_words;
namespace pad = terrain_scratchpad;

// The upper bound is exclusive, so scaled terms run from -256 * 16 = -4096 to 255 * 16 = 4080 and
// stay inside a signed halfword.
constexpr std::int32_t kScaledReach = 256;
constexpr std::uint32_t kCoarseMorphStart = 1792;
constexpr std::uint32_t kCoarseMorphEnd = 2048;
constexpr std::uint32_t kFineMorphStart = 64;
constexpr std::uint32_t kNeighbourStride = 4 * pad::kSplitEntrySize;

// One vertex as register words. The flag travels with it because projectStaged must divide the
// depth by 16 again after the projection.
struct Staged {
    std::uint32_t vz = 0;
    std::uint32_t vxy = 0;
    bool scaled = false;
};

// The entry's halfwords at +0, +2 and +4 become VZ, VX and VY. Either all three terms are scaled
// or none, since scaling a single one would turn the vertex's direction: (300, 10, 10) stays
// unscaled because of its first term.
Staged readStaged(const GuestWriter& writer, std::uint32_t entry) {
    const std::uint32_t low = writer.readWord(entry);
    const std::uint32_t third = writer.readWord(entry + 4) & 0xFFFF;
    const std::int32_t first = static_cast<std::int16_t>(low & 0xFFFF);
    const std::int32_t second = static_cast<std::int16_t>(low >> 16);
    const std::int32_t thirdSigned = static_cast<std::int16_t>(third);
    const auto within = [](std::int32_t v) { return v >= -kScaledReach && v < kScaledReach; };
    if (within(first) && within(second) && within(thirdSigned))
        return {.vz = static_cast<std::uint32_t>(first) << 4,
                .vxy = (static_cast<std::uint32_t>(second) << 4) + (static_cast<std::uint32_t>(thirdSigned) << 20),
                .scaled = true};
    // The terms are added, not or-ed, so a negative second term borrows one from the upper half:
    // second -1 and third 1 give 0x0000FFFF, not 0x0001FFFF. The scaled branch packs the same way.
    return {.vz = static_cast<std::uint32_t>(first), .vxy = static_cast<std::uint32_t>(second) + (third << 16)};
}

void load(psx::Gte& gte, const Staged& staged) {
    gte.writeData(kVz0, staged.vz);
    gte.writeData(kVxy0, staged.vxy);
}

std::int32_t xOf(std::uint32_t word) { return static_cast<std::int16_t>(word & 0xFFFF); }
std::int32_t yOf(std::uint32_t word) { return static_cast<std::int16_t>(word >> 16); }

}  // namespace

// Works in place: the screen word and the clip-and-depth word replace the staged terms of the same
// entry, so a grid has to be staged again before a second call. The entry after the last one must
// be free, as its first word is cleared.
void TerrainDrawContext::projectStaged(std::uint32_t count, bool nearTest) {
    // The word the read-ahead of the last step meets.
    writer.write32(pad::splitEntry(count), 0);
    Staged current = readStaged(writer, pad::splitEntry(0));
    load(gte, current);
    for (std::uint32_t i = 0; i < count; ++i) {
        gte.execute(kRtps);
        const Staged next = readStaged(writer, pad::splitEntry(i + 1));
        ProjectedVertex vertex;
        if (current.scaled) {
            // The guard lasts for this one read, so the factor for scaled vertices does not reach
            // an unscaled one.
            const GteDepthGuard sixteenth(gte, 1.0f / 16.0f, 0.0f);
            vertex = projectedVertex(gte, 2);
        } else {
            vertex = projectedVertex(gte, 2);
        }
        const std::uint32_t sz3 = gte.readData(kSz3);
        // Loading V0 leaves the results of the current vertex alone and readies the next RTPS.
        load(gte, next);
        // Takes off the factor 16 from readStaged: a scaled vertex with SZ3 1600 has depth 100,
        // and one with SZ3 15 has depth 0.
        const std::uint32_t depth = current.scaled ? sz3 >> 4 : sz3;
        // The depth is not masked: 4096 or more reaches the edge bits, as in the game.
        std::uint32_t clipDepth = depth | screenEdges(vertex.word, bounds) << pad::kEdgeShift;
        // Setting the edge bits also keeps such a vertex out of both morphs, which skip a target
        // that has one of them set.
        if (nearTest && depth == 0) clipDepth |= pad::kEdgeBits;
        // The entry's screen word with its companion and its clip-and-depth word, in one store.
        static_assert(pad::kClipDepth == 4);
        const std::array<std::uint32_t, 2> words{vertex.word, clipDepth};
        const std::array<RunCompanion, 1> companion{{{.index = 0, .companion = vertex.companion}}};
        writer.writeRun(pad::splitEntry(i), words, companion);
        current = next;
    }
}

// All three vertices are read before the target is written. With w0 = 128 and w1 = 64, a target x
// of 100 and neighbours at 40 and 60 give (12800 + 6400) >> 8 = 75, halfway to their middle at 50.
void TerrainDrawContext::morphVertex(std::uint32_t target, std::uint32_t a, std::uint32_t b, std::int32_t w0,
                                     std::int32_t w1) {
    const ProjectedVertex t = readProjectedVertex(writer, target);
    const ProjectedVertex va = readProjectedVertex(writer, a);
    const ProjectedVertex vb = readProjectedVertex(writer, b);
    // The products keep eight fraction bits, which are dropped only after both sums are added.
    const auto weighted = [this](std::int32_t weight, std::int32_t x, std::int32_t y) {
        gte.writeData(kIr0, static_cast<std::uint32_t>(weight));
        gte.writeData(kIr1, static_cast<std::uint32_t>(x));
        gte.writeData(kIr2, static_cast<std::uint32_t>(y));
        gte.execute(kGpf);
        return std::array<std::uint32_t, 2>{gte.readData(kMac1), gte.readData(kMac2)};
    };
    const auto own = weighted(w0, xOf(t.word), yOf(t.word));
    const auto pair = weighted(w1, xOf(va.word) + xOf(vb.word), yOf(va.word) + yOf(vb.word));
    const std::uint32_t sumX = own[0] + pair[0], sumY = own[1] + pair[1];
    // Bits 8 to 23 of the y sum move up to bits 16 to 31, which drops its fraction as the shift
    // does for x: 19200 is 0x4B00 and lands as 0x004B0000, y 75.
    const std::uint32_t word = ((static_cast<std::int32_t>(sumX) >> 8) & 0xFFFF) | (sumY & 0xFFFF00) << 8;

    // The game halves the pair's weight and can drop a bit of it, so its weights sum to 255 at
    // every other depth; the companion takes them over their sum, which keeps the precise
    // position where the morph starts instead of 1/256 nearer the screen's origin.
    const auto f0 = static_cast<float>(w0), f1 = static_cast<float>(w1);
    // Both callers' weights sum to 256, or to 255 when the depth past the start is odd, so this is
    // never 0.
    const float total = f0 + 2 * f1;
    VertexCompanion companion{.x = (f0 * t.companion.x + f1 * (va.companion.x + vb.companion.x)) / total,
                              .y = (f0 * t.companion.y + f1 * (va.companion.y + vb.companion.y)) / total};
    // Reciprocals are blended because 1/depth, not depth, varies linearly across the screen. If
    // one vertex has no positive depth, the result keeps the companion's default depth.
    if (t.companion.depth > 0 && va.companion.depth > 0 && vb.companion.depth > 0) {
        const float inverse = (f0 / t.companion.depth + f1 / va.companion.depth + f1 / vb.companion.depth) / total;
        if (inverse > 0) companion.depth = 1.0f / inverse;
    }
    writeVertex(writer, target, {.word = word, .companion = companion});
}

void TerrainDrawContext::morphCoarseQuad() {
    const std::uint32_t centre = writer.readWord(pad::splitEntry(4) + pad::kClipDepth);
    const std::uint32_t depth = centre & pad::kDepthBits;
    // Leaving at the start depth or nearer also keeps the unsigned subtraction below from
    // wrapping. At depth 1920 the weights are 128 and 64; at 2048 they are 0 and 128, which puts
    // the centre on the diagonal's middle.
    if ((centre & pad::kEdgeBits) != 0 || depth <= kCoarseMorphStart) return;
    morphVertex(pad::splitEntry(4), pad::splitEntry(2), pad::splitEntry(6),
                static_cast<std::int32_t>(kCoarseMorphEnd) - static_cast<std::int32_t>(depth),
                static_cast<std::int32_t>((depth - kCoarseMorphStart) >> 1));
}

// Needs a projected grid, as the depths come from the corners' clip-and-depth words. One corner at
// depth 64 or nearer leaves the whole quad unmorphed. With the nearest corner at 128, m is 64 and
// the weights are 192 and 32.
void TerrainDrawContext::morphFineQuad(std::uint32_t targets) {
    static std::uint64_t refusals = 0;
    std::uint32_t nearest = pad::kDepthBits;
    for (const std::uint32_t corner : {0u, 4u, 20u, 24u}) {
        const std::uint32_t depth = writer.readWord(pad::splitEntry(corner) + pad::kClipDepth) & pad::kDepthBits;
        if (depth <= kFineMorphStart) return;
        nearest = std::min(nearest, depth);
    }
    const std::uint32_t m = nearest - kFineMorphStart;
    const auto w0 = static_cast<std::int32_t>(256 - m);
    const auto w1 = static_cast<std::int32_t>(m >> 1);
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t target = writer.readWord(targets + 4 * k);
        // The span starts at the neighbour before the target and ends 8 bytes into the one after
        // it, so it covers the words at +0 and +4 of all three entries. A refused target does not
        // stop the others.
        if (!guest_terrain::readableSpan(core, target - kNeighbourStride, 2 * kNeighbourStride + 8)) {
            guest_terrain::refuseThrottled(refusals, "a fine morph target at 0x{:08X} outside guest memory is skipped",
                                           target);
            continue;
        }
        if ((writer.readWord(target + pad::kClipDepth) & pad::kEdgeBits) != 0) continue;
        morphVertex(target, target - kNeighbourStride, target + kNeighbourStride, w0, w1);
    }
}

}  // namespace orvik
