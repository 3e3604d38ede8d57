/*
 * Computes the results of guest instructions that touch registers alone, for the interpreter's
 * executeRecord. Operands are read before a result is written, so a destination may equal a
 * source, and a word not handled here answers false with the registers untouched. Products and
 * quotients come as two halves that pass through writeLoHi. Sums and differences wrap in unsigned
 * 32 bits, and divisions and shifts that C++ leaves undefined are sorted out before the host
 * operator runs.
 */
#include "recompiler/interpreter/context.hpp"

namespace psx::rec {

namespace {

using u32 = std::uint32_t;
using s32 = std::int32_t;

// The LO half goes to rd (LO when 0), the HI half to the register in bits 6-10 (HI when 0),
// each unless the optimizer found it unread.
void writeLoHi(GuestRegisters& r, u32 word, u32 flags, u32 lo, u32 hi) {
    // A plain MULT has both fields 0 and fills LO and HI. With 8 in the rd field and 0 in bits
    // 6-10, the low half goes to register 8, the high half to HI, and LO keeps its old value.
    if (!(flags & OPF_SKIP_LO)) {
        if (rdOf(word)) setRegister(r, rdOf(word), lo); else r.gpr[EMU_LO] = lo;
    }
    if (!(flags & OPF_SKIP_HI)) {
        if (saOf(word)) setRegister(r, saOf(word), hi); else r.gpr[EMU_HI] = hi;
    }
}

void divide(GuestRegisters& r, u32 word, u32 flags, bool isSigned) {
    u32 n = r.gpr[rsOf(word)], d = r.gpr[rtOf(word)];
    u32 quotient, remainder;
    if (d == 0) {
        // The host's own division by zero is undefined, so the results are set by hand: signed -7
        // / 0 gives quotient 1 and remainder -7, while 7 / 0 gives 0xFFFFFFFF and 7.
        quotient = isSigned && static_cast<s32>(n) < 0 ? 1 : 0xFFFFFFFF;
        remainder = n;
    } else if (isSigned && d == 0xFFFFFFFF) {
        quotient = 0 - n;  // also the 0x80000000 / -1 case, which has no trap here
        remainder = 0;
    } else if (isSigned) {
        quotient = static_cast<u32>(static_cast<s32>(n) / static_cast<s32>(d));
        remainder = static_cast<u32>(static_cast<s32>(n) % static_cast<s32>(d));
    } else {
        quotient = n / d;
        remainder = n % d;
    }
    writeLoHi(r, word, flags, quotient, remainder);
}

// rs x 2^s for META_MULT2 (signed) and META_MULTU2 (unsigned).
void multiplyByPowerOfTwo(GuestRegisters& r, u32 word, u32 flags, bool isSigned) {
    u32 value = r.gpr[rsOf(word)];
    u32 s = word & 63;
    // C++ leaves 32-bit shifts by 32 or more undefined, hence the separate cases here and below.
    // With value 0xC0000000 and s = 4, lo is 0 and hi is 0xFFFFFFFC signed or 0xC unsigned.
    u32 lo = s >= 32 ? 0 : value << s;
    u32 hi;
    if (s >= 32)
        hi = value << (s - 32);
    else if (s == 0)
        hi = isSigned ? static_cast<u32>(static_cast<s32>(value) >> 31) : 0;
    else
        hi = isSigned ? static_cast<u32>(static_cast<s32>(value) >> (32 - s)) : value >> (32 - s);
    writeLoHi(r, word, flags, lo, hi);
}

bool executeSpecial(GuestRegisters& r, u32 word, u32 flags) {
    auto& g = r.gpr;
    u32 rs = g[rsOf(word)], rt = g[rtOf(word)], rd = rdOf(word);
    u32 sa = saOf(word);
    switch (functOf(word)) {
    case FN_SLL: setRegister(r, rd, rt << sa); return true;
    case FN_SRL: setRegister(r, rd, rt >> sa); return true;
    case FN_SRA: setRegister(r, rd, static_cast<u32>(static_cast<s32>(rt) >> sa)); return true;
    // Only the low five bits of rs count: an amount of 33 shifts by 1.
    case FN_SLLV: setRegister(r, rd, rt << (rs & 31)); return true;
    case FN_SRLV: setRegister(r, rd, rt >> (rs & 31)); return true;
    case FN_SRAV: setRegister(r, rd, static_cast<u32>(static_cast<s32>(rt) >> (rs & 31))); return true;
    case FN_MFHI: setRegister(r, rd, g[EMU_HI]); return true;
    case FN_MTHI: g[EMU_HI] = rs; return true;
    case FN_MFLO: setRegister(r, rd, g[EMU_LO]); return true;
    case FN_MTLO: g[EMU_LO] = rs; return true;
    case FN_MULT: {
        // Widening before the multiply keeps the high half: 0xFFFFFFFF x 2 gives HI 0xFFFFFFFF
        // here and 1 in MULTU, with LO 0xFFFFFFFE in both.
        auto product = static_cast<std::uint64_t>(std::int64_t{static_cast<s32>(rs)} * static_cast<s32>(rt));
        writeLoHi(r, word, flags, static_cast<u32>(product), static_cast<u32>(product >> 32));
        return true;
    }
    case FN_MULTU: {
        std::uint64_t product = std::uint64_t{rs} * rt;
        writeLoHi(r, word, flags, static_cast<u32>(product), static_cast<u32>(product >> 32));
        return true;
    }
    case FN_DIV: divide(r, word, flags, true); return true;
    case FN_DIVU: divide(r, word, flags, false); return true;
    case FN_ADD:
    case FN_ADDU: setRegister(r, rd, rs + rt); return true;  // ADD has no overflow trap here
    case FN_SUB:
    case FN_SUBU: setRegister(r, rd, rs - rt); return true;
    case FN_AND: setRegister(r, rd, rs & rt); return true;
    case FN_OR: setRegister(r, rd, rs | rt); return true;
    case FN_XOR: setRegister(r, rd, rs ^ rt); return true;
    case FN_NOR: setRegister(r, rd, ~(rs | rt)); return true;
    case FN_SLT: setRegister(r, rd, static_cast<s32>(rs) < static_cast<s32>(rt)); return true;
    case FN_SLTU: setRegister(r, rd, rs < rt); return true;
    // JR, JALR, SYSCALL and BREAK also end here, and executeRecord passes them on to its own
    // handling.
    default: return false;
    }
}

}  // namespace

bool executeArithmetic(GuestRegisters& r, u32 word, u32 flags) {
    // Here rt is the register number, not its value as in executeSpecial.
    u32 rs = r.gpr[rsOf(word)], rt = rtOf(word);
    u32 simm = static_cast<u32>(simmOf(word)), imm = immOf(word);
    switch (opOf(word)) {
    case OP_SPECIAL: return executeSpecial(r, word, flags);
    case OP_ADDI:
    case OP_ADDIU: setRegister(r, rt, rs + simm); return true;  // ADDI has no overflow trap here
    case OP_SLTI: setRegister(r, rt, static_cast<s32>(rs) < static_cast<s32>(simm)); return true;
    // The immediate is sign-extended first and then compared unsigned, so 0xFFFF stands for
    // 0xFFFFFFFF.
    case OP_SLTIU: setRegister(r, rt, rs < simm); return true;
    case OP_ANDI: setRegister(r, rt, rs & imm); return true;
    case OP_ORI: setRegister(r, rt, rs | imm); return true;
    case OP_XORI: setRegister(r, rt, rs ^ imm); return true;
    case OP_LUI: setRegister(r, rt, imm << 16); return true;
    case META_MULT2: multiplyByPowerOfTwo(r, word, flags, true); return true;
    case META_MULTU2: multiplyByPowerOfTwo(r, word, flags, false); return true;
    case OP_META:
        switch (functOf(word)) {
        case META_MOV: setRegister(r, rdOf(word), rs); return true;
        case META_EXTC: setRegister(r, rdOf(word), static_cast<u32>(static_cast<std::int8_t>(rs))); return true;
        case META_EXTS: setRegister(r, rdOf(word), static_cast<u32>(static_cast<std::int16_t>(rs))); return true;
        case META_NOT: setRegister(r, rdOf(word), ~rs); return true;
        default: return false;
        }
    default: return false;
    }
}

}  // namespace psx::rec
