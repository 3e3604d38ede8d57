// The four split grids staged into the scratchpad: sub-vertex positions by repeated halving of the
// corners' 32-bit terms, colours by packed means whose channels cannot carry into each other.

#include <array>

#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik/render/terrain/terrain_scratchpad.hpp"

namespace orvik {

namespace {

using guest_terrain::VertexTerms;
namespace pad = terrain_scratchpad;

// The sum is made unsigned so that it wraps instead of overflowing, and the signed shift rounds
// down: 3 and -6 give -3 >> 1 = -2.
std::int32_t half(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)) >> 1;
}

VertexTerms mid(const VertexTerms& a, const VertexTerms& b) {
    return {.vz = half(a.vz, b.vz), .vx = half(a.vx, b.vx), .vy = half(a.vy, b.vy)};
}

// The mean of two colours with each channel's low bit dropped first.
constexpr std::uint32_t kChannels = 0xFFFEFEFF;
// A mean that feeds a further mean loses its top bit too, so the sum cannot overflow.
constexpr std::uint32_t kInnerChannels = 0x7FFEFEFF;

// Dropping bits 8 and 16 leaves an empty place above each lower channel for its carry, which the
// shift then brings back: 0xFF00 and 0xFF00 become 0xFE00 + 0xFE00 = 0x1FC00, and half of that is
// 0xFE00.
std::uint32_t average(std::uint32_t a, std::uint32_t b) { return ((a & kChannels) + (b & kChannels)) >> 1; }

// Of masked corners: the mean, then the means of that with each end.
struct EdgeColours {
    std::uint32_t middle = 0, nearA = 0, nearB = 0;
};
// Both corners must already be masked with kChannels. With 0 and 0x80 in the low channel the
// middle is 0x40, nearA is 0x20 and nearB is 0x60.
EdgeColours edgeColours(std::uint32_t ka, std::uint32_t kb) {
    const std::uint32_t m = (ka + kb) >> 1;
    return {.middle = m, .nearA = (ka + (m & kInnerChannels)) >> 1, .nearB = (kb + (m & kInnerChannels)) >> 1};
}
// The first argument must be masked by the caller; only the mean is masked here.
std::uint32_t innerMean(std::uint32_t masked, std::uint32_t mean) { return (masked + (mean & kInnerChannels)) >> 1; }

// N selects the grid: 6 and 15 entries for the triangles, 9 and 25 for the quads. The array index
// is the scratchpad entry's index, so the order of the arrays below is the layout that readers of
// the entries see.
template <std::size_t N>
void stageGrid(TerrainDrawContext& context, const std::array<VertexTerms, N>& positions,
               const std::array<std::uint32_t, N>& colours) {
    for (std::uint32_t i = 0; i < N; ++i) {
        context.stageVertex(i, positions[i]);
        context.writer.write32(pad::splitEntry(i) + pad::kColour, colours[i]);
    }
}

}  // namespace

// Only here are the terms cut to 16 bits, after all halving. Corners at 40000 and 20000 therefore
// meet at 30000; cut first, 40000 would be -25536 and the midpoint -2768.
void TerrainDrawContext::stageVertex(std::uint32_t index, const VertexTerms& position) {
    const std::uint32_t entry = pad::splitEntry(index);
    writer.write16(entry, static_cast<std::uint16_t>(position.vz));
    writer.write16(entry + 2, static_cast<std::uint16_t>(position.vx));
    writer.write16(entry + 4, static_cast<std::uint16_t>(position.vy));
}

// The corners land in entries 0, 2 and 5, and each other entry is the midpoint of one edge, with
// position and colour taken from the same two corners.
void TerrainDrawContext::stageCoarseTriangle(std::span<const VertexTerms, 3> p, std::span<const std::uint32_t, 3> c) {
    // Rows 0, 1, 2 / 3, 4 / 5.
    const std::array<VertexTerms, 6> positions{p[0], mid(p[0], p[1]), p[1], mid(p[0], p[2]), mid(p[1], p[2]), p[2]};
    const std::array<std::uint32_t, 6> colours{c[0],           average(c[0], c[1]), c[1],
                                               average(c[0], c[2]), average(c[1], c[2]), c[2]};
    stageGrid(*this, positions, colours);
}

void TerrainDrawContext::stageCoarseQuad(std::span<const VertexTerms, 4> p, std::span<const std::uint32_t, 4> c) {
    // 3 x 3, row-major; the centre's colour is the mean along the quad's diagonal.
    const VertexTerms left = mid(p[0], p[2]), right = mid(p[1], p[3]);
    // The centre position is the midpoint of the two side midpoints, so all four corners shape it,
    // while its colour comes from corners 1 and 2 alone.
    const std::array<VertexTerms, 9> positions{p[0], mid(p[0], p[1]), p[1],           left, mid(left, right),
                                               right, p[2],           mid(p[2], p[3]), p[3]};
    const std::array<std::uint32_t, 9> colours{c[0], average(c[0], c[1]), c[1], average(c[0], c[2]), average(c[1], c[2]),
                                               average(c[1], c[3]), c[2], average(c[2], c[3]), c[3]};
    stageGrid(*this, positions, colours);
}

