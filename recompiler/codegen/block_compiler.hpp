#pragma once
// Turning a block into code: the compile loop over its opcode records, and the placement of
// generated code in the code pool.

#include <cstdint>

#include "recompiler/blocks/block.hpp"
#include "recompiler/codegen/compile_state.hpp"
#include "recompiler/emit/generator.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

// Compiles the block and enters its code in the lookup table: 0, or kErrNoMemory when the
// generator or the code pool fails (the block keeps any code it had).
int compileBlock(compile_state& cs, Block& block);

// Places the generator's code in the code pool; none when it does not fit even after old blocks
// were dropped (except `block`), or cannot be emitted. size receives its size in bytes.
CodeAddress emitCode(RecompilerState& state, const Block* block, emit::Generator& generator, std::uint32_t& size);
// The same for code that every run returns through (the dispatcher and the RW wrapper): it gets
// whole pages of its own, which no later patch touches, so that it stays executable when the
// pages of some later code cannot be made executable again. No old blocks are dropped for it.
CodeAddress emitCodeOnOwnPages(RecompilerState& state, emit::Generator& generator, std::uint32_t& size);
// Returns emitted code to the pool.
void releaseCode(RecompilerState& state, CodeAddress code, std::uint32_t size);

// The compile state of a recompiler state, with its register cache; none when out of memory.
compile_state* createCompileState(RecompilerState& state);
void destroyCompileState(compile_state* cs);

}  // namespace psx::rec
