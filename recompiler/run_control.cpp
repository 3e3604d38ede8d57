/*
 * Ends runs early and decides when guest code may leave compiled code for the interpreter. Each
 * early end goes through raiseExitFlags, which uses up the cycle budget shared with generated
 * code. The two interpreter entries ask requestFallback first, run the block only when admitted,
 * then clear the current reason so that opcode counting stops. Load-delay resolution also consults
 * the block-entry callback before that.
 */
#include "recompiler/run_control.hpp"

#include "recompiler/blocks/blocks.hpp"
#include "recompiler/guest_memory.hpp"
#include "recompiler/interpreter/interpreter.hpp"
#include "recompiler/messages.hpp"

namespace psx::rec {

void raiseExitFlags(RecompilerState& state, std::uint32_t flags) {
    state.exitFlags |= flags;
    // With the target equal to the current cycle, the remaining count recomputed after a host call
    // is 0.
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
    // Without a fallback callback every request is admitted.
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

std::uint32_t interpretUnsupportedBranch(RecompilerState& state, Block& block, std::uint32_t pc) {
    if (!requestFallback(state, FallbackReason::UnsupportedControlFlow, pc, 0)) return pc;
    std::uint32_t next = emulateBlock(state, block, pc);
    state.currentFallbackReason = 0;
    return next;
}

std::optional<std::uint32_t> askBeforeLoadDelay(RecompilerState& state, std::uint32_t pc, std::uint32_t reg) {
    // blockEntryStep calls the callback unchecked, so its presence is tested here. Widening keeps
    // an overrun negative: target 100 and current 120 give -20, where 32-bit unsigned subtraction
    // would give 4294967276.
    if (!state.ops.blockEntry || std::int64_t{state.targetCycle} - std::int64_t{state.currentCycle} <= 0)
        return std::nullopt;
    const BlockEntryVerdict verdict = blockEntryStep(state, pc);
    if (verdict == BlockEntryVerdict::Run) return std::nullopt;
    // Register 0 is skipped, so it is never overwritten by a load.
    if (reg) state.registers.gpr[reg] = state.tempReg;
    return verdict == BlockEntryVerdict::Redirected ? state.currPc : pc;
}

std::uint32_t resolveLoadDelay(RecompilerState& state, std::uint32_t target, std::uint32_t reg) {
    auto& gpr = state.registers.gpr;
    // When the target does not need the old value, the load lands now and no interpreter is
    // needed.
    if (!needsOldValueAt(state, target, reg)) {
        if (reg) gpr[reg] = state.tempReg;
        return target;
    }
    // Asked before the fallback request, so a stopped or redirected entry counts neither as
    // admitted nor as refused.
    if (const auto stopped = askBeforeLoadDelay(state, target, reg)) return *stopped;
    Block* block = getBlock(state, target);
    if (!block) {
        printError("Unable to get block at PC 0x%08x\n", target);
        raiseExitFlags(state, EXIT_SEGFAULT);
        return 0;
    }
    if (!requestFallback(state, FallbackReason::LoadDelayHazard, target, 0)) {
        // The run ends before the target; the loaded value must not be lost with it.
        if (reg) gpr[reg] = state.tempReg;
        return target;
    }
    std::uint32_t next = handleLoadDelay(state, *block, target, reg);
    state.currentFallbackReason = 0;
    return next;
}

}  // namespace psx::rec
