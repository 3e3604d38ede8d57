// Loads and stores.

#include "recompiler/emit/assembler.hpp"
#include "recompiler/emit/generator.hpp"

namespace psx::rec::emit {

void Generator::load(Size size, Signedness extension, Reg destination, Address address) {
    Assembler& as = *assembler_;
    const Xbyak::Address source = as.memory(size, address);
    const bool isSigned = extension == Signedness::Signed;
    switch (size) {
        case Size::Byte:
        case Size::Half:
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
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    as.mov(as.memory(size, address), size == Size::Byte ? bits & 0xFF : size == Size::Half ? bits & 0xFFFF : bits);
}

void Generator::jumpMemory(Address target) {
    Assembler& as = *assembler_;
    as.jmp(as.memory(Size::Double, target));
}

}  // namespace psx::rec::emit
