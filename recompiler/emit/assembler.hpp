#pragma once
// The host assembler behind Generator: Xbyak writing into a growing heap buffer that is never
// executable (code runs only after it was copied into the code arena), and the conversions from
// the emitter's registers and addresses to Xbyak's.

#include "recompiler/emit/operands.hpp"
#include "recompiler/emit/xbyak.hpp"

namespace psx::rec::emit {

class HeapAllocator : public Xbyak::Allocator {
public:
    std::uint8_t* alloc(std::size_t size) override { return new std::uint8_t[size]; }
    void free(std::uint8_t* pointer) override { delete[] pointer; }
    bool useProtect() const override { return false; }
};

// The allocator must exist before the code buffer it hands out, hence a base class listed first.
struct HeapAllocatorHolder {
    HeapAllocator heapAllocator;
};

class Assembler : private HeapAllocatorHolder, public Xbyak::CodeGenerator {
public:
    Assembler() : Xbyak::CodeGenerator(4096, Xbyak::AutoGrow, &heapAllocator) {}

    static Xbyak::Reg64 q(Reg reg) { return Xbyak::Reg64(static_cast<int>(reg.host)); }
    static Xbyak::Reg64 q(HostReg reg) { return Xbyak::Reg64(static_cast<int>(reg)); }
    static Xbyak::Reg32 d(Reg reg) { return Xbyak::Reg32(static_cast<int>(reg.host)); }
    static Xbyak::Reg sized(Reg reg, Width width) {
        if (width == Width::W64) return q(reg);
        return d(reg);
    }
    static Xbyak::Reg narrow(Reg reg, Size size) {
        switch (size) {
            case Size::Byte: return q(reg).cvt8();
            case Size::Half: return q(reg).cvt16();
            case Size::Word: return d(reg);
            case Size::Double: break;
        }
        return q(reg);
    }
    static bool fitsInt32(std::int64_t value) { return value == static_cast<std::int32_t>(value); }

    // The operand of an access of `size` at `address`; an absolute address beyond 32 bits goes
    // through rax first.
    Xbyak::Address memory(Size size, const Address& address) {
        const Xbyak::AddressFrame& frame = size == Size::Byte   ? byte
                                           : size == Size::Half ? word
                                           : size == Size::Word ? dword
                                                                : qword;
        switch (address.kind) {
            case Address::Kind::Based: return frame[q(address.base) + address.displacement];
            case Address::Kind::Indexed:
                return frame[q(address.base) + q(address.index) * address.scale + address.displacement];
            case Address::Kind::Frame: return frame[rsp + address.displacement];
            case Address::Kind::Absolute: break;
        }
        mov(rax, reinterpret_cast<std::uint64_t>(address.absolute));
        return frame[rax];
    }
};

}  // namespace psx::rec::emit
