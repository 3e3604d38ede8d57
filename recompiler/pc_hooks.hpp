#pragma once
// Hooks that call the host before and after chosen store instructions of compiled code.

#include "recompiler/blocks/block.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

bool isHookedPc(const RecompilerState& state, std::uint32_t pc);
// True when the block holds a hooked pc whose opcode cannot be hooked: it must not run.
bool blockRefusesHooks(const RecompilerState& state, const Block& block);

}  // namespace psx::rec
