// Milliseconds per frame of the first title's native terrain pass on the synthetic level scaled to
// about 2,000 polygons, 300 of them near enough to be split: the sector list, the far and detail
// sectors, the coarse splits and the cut, as every real frame and up to three in-betweens run it.
// Rounds of the whole pass take turns with rounds of the sector list alone, for its share, and
// with rounds of the detail projector over every sector the frame projects: natively, and as its
// C twin compiled for the console's CPU and run by the recompiler as the game's code would be, for
// how far the native is ahead of recompiled code doing the same work. Each figure is the median of
// its rounds, printed with the lowest and highest; the ratio is the median of the rounds' ratios.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/round_figures.hpp"
#include "devices/gte/gte.hpp"
#include "machine/core.hpp"
#include "tests/support_title/orvik1_terrain_level.hpp"
#include "tests/support_title/terrain_twins/projector_cases.hpp"
#include "tests/support_title/terrain_twins/projector_twins.hpp"
#include "tests/support_title/twin_differential.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik/render/screen_bounds.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/orvik1/draw/terrain_drawer_pass.hpp"
#include "titles/orvik1/render/terrain/detail_projector.hpp"
#include "titles/orvik1/render/terrain/sector_list_pass.hpp"
#include "titles/orvik1/render/terrain/terrain_image.hpp"
#include "titles/orvik1/runtime.hpp"

namespace {

namespace level = synthetic::orvik1_terrain;
namespace twins = terrain_twins;

constexpr int kRounds = 15;
constexpr int kFramesPerRound = 20;
constexpr level::LevelOptions kScaledLevel{.fieldSectors = 20, .splitEvery = 7};
// Where the sector list leaves the detail list in the work area: the sectors the frame projects.
constexpr std::uint32_t kDetailListOffset = 0x1C00;
constexpr std::uint32_t kScratchpadWords = 256;
constexpr std::uint32_t kRam = 0x80000000;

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

twins::GteControl gteControlOf(psx::Gte& gte) {
    twins::GteControl control{};
    for (std::uint32_t i = 0; i < control.size(); ++i) control[i] = gte.readControl(i);
    return control;
}

// A machine for the twin holding the native's RAM as the frame left it, its animated sectors moved.
std::unique_ptr<psx::GameHardware> hardwareHolding(psx::Core& core) {
    std::unique_ptr<psx::GameHardware> hardware = orvik1_twins::makeHardwareWithGte();
    for (std::uint32_t at = 0; at < psx::kRamSize; at += 4) hardware->core.poke32(kRam + at, core.read32(kRam + at));
    return hardware;
}

std::vector<std::uint32_t> scratchpadOf(psx::Core& core) {
    std::vector<std::uint32_t> words(kScratchpadWords);
    for (std::uint32_t i = 0; i < kScratchpadWords; ++i) words[i] = core.read32(twins::kScreenWords + 4 * i);
    return words;
}

void clearScratchpad(psx::Core& core) {
    for (std::uint32_t i = 0; i < kScratchpadWords; ++i) core.poke32(twins::kScreenWords + 4 * i, 0);
}

// The first title's detail projector over the sectors of the detail list a frame left, under the
// camera it left in the GTE: natively in the frame's machine, and as the twin in a machine of its
// own holding the same RAM. Each run hands every sector's result to afterEach.
class DetailProjection {
public:
    explicit DetailProjection(render_test::RenderMachine& m)
        : m_(m),
          image_(orvik1::terrain::terrainImage()),
          workArea_(image_.workArea(m.core, image_.viewport())),
          bounds_(orvik::screenBounds(m.core, image_.viewport().screen)),
          camera_(gteControlOf(m.gte())),
          twin_(twins::sectorProjectorTwin(), hardwareHolding(m.core)) {
        for (std::uint32_t at = workArea_ + kDetailListOffset; m.core.read32(at) != 0; at += 4) {
            const std::uint32_t word = m.core.read32(at);
            sectorWords_.push_back(word);
            vertices_ += m.core.read32((word & ~3u) + 20) & 0xFF;
            // The first call lays the camera and the context out; the others find them unchanged.
            twinCalls_.push_back(twinCalls_.empty()
                                     ? twins::sectorWordCall(word, twins::Projector::FirstTitleDetail, camera_,
                                                             {bounds_.left, bounds_.right, bounds_.top, bounds_.bottom})
                                     : twins::sectorWordCall(word, twins::Projector::FirstTitleDetail));
        }
    }

    template <class AfterEach>
    void native(AfterEach&& afterEach) {
        for (std::uint32_t i = 0; i < camera_.size(); ++i) m_.gte().writeControl(i, camera_[i]);
        orvik::TerrainDrawContext context(m_.writer, image_.viewport(), image_.layout(), bounds_, level::kSelectorAll,
                                          workArea_);
        for (const std::uint32_t word : sectorWords_)
            afterEach(orvik1::terrain::DetailProjector(context).project(word));
    }

