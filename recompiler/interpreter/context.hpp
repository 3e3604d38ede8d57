#pragma once
// What one interpreter call works with, and the operations its parts share.

#include <cstdint>

#include "recompiler/blocks/block.hpp"
#include "recompiler/opcode.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

struct InterpreterContext {
    RecompilerState& state;
    Block* block;               // none for a standalone instruction
    opcode_record* op;          // the current record
    opcode_record* end;         // one past the last record of the list
    std::int32_t cycles;        // not yet added to currentCycle; negative after a branch's pre-charge
    bool inDelaySlot;           // running a delay slot (or a standalone instruction)
    bool loadDelay;             // loads do not classify their access
    std::uint16_t offset;       // index of op in the list
    std::uint32_t exitPc = 0;   // set when an instruction ends the run
    bool forwardJump = false;   // exitPc is a forward target inside the same block
};

// Runs the current record. False: it was straight-line code and the caller goes on; true: the
// run leaves at ctx.exitPc.
bool executeRecord(InterpreterContext& ctx);

// The straight-line instructions without memory or coprocessor access (ALU, shifts, HI/LO,
// multiply and divide, meta moves). False when the word is none of them.
bool executeArithmetic(GuestRegisters& registers, std::uint32_t word, std::uint32_t flags);

inline void setRegister(GuestRegisters& registers, std::uint32_t index, std::uint32_t value) {
    if (index) registers.gpr[index] = value;
}

}  // namespace psx::rec
