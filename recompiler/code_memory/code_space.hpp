#pragma once
// The code arena that every live recompiler state emits into: mapped when the first state is
// created, unmapped when the last one is destroyed, with the code pool over it. All code of a
// process lies in one arena, so jumps between blocks and the dispatcher always reach.

#include <cstddef>

#include "recompiler/emit/code_arena.hpp"

namespace psx::rec {

inline constexpr std::size_t kDefaultCodeArenaBytes = std::size_t{32} << 20;

// Counts one more live state; the first maps the arena. None when the mapping fails (the count
// is then unchanged).
emit::CodeArena* acquireCodeArena();
// Counts one state less; the last unmaps the arena.
void releaseCodeArena();
// The arena of the live states; none while no state lives.
emit::CodeArena* codeArena();
// True when some of the arena's pages could not be made executable again: compiled code must
// not be entered any more (the dispatcher and the RW wrapper, on pages of their own, still run).
bool codeArenaDamaged();

// The size of arenas mapped from now on; tests make it small to see the pool run full.
void setCodeArenaBytes(std::size_t bytes);
// How arenas mapped from now on are written; tests force the protection changes that systems
// without twin views fall back to.
void setCodeArenaMapping(emit::CodeMapping mapping);

}  // namespace psx::rec
