// Device time for executed instructions, and the check that the guest is not burning it in one
// place while a host turn waits.

#include <algorithm>
#include <cstdlib>

#include "config/knobs.hpp"
#include "machine/core.hpp"
#include "machine/game_hardware.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kSpinWindow = 0x80000;  // 512 KiB

}  // namespace

// A zero period or a run count of zero or less turns detection off. Otherwise one sample is judged
// per period of cycles.
bool SpinDetector::sample(const SpinSample& sample, const SpinLimits& limits) {
    if (limits.period == 0 || limits.runs <= 0) return false;
    cycles += sample.cycles;
    if (cycles < limits.period) return false;
    cycles = 0;
    if (!sample.hostTurnPending) {
        anchorPc = sample.pc;
        streak = 0;
        return false;
    }
    const auto runs = static_cast<std::uint32_t>(limits.runs);
    // The XOR compares aligned 512 KiB blocks, not distance: 0x8007FFFC and 0x80080000 are 4 bytes
    // apart but fall in different blocks.
    if (anchorPc != 0 && (sample.pc ^ anchorPc) < kSpinWindow) {
        // Capping at runs + 1 keeps the streak from overflowing while it still reports a spin.
        // With runs 3, the third sample in a block is the first to return true.
        streak = std::min(streak, runs) + 1;
        return streak >= runs;
    }
    anchorPc = sample.pc;
    streak = 1;
    return runs == 1;
}

void Core::stepDevices(std::uint32_t chunk) {
    if (game == nullptr) return;
    // Device time stands still while the journal is deferred.
    if (journal != nullptr && journal->isDeferred()) return;
    game->timing.advance(chunk);
    if (game->hostClock != nullptr) game->hostClock->checkDue();

    // A negative tick setting becomes 0, which disables the detector.
    const SpinLimits limits{.period = static_cast<std::uint64_t>(std::max(0, config::spin_ticks())),
                            .runs = config::spin_runs()};
    const SpinSample now{.pc = regs[kRegPc], .hostTurnPending = (pendingWork & kPendingHostTurn) != 0, .cycles = chunk};
    if (!spin.sample(now, limits)) return;
    const std::uint64_t instructions = limits.period * static_cast<std::uint64_t>(limits.runs);
    if (ProcessGuardPort* guards = processGuards()) guards->spinFatal(spin.anchorPc, regs[kRegPc], instructions);
    log::logf(log::kError, "spin", "spin detected at pc=0x{:08X} (anchor pc=0x{:08X}) and no spin report ended the process",
              regs[kRegPc], spin.anchorPc);
    // Reached when there is no guard port or spinFatal returned.
    std::abort();
}

}  // namespace psx
