#pragma once
// How the executor stays in control of a run: exit flags, the stop asked at every block
// transition, the permission asked before guest code runs in the interpreter instead of compiled
// code, and the count of interpreted opcodes.

#include <cstdint>

#include "recompiler/state.hpp"

namespace psx::rec {

// ORs the flags in and makes the run leave at its next check.
void raiseExitFlags(RecompilerState& state, std::uint32_t flags);

enum class BlockEntryVerdict { Run, Redirected, Stop };
// Asks the block-entry callback about pc. Redirected: currPc holds the new pc. Stop: the run
// ends before the block with EXIT_HOST_STOP.
BlockEntryVerdict blockEntryStep(RecompilerState& state, std::uint32_t pc);

// Admitted: the reason becomes current until the caller clears it. Refused: the run ends at pc
// with EXIT_FALLBACK_REFUSED.
bool requestFallback(RecompilerState& state, FallbackReason reason, std::uint32_t pc, std::int32_t detail);

// Counts one opcode started by the interpreter. Interpreted opcodes are counted while a fallback
// reason is current, and always while there is no code generator, since the interpreter then
// runs every block (under reason 0).
inline void countInterpretedOpcode(RecompilerState& state) {
    std::uint32_t reason = state.currentFallbackReason;
    if (reason == 0 && state.compileState) return;
    ++state.counters.fallbackInstructions;
    ++state.counters.instructionsByReason[reason < kFallbackReasonCount ? reason : 0];
}

}  // namespace psx::rec
