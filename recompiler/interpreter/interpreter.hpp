#pragma once
// Runs guest code of a block opcode by opcode where compiled code is not used, with the
// R3000A's delay slots and the load delays the opcode list plans, charging cyclesPerOp per
// instruction and counting every instruction it starts.

#include <cstdint>

#include "recompiler/blocks/block.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

// Interprets from pc to the end of the block; answers the pc to continue at. A pc outside the
// block raises EXIT_SEGFAULT and answers 0.
std::uint32_t emulateBlock(RecompilerState& state, Block& block, std::uint32_t pc);

// Runs the first instruction at pc while reg still holds its old value and tempReg its loaded
// one (the instruction before it loaded reg); answers the next pc. When that instruction loads a
// register the next one reads in turn, that one runs the same way, and so on.
std::uint32_t handleLoadDelay(RecompilerState& state, Block& block, std::uint32_t pc, std::uint32_t reg);

// Whether the word at pc reads reg before a load to it in flight lands (false for a word in no
// memory, which is not read).
bool needsOldValueAt(const RecompilerState& state, std::uint32_t pc, std::uint32_t reg);

// Goes on at pc while a load to reg waits in tempReg: handleLoadDelay when the word there reads
// the old value, else the value lands and the answer is pc.
std::uint32_t resumeWithLoadInTempReg(RecompilerState& state, Block& block, std::uint32_t pc, std::uint32_t reg);

}  // namespace psx::rec