    template <class AfterEach>
    void twin(AfterEach&& afterEach) {
        psx::Core& core = twin_.core();
        for (const orvik1_twins::TwinCall& call : twinCalls_) {
            twin_.prepare(call);
            twinFailed_ |= twin_.call().kind != psx::ExitKind::GuestReturn;
            afterEach(std::uint64_t{core.regs[psx::kRegV1]} << 32 | core.regs[psx::kRegV0]);
        }
    }

    // The twin must do the native's work for their ratio to mean anything: the same result and
    // scratchpad after every sector. Also compiles the twin before it is timed.
    bool twinDoesTheNativesWork() {
        std::vector<std::uint64_t> results;
        std::vector<std::vector<std::uint32_t>> scratchpads;
        clearScratchpad(m_.core);
        native([&](std::uint64_t result) {
            results.push_back(result);
            scratchpads.push_back(scratchpadOf(m_.core));
            visible_ += (result & orvik::guest_terrain::kPossiblyVisible) != 0 ? 1 : 0;
        });
        clearScratchpad(twin_.core());
        std::size_t sector = 0;
        bool same = true;
        twin([&](std::uint64_t result) {
            if (same && (result != results[sector] || scratchpadOf(twin_.core()) != scratchpads[sector])) {
                std::fprintf(stderr, "the projector's twin differs from the native at sector word 0x%08X\n",
                             sectorWords_[sector]);
                same = false;
            }
            ++sector;
        });
        return same && twinReturned();
    }

    bool twinReturned() const {
        if (twinFailed_) std::fprintf(stderr, "the projector's twin did not return to its caller\n");
        return !twinFailed_;
    }

    psx::Core& twinCore() { return twin_.core(); }
    std::size_t sectors() const { return sectorWords_.size(); }
    std::uint32_t vertices() const { return vertices_; }
    std::uint32_t visible() const { return visible_; }

private:
    render_test::RenderMachine& m_;
    const orvik1::terrain::TerrainImage& image_;
    std::uint32_t workArea_;
    orvik::ScreenBounds bounds_;
    twins::GteControl camera_;
    orvik1_twins::TwinMachine twin_;
    std::vector<std::uint32_t> sectorWords_;
    std::vector<orvik1_twins::TwinCall> twinCalls_;
    std::uint32_t vertices_ = 0;
    std::uint32_t visible_ = 0;
    bool twinFailed_ = false;
};

}  // namespace

int main() {
    render_test::RenderMachine m;
    m.session.titleState = std::make_unique<orvik1::NativeState>();
    const level::Level built = level::writeLevel(m.core, kScaledLevel);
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

    DetailProjection projection(m);
    if (!projection.twinDoesTheNativesWork()) return 1;
    const auto nothing = [](std::uint64_t) {};

    std::vector<double> whole, list, nativeProjection, twinProjection, twinOverNative;
    for (int round = 0; round < kRounds; ++round) {
        whole.push_back(roundSeconds(m.core, wholePass));
        list.push_back(roundSeconds(m.core, sectorList));
        nativeProjection.push_back(roundSeconds(m.core, [&] { projection.native(nothing); }));
        twinProjection.push_back(roundSeconds(projection.twinCore(), [&] { projection.twin(nothing); }));
        twinOverNative.push_back(twinProjection.back() / nativeProjection.back());
    }
    if (!projection.twinReturned()) return 1;
    std::printf("terrain_level: %zu sectors, %u polygons, %u of them split, %u bytes of packets a frame\n",
                built.headers.size(), built.polygons, built.splitPolygons, packetBytes);
    bench::printFigure("terrain_native_pass_ms_per_frame", bench::roundFigure(whole), 1e3, 3,
                       "ms (target at most 1.5)");
    bench::printFigure("terrain_sector_list_ms_per_frame", bench::roundFigure(list), 1e3, 3, "ms");
    std::printf("terrain_projector: %zu sectors, %u vertices, %u sectors possibly visible a frame\n",
                projection.sectors(), projection.vertices(), projection.visible());
    bench::printFigure("terrain_projector_native_ms_per_frame", bench::roundFigure(nativeProjection), 1e3, 3, "ms");
    bench::printFigure("terrain_projector_twin_ms_per_frame", bench::roundFigure(twinProjection), 1e3, 3,
                       "ms (the C twin under the recompiler)");
    bench::printFigure("terrain_projector_twin_over_native", bench::roundFigure(twinOverNative), 1, 2, "x");
    return 0;
}
