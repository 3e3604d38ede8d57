#pragma once
// The code generated once per state: the dispatcher, which moves from block to block until the
// cycle target is reached or an exit flag is raised, and the RW wrapper, through which compiled
// code calls the host routines.
//
// The dispatcher is a function (state, pc, code, remaining cycles) -> remaining cycles that saves
// every callee-saved register and opens a frame; blocks run inside that frame, entered and left
// by jumps. Its entries, with the registers they expect (pc in V0 unless said otherwise):
//   end of block    the check before the next block
//   lookup          V1 the address of pc's lookup-table slot
//   get next block  the slow path that finds, builds or compiles the block
//   memset          the host memset in place of a memset loop; continues at r31
//   interpreter     V0 the pc of a branch compiled code does not run, V1 its Block
//   load delay      V0 the target of a branch whose delay slot loaded into tempReg, V1 the register

#include <cstdint>

#include "recompiler/state.hpp"

namespace psx::rec {

// The frame area every block may use, reserved by the dispatcher.
inline constexpr std::uint32_t kBlockFrameBytes = 256;

// Generate and emit the dispatcher (recording its entries in the state) and the RW wrapper.
// False when the code cannot be made; the reason is printed.
bool generateDispatcher(RecompilerState& state);
bool generateWrapper(RecompilerState& state);
// Returns the dispatcher's and the wrapper's code and records.
void releaseGeneratedCode(RecompilerState& state);

// Runs from pc with the given remaining cycles; answers the cycles left (0 or below once the
// target is reached). currPc holds the pc to continue at.
std::int64_t runDispatcher(RecompilerState& state, std::uint32_t pc, std::int64_t remaining);

}  // namespace psx::rec
