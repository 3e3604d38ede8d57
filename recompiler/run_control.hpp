#pragma once
// How the executor stays in control of a run: exit flags, the stop asked at every block
// transition, the permission asked before guest code runs in the interpreter instead of compiled
// code, and the count of interpreted opcodes.

#include <cstdint>
#include <optional>

#include "recompiler/blocks/block.hpp"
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

// Counts one opcode started by the interpreter. The interpreter runs guest code only under an
// admitted fallback, so opcodes are counted while a reason is current; compiled code counts its
// own.
inline void countInterpretedOpcode(RecompilerState& state) {
    std::uint32_t reason = state.currentFallbackReason;
    if (reason == 0) return;
    ++state.counters.fallbackInstructions;
    ++state.counters.instructionsByReason[reason < kFallbackReasonCount ? reason : 0];
}

// The dispatcher's interpreter entry: compiled code reached a branch it does not run. Answers
// the pc to go on at (the branch's own when the fallback is refused).
std::uint32_t interpretUnsupportedBranch(RecompilerState& state, Block& block, std::uint32_t pc);

// The instruction at pc is about to run outside compiled code, in the load delay of a load to
// reg whose value waits in tempReg: it is a block transition all the same, which the block-entry
// callback is asked about while cycles remain. Stopped or redirected there, the value lands and
// the answer is the pc to go on at; nothing when the instruction may run.
std::optional<std::uint32_t> askBeforeLoadDelay(RecompilerState& state, std::uint32_t pc, std::uint32_t reg);

// The dispatcher's load-delay entry: a branch to target was taken while its delay slot's load
// waits in tempReg for register reg. Answers the pc to go on at.
std::uint32_t resolveLoadDelay(RecompilerState& state, std::uint32_t target, std::uint32_t reg);

}  // namespace psx::rec
