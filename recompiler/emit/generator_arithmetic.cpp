// Moves, arithmetic, logic, shifts, compares, divides and extensions.

#include <cassert>

#include "recompiler/emit/assembler.hpp"
#include "recompiler/emit/generator.hpp"

namespace psx::rec::emit {

// The header declares both enums with their underlying type only, enough for the signatures of
// binary() and shift().
enum class Generator::Alu : std::uint8_t { Add, Sub, Mul, And, Or, Xor };
enum class Generator::ShiftKind : std::uint8_t { Left, RightArithmetic, RightLogical };

namespace {

// Scratch registers that several operations below overwrite without saving, so no value can be
// kept in them across those operations.
constexpr Reg kRax{HostReg::rax};
constexpr Reg kRdx{HostReg::rdx};

struct ConditionEncoding {
    int code;  // x86 condition code
    bool test;  // flags from TEST rather than CMP
};

// The code is the low four bits that Jcc and SETcc share, so one table serves both: Equal gives 0F
// 84 as a jump and 0F 94 as a set. The bit tests reuse the codes of NotEqual and Equal, since TEST
// sets the zero flag when the AND of its operands is 0.
constexpr ConditionEncoding encoding(Condition condition) {
    switch (condition) {
        case Condition::Equal: return {0x4, false};
        case Condition::NotEqual: return {0x5, false};
        case Condition::Less: return {0xC, false};
        case Condition::LessEqual: return {0xE, false};
        case Condition::Greater: return {0xF, false};
        case Condition::GreaterEqual: return {0xD, false};
        case Condition::Below: return {0x2, false};
        case Condition::BelowEqual: return {0x6, false};
        case Condition::Above: return {0x7, false};
        case Condition::AboveEqual: return {0x3, false};
        case Condition::AnyBitSet: return {0x5, true};
        case Condition::NoBitSet: return {0x4, true};
    }
    return {0x4, false};
}

// The tests whose flags a subtraction leaves as a compare of its difference with 0 would, but
// for the overflow of the signed orders: the unsigned orders read the borrow instead.
constexpr bool signedOrEquality(Condition condition) {
    switch (condition) {
        case Condition::Equal:
        case Condition::NotEqual:
        case Condition::Less:
        case Condition::LessEqual:
        case Condition::Greater:
        case Condition::GreaterEqual: return true;
        default: return false;
    }
}

unsigned bits(Width width) { return width == Width::W64 ? 64 : 32; }

}  // namespace

// Copies all 64 bits, so a move from a register to itself changes nothing and emits nothing.
void Generator::move(Reg destination, Operand source) {
    if (source.isImmediate)
        assembler_->mov(Assembler::q(destination), static_cast<std::uint64_t>(source.immediate));
    else if (source.reg != destination)
        assembler_->mov(Assembler::q(destination), Assembler::q(source.reg));
}

// The two-operand x86 forms overwrite their left operand, so the cases depend on which source
// shares the destination; b must be read before it is overwritten. A W32 result clears the upper
// half of the register. An immediate that does not fit is loaded into rax, so a must not be there.
void Generator::binary(Alu operation, Reg destination, Reg a, Operand b, Width width) {
    Assembler& as = *assembler_;
    const Xbyak::Reg dst = Assembler::sized(destination, width);
    const Xbyak::Reg lhs = Assembler::sized(a, width);
    const auto apply = [&](const Xbyak::Reg& rhs) {
        switch (operation) {
            case Alu::Add: as.add(dst, rhs); break;
            case Alu::Sub: as.sub(dst, rhs); break;
            case Alu::Mul: as.imul(dst, rhs); break;
            case Alu::And: as.and_(dst, rhs); break;
            case Alu::Or: as.or_(dst, rhs); break;
            case Alu::Xor: as.xor_(dst, rhs); break;
        }
    };
    Reg right = b.reg;
    if (b.isImmediate) {
        // With W32 only the low 32 bits count: 0xFFFFFFFF becomes -1 and fits. With W64 it is
        // 4294967295, which does not fit and goes through rax.
        const std::int64_t value = width == Width::W32 ? static_cast<std::int32_t>(b.immediate) : b.immediate;
        if (Assembler::fitsInt32(value)) {
            // The processor sign-extends a 32-bit immediate in a 64-bit operation, so the bits
            // 0xFFFFFFFF still mean -1 there.
            const auto immediate = static_cast<std::uint32_t>(value);
            if (operation == Alu::Mul) {
                as.imul(dst, lhs, static_cast<int>(value));
                return;
            }
            // Into another register, a sum is one instruction; nothing reads the flags it leaves.
            const std::int64_t addend = operation == Alu::Add ? value : -value;
            // The addend needs its own range test, because negation can leave the range:
            // subtracting -2^31 would mean adding 2^31, which does not fit, so that case goes on
            // to the copy and SUB.
            if (destination != a && (operation == Alu::Add || operation == Alu::Sub) && Assembler::fitsInt32(addend)) {
                // The sum is formed in 64 bits; a 32-bit dst keeps its low half, which is the
                // right sum modulo 2^32.
                as.lea(dst, as.ptr[Assembler::q(a) + static_cast<std::int32_t>(addend)]);
                return;
            }
            if (destination != a) as.mov(dst, lhs);
            switch (operation) {
                case Alu::Add: as.add(dst, immediate); break;
                case Alu::Sub: as.sub(dst, immediate); break;
                case Alu::And: as.and_(dst, immediate); break;
                case Alu::Or: as.or_(dst, immediate); break;
                case Alu::Xor: as.xor_(dst, immediate); break;
                case Alu::Mul: break;
            }
            return;
        }
        as.mov(as.rax, static_cast<std::uint64_t>(value));
        right = kRax;
    }
    const Xbyak::Reg rhs = Assembler::sized(right, width);
    if (destination == a) {
        apply(rhs);
    } else if (destination == right) {
        // Copying a into dst first would destroy b. With a = 10 and b = 3, dst becomes -3 and then
        // 7.
        if (operation == Alu::Sub) {  // a - b = -b + a
            as.neg(dst);
            as.add(dst, lhs);
        } else {
            // The remaining operations commute, so b op a gives the same result without a scratch
            // register.
            apply(lhs);
        }
    } else if (operation == Alu::Add) {
        as.lea(dst, as.ptr[Assembler::q(a) + Assembler::q(right)]);
    } else {
        as.mov(dst, lhs);
        apply(rhs);
    }
}

void Generator::add(Reg destination, Reg a, Operand b, Width width) { binary(Alu::Add, destination, a, b, width); }
void Generator::sub(Reg destination, Reg a, Operand b, Width width) {
    binary(Alu::Sub, destination, a, b, width);
    // With destination equal to a, binary() ends in a SUB whose flags describe the difference.
    // Other shapes can end in LEA, which sets no flags, or in NEG and ADD, whose carry and
    // overflow differ. Storing the end offset makes the record lapse as soon as more code is
    // emitted.
    if (destination == a) difference_ = Difference{destination, width, codeSize()};
}
void Generator::mul(Reg destination, Reg a, Operand b, Width width) { binary(Alu::Mul, destination, a, b, width); }
void Generator::bitAnd(Reg destination, Reg a, Operand b, Width width) { binary(Alu::And, destination, a, b, width); }
void Generator::bitOr(Reg destination, Reg a, Operand b, Width width) { binary(Alu::Or, destination, a, b, width); }
void Generator::bitXor(Reg destination, Reg a, Operand b, Width width) { binary(Alu::Xor, destination, a, b, width); }

void Generator::bitNot(Reg destination, Reg a, Width width) {
    const Xbyak::Reg dst = Assembler::sized(destination, width);
    if (destination != a) assembler_->mov(dst, Assembler::sized(a, width));
    assembler_->not_(dst);
}

void Generator::negate(Reg destination, Reg a, Width width) {
    const Xbyak::Reg dst = Assembler::sized(destination, width);
    if (destination != a) assembler_->mov(dst, Assembler::sized(a, width));
    assembler_->neg(dst);
}

void Generator::shift(ShiftKind kind, Reg destination, Reg a, Operand amount, Width width) {
    Assembler& as = *assembler_;
    const Xbyak::Reg dst = Assembler::sized(destination, width);
    if (amount.isImmediate) {
        // An amount of 33 shifts a W32 value by 1, as it would with the count in cl.
        const int count = static_cast<int>(amount.immediate & (bits(width) - 1));
        // A short left shift into another register is one scaled LEA, which leaves no flags.
        if (kind == ShiftKind::Left && destination != a && count >= 1 && count <= 3) {
            // Counts 1 to 3 become the scales 2, 4 and 8, the largest an address can hold.
            as.lea(dst, as.ptr[Assembler::q(a) * (1 << count)]);
            return;
        }
        if (destination != a) as.mov(dst, Assembler::sized(a, width));
        switch (kind) {
            case ShiftKind::Left: as.shl(dst, count); break;
            case ShiftKind::RightArithmetic: as.sar(dst, count); break;
            case ShiftKind::RightLogical: as.shr(dst, count); break;
        }
        return;
    }
    // The count is copied first, since destination may be the register that holds it. Its low 32
    // bits are enough, as the shifts read only the low 5 or 6 bits of cl. Whatever rcx held is
    // lost.
    as.mov(as.ecx, Assembler::d(amount.reg));
    if (destination != a) as.mov(dst, Assembler::sized(a, width));
    switch (kind) {
        case ShiftKind::Left: as.shl(dst, as.cl); break;
        case ShiftKind::RightArithmetic: as.sar(dst, as.cl); break;
        case ShiftKind::RightLogical: as.shr(dst, as.cl); break;
    }
}

void Generator::shiftLeft(Reg destination, Reg a, Operand amount, Width width) {
    shift(ShiftKind::Left, destination, a, amount, width);
}
void Generator::shiftRightArithmetic(Reg destination, Reg a, Operand amount, Width width) {
    shift(ShiftKind::RightArithmetic, destination, a, amount, width);
}
void Generator::shiftRightLogical(Reg destination, Reg a, Operand amount, Width width) {
    shift(ShiftKind::RightLogical, destination, a, amount, width);
}

void Generator::compare(Condition condition, Reg a, Operand b, Width width) {
    compareOperand(condition, Assembler::sized(a, width), b, width);
}

// rdx takes an immediate that does not fit: rax may hold the address of a memory operand.
void Generator::compareOperand(Condition condition, const Xbyak::Operand& lhs, Operand b, Width width) {
    Assembler& as = *assembler_;
    const bool test = encoding(condition).test;
    Reg right = b.reg;
    if (b.isImmediate) {
        // Narrowed as in binary(). With W32 the value then fits in every case, so rdx is
        // overwritten only with W64.
        const std::int64_t value = width == Width::W32 ? static_cast<std::int32_t>(b.immediate) : b.immediate;
        if (Assembler::fitsInt32(value)) {
            const auto immediate = static_cast<std::uint32_t>(value);
            if (test)
                as.test(lhs, immediate);
            else
                as.cmp(lhs, immediate);
            return;
        }
        as.mov(as.rdx, static_cast<std::uint64_t>(value));
        right = kRdx;
    }
    if (test)
        as.test(lhs, Assembler::sized(right, width));
    else
        as.cmp(lhs, Assembler::sized(right, width));
}

void Generator::set(Condition condition, Reg destination, Reg a, Operand b, Width width) {
    // The operands are read before destination is written, so destination may be a or b. Clearing
    // it ahead of the compare would break that.
    compare(condition, a, b, width);
    Assembler& as = *assembler_;
    as.db(0x0F);  // setcc al
    as.db(0x90 + encoding(condition).code);
    as.db(0xC0);
    // SETcc writes only al; the zero extension clears the rest, so the full 64-bit register holds
    // 0 or 1.
    as.movzx(Assembler::d(destination), as.al);
}

Jump Generator::branch(Condition condition, Reg a, Operand b, Width width) {
    compare(condition, a, b, width);
    return emitJump(encoding(condition).code);
}

Jump Generator::branch(Condition condition, Address a, Operand b, Width width) {
    // The width also sets how much memory is read: 8 bytes for W64, 4 for W32.
    compareOperand(condition, assembler_->memory(width == Width::W64 ? Size::Double : Size::Word, a), b, width);
    return emitJump(encoding(condition).code);
}

Jump Generator::branchOnDifference(Condition condition, Reg a, Width width) {
    // The width must match because the sign bit differs: 0 - 1 in W32 leaves 0x00000000FFFFFFFF,
    // negative as a word but positive as 64 bits. The end offset shows that no later instruction
    // has changed the flags.
    const bool flagsStand = difference_ && difference_->reg == a && difference_->width == width &&
                            difference_->end == codeSize() && signedOrEquality(condition);
    if (!flagsStand) return branch(condition, a, 0, width);
    return emitJump(encoding(condition).code);
}

Jump Generator::branchOnByte(Condition condition, Address a, std::uint8_t b) {
    // The memory operand makes this a one-byte compare. W32 only concerns the immediate, and 0 to
    // 255 fits, so no scratch register is loaded.
    compareOperand(condition, assembler_->memory(Size::Byte, a), b, Width::W32);
    return emitJump(encoding(condition).code);
}

// BSR leaves its destination undefined for 0; the -1 put in its place makes (width - 1) - -1
// come out as the width.
void Generator::countLeadingZeros(Reg destination, Reg a, Width width) {
    Assembler& as = *assembler_;
    const Xbyak::Reg index = Assembler::sized(kRdx, width);
    as.mov(as.rax, static_cast<std::uint64_t>(-1));
    // BSR gives the index of the highest set bit: for 0x10000 in W32 that is 16, and 31 - 16 = 15
    // leading zeros. The source is read before destination is written, so both may be one
    // register.
    as.bsr(index, Assembler::sized(a, width));
    // Must come before anything that changes the flags, as it acts on the zero flag that BSR sets
    // for a source of 0.
    as.cmovz(index, Assembler::sized(kRax, width));
    const Xbyak::Reg dst = Assembler::sized(destination, width);
    as.mov(dst, bits(width) - 1);
    as.sub(dst, index);
}

// Leaves the quotient in rax and the remainder in rdx. The dividend is the 128-bit pair rdx:rax,
// so rdx must first hold the sign of a, or 0 when unsigned; a leftover value would give a wrong
// quotient or a trap. Both registers are overwritten before b is read, so b must be in neither.
// Signed division truncates toward zero: -7 by 2 gives -3 and remainder -1.
void Generator::divideInto(Reg a, Reg b, Signedness signedness) {
    Assembler& as = *assembler_;
    as.mov(as.rax, Assembler::q(a));
    if (signedness == Signedness::Signed) {
        as.cqo();
        as.idiv(Assembler::q(b));
    } else {
        as.xor_(as.edx, as.edx);
        as.div(Assembler::q(b));
    }
}

void Generator::divide(Reg quotient, Reg a, Reg b, Signedness signedness) {
    divideInto(a, b, signedness);
    // Moved out after the divide has read its operands, so quotient may be the same register as a
    // or b.
    assembler_->mov(Assembler::q(quotient), assembler_->rax);
}

void Generator::remainder(Reg remainder, Reg a, Reg b, Signedness signedness) {
    divideInto(a, b, signedness);
    assembler_->mov(Assembler::q(remainder), assembler_->rdx);
}

void Generator::divideRemainder(Reg quotient, Reg remainder, Reg a, Reg b, Signedness signedness) {
    // With one register for both, the second move would overwrite the quotient.
    assert(quotient != remainder);
    divideInto(a, b, signedness);
    assembler_->mov(Assembler::q(quotient), assembler_->rax);
    assembler_->mov(Assembler::q(remainder), assembler_->rdx);
}

void Generator::signExtend(Size from, Reg destination, Reg source) {
    Assembler& as = *assembler_;
    switch (from) {
        case Size::Byte:
        case Size::Half: as.movsx(Assembler::q(destination), Assembler::narrow(source, from)); break;
        // Copies bit 31 upward: 0x80000000 becomes 0xFFFFFFFF80000000.
        case Size::Word: as.movsxd(Assembler::q(destination), Assembler::d(source)); break;
        case Size::Double: move(destination, source); break;
    }
}

void Generator::zeroExtend(Size from, Reg destination, Reg source) {
    Assembler& as = *assembler_;
    switch (from) {
        case Size::Byte:
        // A 32-bit destination is enough, because writing it also clears the upper 32 bits.
        case Size::Half: as.movzx(Assembler::d(destination), Assembler::narrow(source, from)); break;
        // Needed even when both are the same register: the 32-bit write is what clears the upper
        // half, so it cannot be skipped as move() skips a copy to itself.
        case Size::Word: as.mov(Assembler::d(destination), Assembler::d(source)); break;
        case Size::Double: move(destination, source); break;
    }
}

}  // namespace psx::rec::emit
