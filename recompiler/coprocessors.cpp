/*
 * Reads and writes the guest's COP0 and COP2 registers, applying what an index does beyond plain
 * storage, such as sign extension, packed colours or a queue push. The routines that take an
 * opcode decode it, pass through the index-level accessors and may then tell the host of COP2
 * traffic. LWC2 and SWC2 carry their word in tempReg. Interrupts are not delivered here: SR and
 * Cause changes raise EXIT_CHECK_INTERRUPT in the shared state.
 */
#include "recompiler/coprocessors.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/messages.hpp"
#include "recompiler/opcode.hpp"
#include "recompiler/run_control.hpp"

namespace psx::rec {

namespace {

std::uint32_t signExtend16(std::uint32_t value) { return static_cast<std::uint32_t>(static_cast<std::int16_t>(value)); }

// One colour channel of the packed IRGB read: the IR register as 5 bits.
std::uint32_t colourChannel(std::uint32_t ir) {
    // Taken as signed 16 bits, so negatives give 0; 0x0F80 gives 31, and 0x1000, which shifts to
    // 32, is held at 31.
    auto value = static_cast<std::int16_t>(ir);
    return value < 0x80 ? 0 : std::min<std::uint32_t>(static_cast<std::uint32_t>(value) >> 7, 31);
}

// A software interrupt needs bit 8 or 9 set in both Cause and SR, and SR bit 0, the current
// interrupt enable.
bool interruptDeliverable(std::uint32_t sr, std::uint32_t cause) { return (sr & cause & 0x300) && (sr & 1); }

void notify(RecompilerState& state, std::uint32_t opcode, std::uint32_t value) {
    if (state.ops.cop2Notify) state.ops.cop2Notify(&state, opcode, value);
}

}  // namespace

std::uint32_t cop2DataRead(const GuestRegisters& registers, std::uint32_t index) {
    const auto& d = registers.cp2d;
    switch (index & 31) {
    case 1: case 3: case 5: case 8: case 9: case 10: case 11: return signExtend16(d[index]);
    case 7: case 16: case 17: case 18: case 19: return d[index] & 0xFFFF;
    case 15: return d[14];
    case 28:
    case 29: return colourChannel(d[9]) | colourChannel(d[10]) << 5 | colourChannel(d[11]) << 10;
    default: return d[index & 31];
    }
}

void cop2DataWrite(GuestRegisters& registers, std::uint32_t index, std::uint32_t value) {
    auto& d = registers.cp2d;
    switch (index & 31) {
    case 15:  // pushes the screen-coordinate queue
        d[12] = d[13];
        d[13] = d[14];
        d[14] = value;
        break;
    case 28:
        // Each 5-bit field lands in bits 7 to 11 of its register, so reading 28 gives it back:
        // 0x7FFF sets all three to 0xF80 and reads as 0x7FFF.
        d[9] = (value & 0x1F) << 7;
        d[10] = (value << 2) & 0xF80;
        d[11] = (value >> 3) & 0xF80;
        break;
    case 30:
        d[30] = value;
        // Counts the leading bits equal to the sign bit by inverting negatives first: 0xFFFF0000
        // becomes 0x0000FFFF and gives 16, while 0 and 0xFFFFFFFF give 32.
        d[31] = static_cast<std::uint32_t>(std::countl_zero(value ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >> 31)));
        break;
    case 31: break;  // read-only
    default: d[index & 31] = value; break;
    }
}

std::uint32_t cop2ControlRead(const GuestRegisters& registers, std::uint32_t index) {
    std::uint32_t value = registers.cp2c[index & 31];
    return cop2ControlIsHalf(index & 31) ? signExtend16(value) : value;
}

// For index 31, bits 0 to 11 are dropped and bit 31 is derived, not taken from value: 0x1000 stays
// as it is, but 0x2000 becomes 0x80002000.
void cop2ControlWrite(GuestRegisters& registers, std::uint32_t index, std::uint32_t value) {
    auto& c = registers.cp2c;
    index &= 31;
    if (cop2ControlIsHalf(index))
        c[index] = (c[index] & 0xFFFF0000) | (value & 0xFFFF);
    else if (index == 31)
        c[31] = (value & 0x7FFFF000) | ((value & 0x7F87E000) ? 0x80000000 : 0);
    else
        c[index] = value;
}

