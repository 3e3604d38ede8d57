#pragma once
// Hooks that call the host before and after chosen store instructions of compiled code, and of
// a store the load-delay handling runs because it reads a loaded register before it lands.

#include "recompiler/blocks/block.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

bool isHookedPc(const RecompilerState& state, std::uint32_t pc);
// True when the block holds a hooked pc whose opcode cannot be hooked: it must not run.
bool blockRefusesHooks(const RecompilerState& state, const Block& block);
// Calls the host before (phase 0) or after (phase 1) the hooked store at pc, with currentCycle
// up to date.
void callPcHook(RecompilerState& state, std::uint32_t pc, std::uint32_t phase);

}  // namespace psx::rec
