// Loads and stores.

#include "recompiler/emit/assembler.hpp"
#include "recompiler/emit/generator.hpp"

namespace psx::rec::emit {

// Emits the host instructions that move values between registers and memory, or that add or jump
// through memory. Each operation has the assembler turn its Address into an operand of the given
// Size, then emits a single instruction on it. Loads fill the whole 64-bit register, so no stale
// upper bits remain.
void Generator::load(Size size, Signedness extension, Reg destination, Address address) {
    Assembler& as = *assembler_;
    const Xbyak::Address source = as.memory(size, address);
    const bool isSigned = extension == Signedness::Signed;
    switch (size) {
        case Size::Byte:
        case Size::Half:
            // Unsigned loads name the 32-bit register because the host then clears the upper half:
            // byte 0x80 becomes 0x80, or 0xFFFFFFFFFFFFFF80 when signed.
            if (isSigned)
                as.movsx(Assembler::q(destination), source);
            else
                as.movzx(Assembler::d(destination), source);
            break;
        case Size::Word:
            if (isSigned)
                as.movsxd(Assembler::q(destination), source);
            else
                as.mov(Assembler::d(destination), source);
            break;
        case Size::Double: as.mov(Assembler::q(destination), source); break;
    }
}

void Generator::store(Size size, Address address, Reg source) {
    Assembler& as = *assembler_;
    as.mov(as.memory(size, address), Assembler::narrow(source, size));
}

void Generator::storeImmediate(Size size, Address address, std::int32_t value) {
    Assembler& as = *assembler_;
    const Xbyak::Address target = as.memory(size, address);
    const auto bits = static_cast<std::uint32_t>(value);
    switch (size) {
        case Size::Byte: as.mov(target, bits & 0xFF); break;
        case Size::Half: as.mov(target, bits & 0xFFFF); break;
        case Size::Word: as.mov(target, bits); break;
        // Widened from the signed value, not from bits: -1 must store 64 one bits, which the
        // host's sign-extended 32-bit immediate can encode.
        case Size::Double: as.mov(target, static_cast<std::uint64_t>(std::int64_t{value})); break;
    }
}

// The host takes the immediate of an addition sign-extended from the operation's width.
void Generator::addToMemory(Size size, Address address, std::int32_t value) {
    Assembler& as = *assembler_;
    // Dropping the higher bits is harmless, as the sum wraps at the operation's width: adding 0xFF
    // to a byte equals adding -1.
    const std::int32_t extended = size == Size::Byte   ? static_cast<std::int8_t>(value)
                                  : size == Size::Half ? static_cast<std::int16_t>(value)
                                                       : value;
    as.add(as.memory(size, address), static_cast<std::uint32_t>(extended));
}

void Generator::addMemory(Reg destination, Address address) {
    Assembler& as = *assembler_;
    as.add(Assembler::q(destination), as.memory(Size::Double, address));
}

// The address names the eight bytes that hold the destination, not the destination itself.
void Generator::jumpMemory(Address target) {
    Assembler& as = *assembler_;
    as.jmp(as.memory(Size::Double, target));
}

}  // namespace psx::rec::emit
