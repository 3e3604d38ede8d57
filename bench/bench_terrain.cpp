// Milliseconds per frame of the first title's native terrain pass on the synthetic level scaled to
// about 2,000 polygons, 300 of them near enough to be split: the sector list, the far and detail
// sectors, the coarse splits and the cut, as every real frame and up to three in-betweens run it.
// Rounds of the whole pass take turns with rounds of the sector list alone, for its share. Each
// figure is the median of its rounds, printed with the lowest and highest.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/round_figures.hpp"
#include "machine/core.hpp"
#include "tests/support_title/orvik1_terrain_level.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik/render/screen_bounds.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/orvik1/draw/terrain_drawer_pass.hpp"
#include "titles/orvik1/render/terrain/sector_list_pass.hpp"
#include "titles/orvik1/render/terrain/terrain_image.hpp"
#include "titles/orvik1/runtime.hpp"

namespace {

namespace level = synthetic::orvik1_terrain;

constexpr int kRounds = 15;
constexpr int kFramesPerRound = 20;

template <class Frame>
double roundSeconds(psx::Core& core, Frame&& frame) {
    double seconds = 0;
    for (int i = 0; i < kFramesPerRound; ++i) {
        level::resetFrame(core);
        const auto start = std::chrono::steady_clock::now();
        frame();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return seconds / kFramesPerRound;
}

}  // namespace

int main() {
    render_test::RenderMachine m;
    m.session.titleState = std::make_unique<orvik1::NativeState>();
    const level::Level built = level::writeLevel(m.core, {.fieldSectors = 20, .splitEvery = 7});
    m.core.regs[psx::kRegA0] = level::kSelectorAll;

    const auto wholePass = [&] { orvik1::terrainDrawerNative(m.core); };
    const auto sectorList = [&] {
        const orvik1::terrain::TerrainImage& image = orvik1::terrain::terrainImage();
        orvik::TerrainDrawContext context(m.writer, image.viewport(), image.layout(),
                                          orvik::screenBounds(m.core, image.viewport().screen), level::kSelectorAll,
                                          image.workArea(m.core, image.viewport()));
        orvik1::terrain::drawSectorList(context, orvik1::terrain::kTerrainTables, level::kSelectorAll);
    };
    wholePass();
    const std::uint32_t packetBytes = m.core.read32(orvik1::facts::kPacketCursor) - level::kPacketBuffer;

    std::vector<double> whole, list;
    for (int round = 0; round < kRounds; ++round) {
        whole.push_back(roundSeconds(m.core, wholePass));
        list.push_back(roundSeconds(m.core, sectorList));
    }
    std::printf("terrain_level: %zu sectors, %u polygons, %u of them split, %u bytes of packets a frame\n",
                built.headers.size(), built.polygons, built.splitPolygons, packetBytes);
    bench::printFigure("terrain_native_pass_ms_per_frame", bench::roundFigure(whole), 1e3, 3,
                       "ms (target at most 1.5)");
    bench::printFigure("terrain_sector_list_ms_per_frame", bench::roundFigure(list), 1e3, 3, "ms");
    return 0;
}