// Cuts each edge into four. The three inner entries, 6, 7 and 10, each lie halfway between a
// corner and the middle of the opposite edge: with a = 0, b = 80 and cc = 40 in one coordinate, bc
// is 60 and entry 6 is 30.
void TerrainDrawContext::stageFineTriangle(std::span<const VertexTerms, 3> p, std::span<const std::uint32_t, 3> c) {
    // Rows 0..4 / 5..8 / 9..11 / 12, 13 / 14, corners at 0, 4 and 14.
    const VertexTerms& a = p[0];
    const VertexTerms& b = p[1];
    const VertexTerms& cc = p[2];
    const VertexTerms ab = mid(a, b), ac = mid(a, cc), bc = mid(b, cc);
    const std::array<VertexTerms, 15> positions{
        a,           mid(a, ab), ab,          mid(ab, b), b,           mid(a, ac),  mid(a, bc), mid(b, ac),
        mid(b, bc),  ac,         mid(cc, ab), bc,         mid(ac, cc), mid(bc, cc), cc};
    // The masked copies feed the means only; the corner entries take the caller's colours
    // unchanged, low bits included.
    const std::uint32_t k0 = c[0] & kChannels, k1 = c[1] & kChannels, k2 = c[2] & kChannels;
    // Here top is the edge from corner 0 to 1, left from 0 to 2 and right from 1 to 2. The inner
    // colours pair each corner with the opposite edge's middle, just as the positions do.
    const EdgeColours top = edgeColours(k0, k1), left = edgeColours(k0, k2), right = edgeColours(k1, k2);
    const std::array<std::uint32_t, 15> colours{c[0],
                                                top.nearA,
                                                top.middle,
                                                top.nearB,
                                                c[1],
                                                left.nearA,
                                                innerMean(k0, right.middle),
                                                innerMean(k1, left.middle),
                                                right.nearA,
                                                left.middle,
                                                innerMean(k2, top.middle),
                                                right.middle,
                                                left.nearB,
                                                right.nearB,
                                                c[2]};
    stageGrid(*this, positions, colours);
}

// The order of the steps matters: the outer rows and columns come first because the inner rows are
// halved between their side entries, and each quarter point needs its row's or column's middle.
// Changing the order of halving can change the rounding, and with it the positions.
void TerrainDrawContext::stageFineQuad(std::span<const VertexTerms, 4> p, std::span<const std::uint32_t, 4> c) {
    // 5 x 5, row-major, corners at 0, 4, 20 and 24.
    std::array<VertexTerms, 25> q{};
    q[0] = p[0], q[4] = p[1], q[20] = p[2], q[24] = p[3];
    for (const std::uint32_t row : {0u, 20u}) {
        q[row + 2] = mid(q[row], q[row + 4]);
        q[row + 1] = mid(q[row], q[row + 2]);
        q[row + 3] = mid(q[row + 2], q[row + 4]);
    }
    // Besides the side edges this fills entries 5, 9, 10, 14, 15 and 19, the ends of the three
    // inner rows.
    for (const std::uint32_t column : {0u, 4u}) {
        q[column + 10] = mid(q[column], q[column + 20]);
        q[column + 5] = mid(q[column], q[column + 10]);
        q[column + 15] = mid(q[column + 10], q[column + 20]);
    }
    q[12] = mid(q[10], q[14]);
    q[11] = mid(q[10], q[12]);
    q[13] = mid(q[12], q[14]);
    // Row 5, for example, sets entry 7 from 5 and 9, then 6 from 5 and 7, and 8 from 7 and 9.
    for (const std::uint32_t row : {5u, 15u}) {
        q[row + 2] = mid(q[row], q[row + 4]);
        q[row + 1] = mid(q[row], q[row + 2]);
        q[row + 3] = mid(q[row + 2], q[row + 4]);
    }

    const std::array<std::uint32_t, 4> k{c[0] & kChannels, c[1] & kChannels, c[2] & kChannels, c[3] & kChannels};
    std::array<std::uint32_t, 25> colours{};
    colours[0] = c[0], colours[4] = c[1], colours[20] = c[2], colours[24] = c[3];
    // Each edge: {first entry, step, first corner, second corner}.
    static constexpr std::array<std::array<std::uint32_t, 4>, 4> kEdges{
        {{0, 1, 0, 1}, {20, 1, 2, 3}, {0, 5, 0, 2}, {4, 5, 1, 3}}};
    // The edge {4, 5, 1, 3} starts at entry 4 and steps down the right side, filling 9, 14 and 19
    // between corners 1 and 3.
    for (const auto& [first, step, ca, cb] : kEdges) {
        const EdgeColours edge = edgeColours(k[ca], k[cb]);
        colours[first + step] = edge.nearA;
        colours[first + 2 * step] = edge.middle;
        colours[first + 3 * step] = edge.nearB;
    }
    // The centre follows the diagonal from corner 1 to corner 2; corners 0 and 3 have no part in
    // it.
    colours[12] = (k[1] + k[2]) >> 1;
    const std::uint32_t centre = colours[12];
    // Edge middles are unmasked results of a shift, so they need masking before they are added
    // again. With 0x40 in the low channel of corners 1 and 2 and 0 in the others, entry 2 is 0x20,
    // the centre 0x40 and entry 7 becomes 0x30.
    colours[7] = innerMean(colours[2] & kInnerChannels, centre);
    colours[11] = innerMean(colours[10] & kInnerChannels, centre);
    colours[13] = innerMean(colours[14] & kInnerChannels, centre);
    colours[17] = innerMean(colours[22] & kInnerChannels, centre);
    // The four entries diagonal to the centre are the mean of the centre and the nearest corner,
    // without the edges.
    colours[6] = innerMean(k[0], centre);
    colours[8] = innerMean(k[1], centre);
    colours[16] = innerMean(k[2], centre);
    colours[18] = innerMean(k[3], centre);
    stageGrid(*this, q, colours);
}

}  // namespace orvik
