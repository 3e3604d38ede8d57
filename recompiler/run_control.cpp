#include "recompiler/run_control.hpp"

namespace psx::rec {

void raiseExitFlags(RecompilerState& state, std::uint32_t flags) {
    state.exitFlags |= flags;
    state.targetCycle = state.currentCycle;
}

BlockEntryVerdict blockEntryStep(RecompilerState& state, std::uint32_t pc) {
    std::uint32_t newPc = pc;
    int answer = state.ops.blockEntry(&state, pc, &newPc, state.ops.blockEntryOpaque);
    if (answer == 0) return BlockEntryVerdict::Run;
    if (answer == 2) {
        state.currPc = state.nextPc = newPc;
        return BlockEntryVerdict::Redirected;
    }
    state.currPc = pc;
    raiseExitFlags(state, EXIT_HOST_STOP);
    return BlockEntryVerdict::Stop;
}

bool requestFallback(RecompilerState& state, FallbackReason reason, std::uint32_t pc, std::int32_t detail) {
    auto index = static_cast<std::uint32_t>(reason);
    RecompilerCounters& counters = state.counters;
    counters.request = {index, pc, detail};
    if (state.ops.fallback && state.ops.fallback(&state, &counters.request, state.ops.fallbackOpaque) != 0) {
        state.currPc = state.nextPc = pc;
        ++counters.refusedCalls;
        ++counters.refusedByReason[index];
        raiseExitFlags(state, EXIT_FALLBACK_REFUSED);
        return false;
    }
    state.currentFallbackReason = index;
    ++counters.fallbackCalls;
    ++counters.admittedByReason[index];
    return true;
}

}  // namespace psx::rec
