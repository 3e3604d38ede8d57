#include "recompiler/dispatcher.hpp"

#include "recompiler/blocks.hpp"
#include "recompiler/guest_memory.hpp"
#include "recompiler/lookup_table.hpp"
#include "recompiler/run_control.hpp"

namespace psx::rec {

namespace {

// Host work may move both counters: the remaining cycles follow the counter, and a new target
// (an exit request) restarts them from it.
class CycleTracker {
public:
    CycleTracker(RecompilerState& state, std::int64_t remaining) : state_(state), remaining_(remaining) { mark(); }

    std::int64_t remaining() const { return remaining_; }
    void update() {
        if (state_.targetCycle != target_)
            remaining_ = std::int64_t{state_.targetCycle} - std::int64_t{state_.currentCycle};
        else
            remaining_ -= static_cast<std::uint32_t>(state_.currentCycle - current_);
        mark();
    }

private:
    void mark() {
        current_ = state_.currentCycle;
        target_ = state_.targetCycle;
    }

    RecompilerState& state_;
    std::int64_t remaining_;
    std::uint32_t current_ = 0, target_ = 0;
};

}  // namespace

std::int64_t runDispatcher(RecompilerState& state, std::uint32_t pc, std::int64_t remaining) {
    CycleTracker cycles(state, remaining);
    while (cycles.remaining() > 0) {
        state.currPc = pc;
        if (state.ops.blockEntry) {
            BlockEntryVerdict verdict = blockEntryStep(state, pc);
            cycles.update();
            if (verdict != BlockEntryVerdict::Run) {
                pc = state.currPc;
                if (state.exitFlags) break;
                continue;
            }
        }
        CodeAddress code = lookupSlot(state, pc);
        if (cycles.remaining() <= 0) break;
        state.currPc = pc;
        if (code && code == state.memsetEntry) {
            ++state.counters.lookupHits;
        } else {
            code = getNextBlock(state, pc);
            cycles.update();
            pc = state.currPc;
            if (!code) {
                if (state.exitFlags) break;
                continue;
            }
        }
        // Without a code generator the only code a slot names is the memset entry: the loop is
        // replaced by host code, and the guest continues at its return address.
        state.currentCycle += memsetReplacement(&state);
        cycles.update();
        pc = state.registers.gpr[31];
    }
    state.currPc = pc;
    return cycles.remaining();
}

}  // namespace psx::rec
