// The first title's coarse split pass: each listed polygon split in 4 on a coarse grid, quads
// with their centre morphed by distance.

#include "titles/orvik/render/terrain/terrain_scratchpad.hpp"
#include "titles/orvik/render/terrain/word_runs.hpp"
#include "titles/orvik1/render/terrain/split_pass.hpp"

namespace orvik1::terrain {

namespace {

namespace pad = orvik::terrain_scratchpad;
using pad::beyondOneEdge;
using orvik::guest_terrain::SectorFrame;

// Distance between the filler lists of two successive rotations: rotation 2 starts 72 bytes into
// the table.
constexpr std::uint32_t kCoarseTriangleFillerBytes = 36;

}  // namespace

// Stages three corners and their colours, projects the six vertices of the split, emits the
// fillers toward the neighbours and then tests and writes four sub-triangles one by one.
void CoarsePass::triangle(const SectorFrame& frame, const SplitPolygon& polygon) {
    orvik::TerrainDrawContext& context = context_;
    const orvik::GuestWriter& writer = context.writer;
    const auto corners = triangleCorners(frame, polygon);
    const auto colours = triangleColours(frame, polygon);
    context.stageCoarseTriangle(corners, colours);
    context.projectStaged(6, false);
    context.emitGroups(triangleNeighbourMask(polygon, 1),
                       tables_[TerrainTables::kCoarseTriangleFillers] + kCoarseTriangleFillerBytes * polygon.rotation(),
                       fillerTexture(polygon, 0), 1, 0);
    const std::uint32_t base = polygon.bucketBase();
    // Each sub-triangle has one packed word in the entries table, which names its three corners
    // among the staged vertices.
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t packed = writer.readWord(tables_[TerrainTables::kCoarseTriangleEntries] + 4 * k);
        // Written before any test: a dropped sub-triangle leaves them for the next packet.
        triangleTexture(polygon, packed, tables_[TerrainTables::kCoarseTriangleTextures], 0x0C, 8);
        std::array<std::uint32_t, 3> z{};
        const auto entries = readSubTriangleDepths(packed, z);
        // Depths are enough for this test, so the screen words are read only for sub-triangles
        // that pass it.
        if (beyondOneEdge(z)) continue;
        std::array<std::uint32_t, 3> s{};
        readSubTriangleScreenWords(entries, s);
        // Taken before the packet is written, because resultV1 reports the upper half of the
        // address the packet starts at.
        const std::uint32_t cursor = context.packetCursor;
        if (!context.keepTriangle(s, polygon.windingTest, polygon.windingFlags())) continue;
        context.writeVertices(entries, s, base);
        context.copyColours(entries);
        // One bucket spans 128 of the depth sum: a sum of 1280 lands ten buckets past the
        // polygon's base.
        const std::uint32_t sum = triangleDepthSum(z);
        context.resultV0 = context.beginTriangle(base + (sum >> 7)).previousTail;
        context.resultV1 = cursor >> 16;
    }
}

// Works like triangle() on a grid of nine vertices, but gathers each packet in host memory and
// hands it to the guest whole.
void CoarsePass::quad(const SectorFrame& frame, const SplitPolygon& polygon) {
    orvik::TerrainDrawContext& context = context_;
    const orvik::GuestWriter& writer = context.writer;
    const auto corners = quadCorners(frame, polygon);
    const auto colours = quadColours(frame, polygon);
    context.stageCoarseQuad(corners, colours);
    context.projectStaged(9, false);
    // After the projection and before any screen word is read, so that all four sub-quads meet at
    // the same morphed centre.
    context.morphCoarseQuad();
    context.emitGroups(quadNeighbourMask(polygon, 1), tables_[TerrainTables::kCoarseQuadFillers],
                       fillerTexture(polygon, 0x08000000), 1, 0);
    const std::uint32_t base = polygon.bucketBase();
    const std::uint32_t table = tables_[TerrainTables::kCoarseQuadEntries];
    for (std::uint32_t k = 0; k < 4; ++k) {
        // Entries are 16 bytes apart and a grid row is 48. With the grid at 0, a sub-quad starting
        // at 16 uses 16, 32, 64 and 80, and 64 is the centre it shares with the other three.
        const std::uint32_t g = writer.readWord(table + 4 * k);
        // A sub-quad dropped by a test below leaves this value standing, while a drawn one
        // replaces it with the previous tail.
        context.resultV1 = g;
        // The sub-quad's corners in the 3 x 3 grid: its entry, the next, the one below and its next.
        const std::array<std::uint32_t, 4> entries{g, g + 16, g + 48, g + 64};
        std::array<std::uint32_t, 4> z{};
        context.readClipAndDepth(entries, z);
        if (beyondOneEdge(z)) continue;
        std::array<std::uint32_t, 4> s{};
        context.readScreenWords(entries, s);
        if (!context.keepQuad(s, polygon.windingTest, polygon.windingFlags(), 1)) continue;
        orvik::PacketWords out;
        context.gatherVertices(out, entries, s, base);
        context.gatherColours(out, entries);
        // The texture words follow the record's first 8 bytes, 8 bytes for each sub-quad: the last
        // is read at offset 32.
        const std::array<std::uint32_t, 4> uv = quadTextureWords(polygon.textureRecord + 8 + 8 * k, 0x1F);
        for (std::uint32_t i = 0; i < uv.size(); ++i) out.set(orvik::packetTexture(i), uv[i]);
        const std::uint32_t sum = quadDepthSum(z);
        context.resultV1 = context.finishPacket(out, orvik::kTerrainQuad, base + (sum >> 7)).previousTail;
    }
    // The address just past the four entry words, whether or not anything was drawn.
    context.resultV0 = table + 16;
}

}  // namespace orvik1::terrain
