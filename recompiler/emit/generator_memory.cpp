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

}  // namespace psx::rec::emit
