// Pending work: a host turn and interrupt delivery, serviced at block entries and slice ends.

#include <array>
#include <string_view>

#include "machine/core.hpp"
#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "machine/run_stop.hpp"

namespace psx {

namespace {

log::Channel g_pollregsChannel{"pollregs"};

// The registers a guest's caller relies on across an interrupt: the service must give them back.
struct PreservedRegister {
    std::string_view name;
    std::uint32_t index;
};
// The numbers are MIPS register indices into regs; the table is used just for the check made while
// the pollregs channel is on.
constexpr std::array<PreservedRegister, 11> kPreserved = {{{"sp", 29},
                                                           {"fp", 30},
                                                           {"gp", 28},
                                                           {"s0", 16},
                                                           {"s1", 17},
                                                           {"s2", 18},
                                                           {"s3", 19},
                                                           {"s4", 20},
                                                           {"s5", 21},
                                                           {"s6", 22},
                                                           {"s7", 23}}};

}  // namespace

// Serves queued events, then the host turn, then interrupts. Each flag is tested right before its
// step, so work that an earlier step flags for a later one is served in the same call.
void Core::servicePendingWork() {
    if (game == nullptr) return;
    // The flags are left as they are, so work held back by the journal stays pending for a later
    // call.
    if (journal != nullptr && !journal->allowsPendingWork()) return;
    // Read once, so that the comparison below cannot run without its snapshot if the channel is
    // switched on meanwhile.
    const bool watch = g_pollregsChannel.enabled();
    std::array<std::uint32_t, kPreserved.size()> before{};
    if (watch)
        for (std::size_t i = 0; i < kPreserved.size(); ++i) before[i] = regs[kPreserved[i].index];

    if ((pendingWork & kPendingEvents) != 0 && game->bios != nullptr) game->bios->deliverQueuedEvents(*this);
    if ((pendingWork & kPendingHostTurn) != 0 && game->hostClock != nullptr) game->hostClock->serve();
    if ((pendingWork & kPendingInterrupt) != 0 && game->bios != nullptr) game->bios->deliverInterrupts(*this);

    if (!watch) return;
    for (std::size_t i = 0; i < kPreserved.size(); ++i) {
        const std::uint32_t after = regs[kPreserved[i].index];
        // A changed register is logged, not restored.
        if (after != before[i])
            log::logf(log::kError, "pollregs", "pending-work service clobbered {} at pc=0x{:08X}: 0x{:08X} -> 0x{:08X}",
                      kPreserved[i].name, regs[kRegPc], before[i], after);
    }
}

// The stop is asked for after the service, with the pc as the service left it. A stop returns at
// once and leaves pendingLeft untouched; otherwise pendingLeft tells the slice whether any flag is
// still set.
std::optional<ExecutionResult> Executor::servicePendingWork(SliceContext& slice, std::uint64_t elapsed) {
    core_.servicePendingWork();
    if (std::optional<ExecutionResult> stop = core_.runStop().take(core_.regs[kRegPc], elapsed)) return stop;
    slice.pendingLeft = core_.pendingWork != 0;
    return std::nullopt;
}

}  // namespace psx