void cop0Write(RecompilerState& state, std::uint32_t index, std::uint32_t value) {
    auto& cp0 = state.registers.cp0;
    index &= 31;
    switch (index) {
    case 1: case 4: case 8: case 14: case 15: return;  // read-only
    case COP0_SR: {
        std::uint32_t old = cp0[COP0_SR];
        constexpr std::uint32_t kIsolateCache = 1u << 16;
        if ((old & kIsolateCache) && !(value & kIsolateCache)) {
            state.ops.enableRam(&state, true);
            clearLookupTable(state);
        } else if (!(old & kIsolateCache) && (value & kIsolateCache)) {
            state.ops.enableRam(&state, false);
        }
        cp0[COP0_SR] = value;
        // Cause bit 10, the hardware interrupt line, is not consulted, so the check is requested
        // whenever SR bits 0 and 10 become set together, as from 0x400 to 0x401.
        bool newlyEnabled = (value & 0x401) == 0x401 && (old & 0x401) != 0x401;
        if (interruptDeliverable(value, cp0[COP0_CAUSE]) || newlyEnabled) raiseExitFlags(state, EXIT_CHECK_INTERRUPT);
        return;
    }
    case COP0_CAUSE:
        cp0[COP0_CAUSE] = (cp0[COP0_CAUSE] & ~0x300u) | (value & 0x300);
        if (interruptDeliverable(cp0[COP0_SR], cp0[COP0_CAUSE])) raiseExitFlags(state, EXIT_CHECK_INTERRUPT);
        return;
    default: cp0[index] = value; return;
    }
}

void returnFromException(RecompilerState& state) {
    auto& cp0 = state.registers.cp0;
    std::uint32_t old = cp0[COP0_SR];
    // Pops one pair off the enable and mode stack, leaving bits 4 and 5 as they were: 0x404
    // becomes 0x401, which counts as newly enabled below.
    cp0[COP0_SR] = (old & ~0xFu) | ((old >> 2) & 0xF);
    bool deliverable = (old & 0x4) && (old & cp0[COP0_CAUSE] & 0x300);
    bool newlyEnabled = (old & 0x404) == 0x404 && (old & 0x401) != 0x401;
    if (deliverable || newlyEnabled) raiseExitFlags(state, EXIT_CHECK_INTERRUPT);
}

std::uint32_t copRegisterValue(RecompilerState& state, std::uint32_t opcode) {
    const GuestRegisters& registers = state.registers;
    if (opOf(opcode) == OP_SWC2) {
        std::uint32_t value = cop2DataRead(registers, rtOf(opcode));
        notify(state, opcode, value);
        return value;
    }
    if (opOf(opcode) == OP_COP0) return registers.cp0[rdOf(opcode)];
    std::uint32_t value = rsOf(opcode) != COP_MF ? cop2ControlRead(registers, rdOf(opcode))
                                                 : cop2DataRead(registers, rdOf(opcode));
    notify(state, opcode, value);
    return value;
}

void copRegisterRead(RecompilerState* state, std::uint32_t opcode) {
    std::uint32_t value = copRegisterValue(*state, opcode);
    if (opOf(opcode) == OP_SWC2) {
        state->tempReg = value;
    } else if (state->loadDelayPending == 0) {
        state->tempReg = value;
        state->loadDelayPending = 0xFF;
    } else if (rtOf(opcode) != 0) {
        // r0 must stay zero, so a move into it is dropped, though the read and its notice have
        // already happened.
        state->registers.gpr[rtOf(opcode)] = value;
    }
}

// Valid for COP2 moves only, since any other word would still be answered from the COP2 registers.
void copRegisterReadNote(RecompilerState* state, std::uint32_t opcode) {
    const GuestRegisters& registers = state->registers;
    notify(*state, opcode,
           rsOf(opcode) == COP_MF ? cop2DataRead(registers, rdOf(opcode)) : cop2ControlRead(registers, rdOf(opcode)));
}

void copRegisterWrite(RecompilerState* state, std::uint32_t opcode) {
    bool lwc2 = opOf(opcode) == OP_LWC2;
    std::uint32_t index = lwc2 ? rtOf(opcode) : rdOf(opcode);
    std::uint32_t value = lwc2 ? state->tempReg : state->registers.gpr[rtOf(opcode)];
    if (opOf(opcode) == OP_COP0) {
        cop0Write(*state, index, value);
        return;
    }
    // LWC2 is ruled out first because its rs field is the base address register, which could equal
    // COP_CT by chance.
    if (!lwc2 && rsOf(opcode) == COP_CT)
        cop2ControlWrite(state->registers, index, value);
    else
        cop2DataWrite(state->registers, index, value);
    // The host gets the value as the guest wrote it, before any masking, and after the register
    // has changed.
    if (cop2WriteIsTold(state->ops, opcode)) notify(*state, opcode, value);
}

void coprocessorOperation(RecompilerState* state, std::uint32_t opcode) {
    if (opOf(opcode) == OP_COP0) {
        printError("Invalid CP opcode to coprocessor #0\n");
        return;
    }
    state->ops.cop2Op(state, opcode);
}

}  // namespace psx::rec
