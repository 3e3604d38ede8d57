#pragma once
// The reference that compiled code is checked against: the dispatcher's loop written out in C++,
// with every block run by the interpreter (under a fallback reason, so that its opcodes are
// counted). No block is compiled; callbacks and pc hooks are not consulted here, only where the
// interpreter itself asks them (around an instruction it runs in a load delay), which in compared
// runs always lets the run go on.

#include <cstdint>

#include "recompiler/blocks/blocks.hpp"
#include "recompiler/guest_memory.hpp"
#include "recompiler/interpreter/interpreter.hpp"
#include "recompiler/state.hpp"

namespace psx::testing {

inline std::uint32_t interpretedExecute(rec::RecompilerState& state, std::uint32_t pc, std::uint32_t target) {
    using namespace rec;
    state.exitFlags = 0;
    if (target < state.currentCycle) target = 0xFFFFFFFF;
    state.targetCycle = target;
    while (std::int64_t{state.targetCycle} - std::int64_t{state.currentCycle} > 0) {
        state.currPc = pc;
        Block* block = getBlock(state, pc);
        if (!block) {
            pc = state.currPc;
            break;
        }
        if (block->flags & BLOCK_MEMSET) {
            state.currentCycle += memsetReplacement(&state);
            pc = state.registers.gpr[31];
            continue;
        }
        state.currentFallbackReason = static_cast<std::uint32_t>(FallbackReason::SelfModifyingCode);
        pc = emulateBlock(state, *block, pc);
        state.currentFallbackReason = 0;
    }
    state.currPc = pc;
    return pc;
}

}  // namespace psx::testing
