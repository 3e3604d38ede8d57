// The first title's fine split pass: each listed polygon split in 16 on a fine grid projected
// with the near test, quads morphed by distance, sub-polygons too large for the GPU recorded in
// the oversized list for linking.

#include "titles/orvik/render/terrain/guest_span.hpp"
#include "titles/orvik/render/terrain/terrain_scratchpad.hpp"
#include "titles/orvik1/render/terrain/split_pass.hpp"

namespace orvik1::terrain {

namespace {

namespace pad = orvik::terrain_scratchpad;
using pad::beyondOneEdge;
using orvik::guest_terrain::SectorFrame;

constexpr std::uint32_t kFineTriangleFillerBytes = 108;

// Picks one half of a packed screen word and sign-extends it: the high half of 0xFFF00010 gives
// 0xFFFFFFF0, the low half 0x10.
std::uint32_t signedHalf(std::uint32_t word, bool high) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(high ? word >> 16 : word)));
}

}  // namespace

// True tells the caller to chain the piece now, which happens only for a nonzero depth sum. A
// piece of size class 0 is never recorded.
bool FinePass::recordOversized(std::uint32_t sizeClass, std::uint32_t depthSum) {
    static std::uint64_t refusals = 0;
    if (sizeClass == 0) return depthSum != 0;
    const orvik::GuestWriter& writer = context_.writer;
    const std::uint32_t slot = writer.readWord(pad::kOversizedCursor);
    // The cursor is read back from memory, so it is checked before the write. On refusal the piece
    // goes unrecorded but is still chained if its depth sum is not 0.
    if (!orvik::guest_terrain::readableSpan(context_.core, slot, 4)) {
        orvik::guest_terrain::refuseThrottled(refusals, "the oversized list's cursor 0x{:08X} is outside guest memory",
                                              slot);
        return depthSum != 0;
    }
    // The slot takes the packet cursor as it stands before beginTriangle or beginQuad runs. With a
    // depth sum of 0 the slot is written but the list cursor stays, so the next record overwrites
    // it.
    writer.write32(slot, context_.packetCursor);
    context_.resultV1 = slot;
    if (depthSum == 0) return false;
    writer.write32(pad::kOversizedCursor, slot + 4);
    return true;
}

void FinePass::triangle(const SectorFrame& frame, const SplitPolygon& polygon) {
    orvik::TerrainDrawContext& context = context_;
    const orvik::GuestWriter& writer = context.writer;
    const auto corners = triangleCorners(frame, polygon);
    const auto colours = triangleColours(frame, polygon);
    // Splitting each edge in 4 gives rows of 5, 4, 3, 2 and 1 vertices, the 15 projected here, and
    // 16 sub-triangles.
    context.stageFineTriangle(corners, colours);
    context.projectStaged(15, true);
    // The filler table holds one 108-byte set per rotation, so rotation 2 starts 216 bytes in.
    context.emitGroups(triangleNeighbourMask(polygon, 3),
                       tables_[TerrainTables::kFineTriangleFillers] + kFineTriangleFillerBytes * polygon.rotation(),
                       fillerTexture(polygon, 0), 3, 1);
    const std::uint32_t base = polygon.bucketBase();
    for (std::uint32_t k = 0; k < 16; ++k) {
        const std::uint32_t packed = writer.readWord(tables_[TerrainTables::kFineTriangleEntries] + 4 * k);
        triangleTexture(polygon, packed, tables_[TerrainTables::kFineTriangleTextures], 0x3C, 0x28);
        std::array<std::uint32_t, 3> z{};
        const auto entries = readSubTriangleDepths(packed, z);
        if (beyondOneEdge(z)) continue;
        const std::uint32_t cursor = context.packetCursor;
        context.copyColours(entries);
        const std::uint32_t sum = triangleDepthSum(z);
        std::array<std::uint32_t, 3> s{};
        readSubTriangleScreenWords(entries, s);
        if (!context.keepTriangle(s, polygon.windingTest, polygon.windingFlags())) continue;
        context.writeVertices(entries, s, base);
        const std::uint32_t size = orvik::TerrainDrawContext::sizeClass(s);
        // These results last only if the piece is not chained. Size class 1 takes the high halves
        // of the screen words and larger classes the low ones; recordOversized then replaces
        // resultV1 with the slot, unless it refuses the cursor.
        context.resultV0 = signedHalf(s[1], size == 1);
        context.resultV1 = size == 0 ? sum >> 7 : signedHalf(s[2], size == 1);
        if (!recordOversized(size, sum)) continue;
        // The bucket is the depth sum divided by 128 on top of the polygon's base, so sums of 1 to
        // 127 share the base bucket and 6400 lands 50 further on.
        context.resultV0 = context.beginTriangle(base + (sum >> 7)).previousTail;
        context.resultV1 = cursor >> 16;
    }
}

void FinePass::quad(const SectorFrame& frame, const SplitPolygon& polygon) {
    orvik::TerrainDrawContext& context = context_;
    const orvik::GuestWriter& writer = context.writer;
    const auto corners = quadCorners(frame, polygon);
    const auto colours = quadColours(frame, polygon);
    context.stageFineQuad(corners, colours);
    context.projectStaged(25, true);
    // The morph has to follow the projection and come before the loop, which reads the grid's
    // depths and screen words.
    context.morphFineQuad(tables_[TerrainTables::kFineQuadMorphTargets]);
    context.emitGroups(quadNeighbourMask(polygon, 3), tables_[TerrainTables::kFineQuadFillers],
                       fillerTexture(polygon, 0x08000000), 3, 1);
    const std::uint32_t base = polygon.bucketBase();
    const std::uint32_t table = tables_[TerrainTables::kFineQuadEntries];
    for (std::uint32_t k = 0; k < 16; ++k) {
        // Grid vertices lie 16 bytes apart and rows 80, five vertices. A piece in row 1, column 2
        // starts 112 bytes into the grid, and its corners are at 112, 128, 192 and 208.
        const std::uint32_t g = writer.readWord(table + 4 * k);
        context.resultV1 = g;
        // The sub-quad's corners in the 5 x 5 grid.
        const std::array<std::uint32_t, 4> entries{g, g + 16, g + 80, g + 96};
        std::array<std::uint32_t, 4> z{};
        context.readClipAndDepth(entries, z);
        if (beyondOneEdge(z)) continue;
        context.copyColours(entries);
        // The 16 pieces have their own 8-byte texture entries from offset 40 of the record, the
        // last at 160.
        quadTexture(polygon.textureRecord + 40 + 8 * k, 0x0F);
        std::array<std::uint32_t, 4> s{};
        context.readScreenWords(entries, s);
        if (!context.keepQuad(s, polygon.windingTest, polygon.windingFlags(), 1)) continue;
        const std::uint32_t sum = quadDepthSum(z);
        context.writeVertices(entries, s, base);
        const std::uint32_t size = orvik::TerrainDrawContext::sizeClass(s);
        if (size == 0) context.resultV1 = sum >> 7;
        if (!recordOversized(size, sum)) continue;
        context.resultV1 = context.beginQuad(base + (sum >> 7)).previousTail;
    }
    // The address just past the 16-word entry table, set whether or not pieces were drawn.
    context.resultV0 = table + 64;
}

}  // namespace orvik1::terrain
