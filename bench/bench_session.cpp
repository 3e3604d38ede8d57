// Fields per second of the Orvik titles' synthetic executables, headless and unpaced, each booted
// through its real runtime. The second title's boot code runs as one guest call a field at a
// time, then the boot-prefix frame driver calls the per-frame update and draw of every frame; the
// first title's native boot runs to its end untimed, then its frame driver calls the logic update
// and the resumable draw of every frame. Each step presents once. The programs make no sound of
// their own, so once the first timed field is near the benchmark keys on all 24 voices through
// the SPU's registers, as a game's sound driver would: every field then mixes them too. Each
// title's figure is the median of its timed rounds of continued play. An argument, if given, is
// the fields to time in each round (600 by default): a short run serves an instruction count
// under callgrind.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/game.hpp"
#include "app/host_field_clock.hpp"
#include "bench/busy_spu.hpp"
#include "bench/round_figures.hpp"
#include "devices/spu/state.hpp"
#include "tests/support_title/orvik_machine.hpp"
#include "titles/runtime/frame_driver.hpp"

namespace {

constexpr std::uint32_t kDefaultFields = 600;
constexpr std::uint32_t kRounds = 9;
constexpr std::uint32_t kBootFields = 3;
constexpr double kNtscFieldRate = 59.94;
// The first title's native boot takes some hundreds of steps; a bound on them.
constexpr std::uint32_t kBootStepBound = 2000;

struct Run {
    std::size_t row;
    const char* figure;  // the realtime ratio's name; the fields per second go beside it
    const char* fieldsFigure;
};

constexpr Run kRuns[] = {
    {1, "session_realtime_ratio", "session_fields_per_second"},
    {0, "session_title1_realtime_ratio", "session_title1_fields_per_second"},
};

std::uint32_t soundingVoices(const psx::spu::Spu& spu) {
    std::uint32_t n = 0;
    for (const psx::spu::Voice& v : spu.Voices) n += v.ADSR.EnvLevel != 0 ? 1 : 0;
    return n;
}

std::uint64_t fieldsOf(psx::Game& game) { return game.fieldOwner != nullptr ? game.fieldOwner->fields : 0; }

// The voices that sounded at the end, or none when the run failed.
std::optional<std::uint32_t> timeRun(synthetic::orvik::Catalog& catalog, const Run& run, std::uint32_t timedFields) {
    if (catalog.program(run.row).executable.empty()) {
        std::fprintf(stderr, "bench_session: the synthetic executable of row %zu did not assemble\n", run.row);
        return std::nullopt;
    }
    synthetic::orvik::Machine machine(catalog, run.row, kBootFields);
    std::string why;
    if (!machine.boot(why)) {
        std::fprintf(stderr, "bench_session: the synthetic title of row %zu did not boot: %s\n", run.row,
                     why.c_str());
        return std::nullopt;
    }
    psx::game::FrameDriver& driver = machine.game->frameDriver();
    for (std::uint32_t steps = 0; !driver.bootFinished() && steps < kBootStepBound; ++steps) machine.step();
    machine.step();
    if (!driver.bootFinished()) {
        std::fprintf(stderr, "bench_session: the synthetic title of row %zu did not finish its boot\n", run.row);
        return std::nullopt;
    }
    psx::host::SpuClock& spu = machine.game->spuClock;
    busy_spu::keyOnEveryVoice([&spu](std::uint32_t offset, std::uint16_t value) { spu.writeRegister(offset, value); });

    std::vector<double> fieldsPerSecond;
    for (std::uint32_t round = 0; round < kRounds; ++round) {
        const std::uint64_t before = fieldsOf(*machine.game);
        const auto start = std::chrono::steady_clock::now();
        while (fieldsOf(*machine.game) - before < timedFields) machine.step();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fieldsPerSecond.push_back(static_cast<double>(fieldsOf(*machine.game) - before) / seconds);
    }
    const std::uint32_t sounding = soundingVoices(*spu.spu);
    if (sounding != busy_spu::kVoices) {
        std::fprintf(stderr, "bench_session: only %u of %u voices were sounding in row %zu\n", sounding,
                     busy_spu::kVoices, run.row);
        return std::nullopt;
    }
    const bench::RoundFigure figure = bench::roundFigure(std::move(fieldsPerSecond));
    bench::printFigure(run.fieldsFigure, figure, 1, 0, "fields/s");
    bench::printFigure(run.figure, figure, 1 / kNtscFieldRate, 2, "x");
    return sounding;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t fields =
        argc > 1 ? static_cast<std::uint32_t>(std::max(1L, std::strtol(argv[1], nullptr, 10))) : kDefaultFields;
    synthetic::orvik::Catalog catalog;
    std::uint32_t sounding = busy_spu::kVoices;
    for (const Run& run : kRuns) {
        const std::optional<std::uint32_t> voices = timeRun(catalog, run, fields);
        if (!voices) return 1;
        sounding = std::min(sounding, *voices);
    }
    std::printf("session_spu_sounding_voices: %u voices\n", sounding);
    return 0;
}
