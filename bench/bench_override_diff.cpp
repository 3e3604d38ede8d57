// What the override differential costs: a guest loop that calls a native override a million times,
// unarmed and armed with a selector that matches nothing (the armed run's speed over the unarmed
// one's, per interleaved round), and the time of one compared call of a routine that stores 1 KiB
// (three 2 MiB captures, two restores, the comparison).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "debug/override_diff/override_differential.hpp"
#include "devices/gte/gte.hpp"
#include "hle/guest_dispatch.hpp"
#include "hle/override_registry.hpp"
#include "machine/code_images.hpp"
#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using psx::debug::OverrideDifferential;

constexpr std::uint32_t kCode = 0x80010000;
constexpr std::uint32_t kCounted = kCode + 0x100;  // v0 += 1, replaced by a native
constexpr std::uint32_t kStoring = kCode + 0x200;  // stores 256 words at 0x80100000
constexpr std::uint32_t kReturn = 0x80030000;
constexpr std::uint32_t kCalls = 1'000'000;

// s0 = 1000000; do { counted(); } while (--s0); break
constexpr std::uint32_t kLoop[] = {0x3C10000F, 0x36104240, 0x0C004040, 0x00000000,
                                   0x2610FFFF, 0x1600FFFC, 0x00000000, 0x0000000D};
constexpr std::uint32_t kCountedWords[] = {0x03E00008, 0x24420001};
// for (t0 = 0x80100000, t1 = 256; t1; --t1, t0 += 4) *t0 = t1 + a0
constexpr std::uint32_t kStoringWords[] = {0x3C088010, 0x24090100, 0x01245021, 0xAD0A0000, 0x2529FFFF,
                                           0x1520FFFC, 0x25080004, 0x03E00008, 0x00000000};

struct Machine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    psx::hle::OverrideRegistry& registry = psx::hle::attachOverrideRegistry(core);

    Machine() {
        core.codeImages().add("bench", psx::packRange(0x10000, 0x40000), 0);
        core.gte = std::make_unique<psx::Gte>(&core);
        poke(kCode, kLoop);
        poke(kCounted, kCountedWords);
        poke(kStoring, kStoringWords);
        psx::hle::installOverride(core, kCounted, "counted", [](psx::Core& c) { c.regs[psx::kRegV0] += 1; });
        psx::hle::installOverride(core, kStoring, "storing", [](psx::Core& c) {
            for (std::uint32_t i = 0; i < 256; ++i)
                c.write32(0x80100000 + 4 * i, 256 - i + c.regs[psx::kRegA0], psx::InvalidationSource::MappedStore);
        });
    }
    ~Machine() {
        registry.setDifferentialTester(nullptr);
        if (auto* context = dynamic_cast<psx::Gte*>(core.gte.get())) context->release();
    }

    template <std::size_t N>
    void poke(std::uint32_t base, const std::uint32_t (&words)[N]) {
        for (std::size_t i = 0; i < N; ++i) core.poke32(base + 4 * static_cast<std::uint32_t>(i), words[i]);
    }

    OverrideDifferential& arm(std::string selectors, std::int64_t first, const std::string& report) {
        registry.setDifferentialTester(nullptr);
        auto tester = std::make_unique<OverrideDifferential>(
            core, OverrideDifferential::Config::parse(selectors, first, 0, 8192, report));
        OverrideDifferential& armed = *tester;
        registry.setDifferentialTester(std::move(tester));
        return armed;
    }

    // Seconds for the loop of a million native calls; false when it did not end at its break.
    bool loopSeconds(double& seconds) {
        core.regs[psx::kRegV0] = 0;
        const auto start = Clock::now();
        psx::ExecutionResult result = core.executor().runFrom(kCode, {UINT64_MAX / 4, UINT64_MAX / 4});
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return result.kind == psx::ExitKind::HostService && core.regs[psx::kRegV0] == kCalls;
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tandrel-bench-override-diff";
    const std::string report = (dir / "report.json").string();
    Machine m;

    // Rounds alternate which of the two runs first, so that neither always meets a warmer machine.
    constexpr int kRounds = 15;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        double seconds[2] = {0, 0};  // unarmed, armed
        for (int turn = 0; turn < 2; ++turn) {
            const bool armed = (turn == 0) == (round % 2 == 1);
            if (armed)
                m.arm("nothing", 16, report);
            else
                m.registry.setDifferentialTester(nullptr);
            if (!m.loopSeconds(seconds[armed ? 1 : 0]))
                return std::fprintf(stderr, "bench_override_diff: the loop of native calls failed\n"), 1;
        }
        ratios.push_back(seconds[0] / seconds[1]);
    }

    const OverrideDifferential& tester = m.arm("storing", 0xFFFFFFFF, report);
    constexpr int kCompared = 101;
    std::vector<double> costs;
    for (int call = 0; call < kCompared; ++call) {
        m.core.regs[psx::kRegA0] = static_cast<std::uint32_t>(call);
        m.core.regs[psx::kRegRa] = kReturn;
        const auto start = Clock::now();
        const psx::ExecutionResult result = psx::hle::dispatchBoundary(m.core, kStoring);
        costs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (result.kind != psx::ExitKind::GuestReturn)
            return std::fprintf(stderr, "bench_override_diff: a compared call did not return\n"), 1;
    }
    if (tester.keys().size() != 1 || tester.keys()[0].matches != kCompared)
        return std::fprintf(stderr, "bench_override_diff: the compared calls did not all match\n"), 1;
    const double cost = median(costs);
    std::printf("override_diff_armed_over_unarmed: %.3f (spread %.3f-%.3f over %d rounds)\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                kRounds);
    std::printf("override_diff_compared_call_ms: %.3f ms (spread %.3f-%.3f over %d calls)\n", cost,
                *std::min_element(costs.begin(), costs.end()), *std::max_element(costs.begin(), costs.end()),
                kCompared);
    std::printf("override_diff_compared_call_2ms_over_cost: %.2f\n", 2.0 / cost);
    m.registry.setDifferentialTester(nullptr);
    std::filesystem::remove_all(dir);
    return 0;
}
