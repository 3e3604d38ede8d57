/*
 * Moves register values between a Core, the recompiler's register block and the GTE's own register
 * arrays. The two copyRegisters functions carry the whole set in and out, while executeOn wraps a
 * single GTE command in the same exchange: registers to the GTE, the command, results back.
 */
#include "machine/guest_registers.hpp"

#include <algorithm>

#include "machine/core.hpp"

namespace psx {

namespace {

constexpr std::size_t kExchangedCop0 = 16;
constexpr std::uint32_t kScreenXYFirst = 12;
constexpr std::uint32_t kScreenXYLast = 14;
constexpr std::uint32_t kFlagControl = 31;

float signed11(std::uint32_t bits) {
    // The left shift puts bit 10 in the sign place and the right shift spreads it back down: 0x3FF
    // gives 1023, 0x400 gives -1024 and 0x7FF gives -1.
    return static_cast<float>(static_cast<std::int32_t>((bits & 0x7FF) << 21) >> 21);
}

}  // namespace

void copyRegistersIn(Core& core, rec::GuestRegisters& registers) {
    std::copy_n(core.regs.begin(), 32, registers.gpr.begin());
    registers.gpr[rec::EMU_LO] = core.regs[kRegLo];
    registers.gpr[rec::EMU_HI] = core.regs[kRegHi];
    std::copy_n(core.cop0.begin(), kExchangedCop0, registers.cp0.begin());
    if (core.gte != nullptr) {
        core.gte->makeCurrent();
        loadGteRegisters(*core.gte, registers);
    }
}

void copyRegistersOut(Core& core, const rec::GuestRegisters& registers, std::uint32_t pc) {
    std::copy_n(registers.gpr.begin(), 32, core.regs.begin());
    core.regs[0] = 0;
    core.regs[kRegHi] = registers.gpr[rec::EMU_HI];
    core.regs[kRegLo] = registers.gpr[rec::EMU_LO];
    core.regs[kRegPc] = pc;
    std::copy_n(registers.cp0.begin(), kExchangedCop0, core.cop0.begin());
    if (core.gte != nullptr) syncGte(*core.gte, registers);
}

void syncGte(GtePort& gte, const rec::GuestRegisters& registers) {
    std::array<std::uint32_t, 32>& data = gte.dataRegisters();
    for (std::uint32_t r = kScreenXYFirst; r <= kScreenXYLast; ++r) {
        // The comparison needs the GTE's old values, so this loop has to run before the array is
        // overwritten below. X sits in the low halfword, Y in the high one.
        const std::uint32_t value = registers.cp2d[r];
        if (value != data[r]) gte.resetScreenCompanion(r - kScreenXYFirst, signed11(value), signed11(value >> 16));
    }
    data = registers.cp2d;
    // Register 15 mirrors register 14, so whatever the recompiler held in 15 is dropped.
    data[15] = data[14];
    gte.controlRegisters() = registers.cp2c;
    gte.setLastFlag(registers.cp2c[31]);
}

void GtePort::executeOn(std::uint32_t instructionWord, rec::GuestRegisters& registers) {
    syncGte(*this, registers);
    execute(instructionWord);
    loadGteResults(*this, registers);
}

void loadGteRegisters(GtePort& gte, rec::GuestRegisters& registers) {
    registers.cp2d = gte.dataRegisters();
    registers.cp2c = gte.controlRegisters();
}

void loadGteResults(GtePort& gte, rec::GuestRegisters& registers) {
    registers.cp2d = gte.dataRegisters();
    registers.cp2c[kFlagControl] = gte.controlRegisters()[kFlagControl];
}

}  // namespace psx
