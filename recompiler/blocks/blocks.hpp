#pragma once
// Building, finding and running blocks: the extent rule, the block builder with its failure
// paths, and the dispatcher's slow path.

#include <cstdint>

#include "recompiler/blocks/block.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

// Reads the block that starts at pc from guest memory and decodes it, without optimizing or
// registering it. None when pc lies in no map (fallback reason 5) or memory runs out (reason 3);
// the exit flags then say what happened.
Block* decodeBlock(RecompilerState& state, std::uint32_t pc);

// Finds the block that starts at pc, or builds, optimizes and registers it.
Block* getBlock(RecompilerState& state, std::uint32_t pc);

// The dispatcher's slow path: a code address to enter, or none when the block ran in the
// interpreter or could not be run; currPc then holds the pc to continue at.
CodeAddress getNextBlock(RecompilerState& state, std::uint32_t pc);

// Frees the block with its opcode list and code.
void freeBlock(RecompilerState& state, Block* block);

// Sets BLOCK_ALL_TAGGED when no record waits for its access class or is an interpreted branch.
void updateAllTagged(Block& block);

}  // namespace psx::rec
