// The terrain core's stages on synthetic sectors, the share of a frame's terrain each one takes:
// the sector projector per vertex (near loop, the later titles' detail projector, a sector of 160
// vertices), and the first title's coarse and fine split passes per listed quad (each a 4 or 16
// way split with its grid staged, projected and morphed, written as packets into the ordering
// table). Each figure is the median of interleaved rounds, printed with the lowest and highest.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/round_figures.hpp"
#include "tests/titles/render/terrain/title1_split_fixture.hpp"
#include "titles/orvik/render/terrain/sector_projector.hpp"
#include "titles/orvik1/render/terrain/split_pass.hpp"

namespace {

using namespace terrain_test;

constexpr int kRounds = 15;
constexpr std::uint32_t kProjectorVertices = 160;
constexpr int kSectorsPerRound = 400;
constexpr std::uint32_t kQuads = 24;
constexpr int kListsPerRound = 40;
constexpr std::uint32_t kList = 0x80180000;

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    SplitFixture m;
    std::mt19937 random(46);

    // A sector of the later titles at kSector whose vertices spread 200..1800 deep.
    constexpr std::uint32_t kProjected = 0x80190000;
    m.gte().writeControl(8, static_cast<std::uint32_t>(-200));
    m.poke(kProjected + 20, kProjectorVertices);
    for (std::uint32_t i = 0; i < kProjectorVertices + 2; ++i)
        m.poke(kProjected + 28 + 4 * i, vertexWord(random() % 400, random() % 600, random() % 400));

    // A sector of near quads for the split passes, each over a random cell of the vertex grid.
    for (std::uint32_t v = 0; v < kVertexCount; ++v) m.vertex(v, vertexWord(40 + 10 * (v / 4), 60 * (v % 4), 40 * (v / 4)));
    std::vector<std::uint32_t> quads;
    for (std::uint32_t q = 0; q < kQuads; ++q) {
        const std::uint32_t cell = random() % 9, row = cell / 3, column = cell % 3;
        const std::uint32_t v0 = 4 * row + column;
        quads.push_back(m.polygon(bytes(v0, v0 + 1, v0 + 5, v0 + 4), bytes(0, 1, 2, 3), q % 4, 0x10, false));
    }
    m.list(kList, quads);

    std::vector<double> perVertex, perCoarseQuad, perFineQuad;
    std::uint64_t checksum = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < kSectorsPerRound; ++s)
            checksum += orvik::guest_terrain::projectSector(m.context, kProjected | 2, false) & 0xFFFF;
        perVertex.push_back(seconds(start) / (kSectorsPerRound * kProjectorVertices));

        start = std::chrono::steady_clock::now();
        for (int l = 0; l < kListsPerRound; ++l) {
            m.context.packetCursor = kPackets;
            orvik1::terrain::CoarsePass pass(m.context, kTerrainTables);
            m.context.runSplitPass(kList, pass);
            checksum += m.context.packetCursor;
        }
        perCoarseQuad.push_back(seconds(start) / (kListsPerRound * kQuads));

        start = std::chrono::steady_clock::now();
        for (int l = 0; l < kListsPerRound; ++l) {
            m.context.packetCursor = kPackets;
            m.poke(orvik::terrain_scratchpad::kOversizedCursor, kWorkArea + 0x2000);
            orvik1::terrain::FinePass pass(m.context, kTerrainTables, orvik1::terrain::FinePass::kQuads);
            m.context.runSplitPass(kList, pass);
            checksum += m.context.packetCursor;
        }
        perFineQuad.push_back(seconds(start) / (kListsPerRound * kQuads));
    }
    bench::printFigure("terrain_projector_ns_per_vertex", bench::roundFigure(perVertex), 1e9, 1, "ns");
    bench::printFigure("terrain_coarse_split_us_per_quad", bench::roundFigure(perCoarseQuad), 1e6, 2, "us");
    bench::printFigure("terrain_fine_split_us_per_quad", bench::roundFigure(perFineQuad), 1e6, 2, "us");
    std::fprintf(stderr, "checksum %llu\n", static_cast<unsigned long long>(checksum));
    return 0;
}
