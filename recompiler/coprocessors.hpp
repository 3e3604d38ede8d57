#pragma once
// COP0 and COP2 register moves and operations, as the interpreter and compiled code perform them.

#include <cstdint>

#include "recompiler/opcode.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

// GTE control registers whose low half is a signed 16-bit value: writes keep the upper half.
constexpr bool cop2ControlIsHalf(std::uint32_t index) {
    return index == 4 || index == 12 || index == 20 || index == 26 || index == 27 || index == 29 || index == 30;
}

// Whether the host is told of a COP2 write (MTC2, CTC2 or LWC2's register write): only CTC2 into
// a control register the ops name.
constexpr bool cop2WriteIsTold(const RecompilerOps& ops, std::uint32_t word) {
    return opOf(word) == OP_COP2 && isCopMove(word, COP_CT) && ((ops.cop2NotifiedControls >> rdOf(word)) & 1) != 0;
}

std::uint32_t cop2DataRead(const GuestRegisters& registers, std::uint32_t index);
void cop2DataWrite(GuestRegisters& registers, std::uint32_t index, std::uint32_t value);
std::uint32_t cop2ControlRead(const GuestRegisters& registers, std::uint32_t index);
void cop2ControlWrite(GuestRegisters& registers, std::uint32_t index, std::uint32_t value);

// MTC0 and CTC0; may raise EXIT_CHECK_INTERRUPT and, when cache isolation ends, empties the code
// lookup table.
void cop0Write(RecompilerState& state, std::uint32_t index, std::uint32_t value);
void returnFromException(RecompilerState& state);

// The value of MFC0, CFC0, MFC2, CFC2 or the register read of SWC2; COP2 reads notify the host.
std::uint32_t copRegisterValue(RecompilerState& state, std::uint32_t opcode);

// Host routines 2, 3, 4 and 6.
void copRegisterRead(RecompilerState* state, std::uint32_t opcode);
void copRegisterWrite(RecompilerState* state, std::uint32_t opcode);
void coprocessorOperation(RecompilerState* state, std::uint32_t opcode);
// The note of an MFC2 or CFC2 that has moved: the register still holds the value moved.
void copRegisterReadNote(RecompilerState* state, std::uint32_t opcode);

}  // namespace psx::rec
