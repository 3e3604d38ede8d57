// HI and LO: moves, multiply, divide and the multiply by a power of two. The LO half goes to rd
// (LO when rd is 0) and the HI half to the register in the sa field (HI when 0), each unless
// the optimizer found it unread; when both name one register, HI is what it keeps.

#include "recompiler/codegen/internal.hpp"

namespace psx::rec {

namespace {

using namespace emit;
using regcache::WANT_SEXT;
using regcache::WANT_ZEXT;

struct Halves {
    std::uint32_t lo;
    std::uint32_t hi;
    bool wantLo;
    bool wantHi;
};

Halves halvesOf(const opcode_record& record) {
    const std::uint32_t w = record.word;
    Halves h{rdOf(w) ? rdOf(w) : EMU_LO, saOf(w) ? saOf(w) : EMU_HI, !(record.flags & OPF_SKIP_LO),
             !(record.flags & OPF_SKIP_HI)};
    if (h.wantLo && h.wantHi && h.lo == h.hi) h.wantLo = false;
    return h;
}

// to := from, keeping from's extension; in from's own register when from is rs and dies here.
void copyRegister(compile_state& cs, std::uint32_t index, std::uint32_t from, std::uint32_t to) {
    const opcode_record& record = recordAt(cs, index);
    if (to == 0) return;
    const Reg source = acquireInput(cs, from, 0);
    if (reusesSource(record, from, to)) {
        outputFor(cs, record, from, source, to);
    } else {
        const Reg destination = acquireOutput(cs, to, 0);
        cs.out->move(destination, source);
        cs.regcache->setOutputExtension(destination, cs.regcache->inputExtension(source));
    }
    cs.regcache->releaseAll();
}

// 64-bit products of the extended operands; HI is the product's upper half, which an
// arithmetic shift leaves sign-extended.
void multiply(compile_state& cs, std::uint32_t index, bool isSigned) {
    Generator& out = *cs.out;
    const opcode_record& record = recordAt(cs, index);
    const Halves h = halvesOf(record);
    if (!h.wantLo && !h.wantHi) return;
    const std::uint8_t extension = isSigned ? WANT_SEXT : WANT_ZEXT;
    const Reg a = acquireInput(cs, rsOf(record.word), extension);
    const Reg b = acquireInput(cs, rtOf(record.word), extension);
    if (h.wantLo) {
        const Reg lo = acquireOutput(cs, h.lo, 0);
        out.mul(lo, a, b);
        if (h.wantHi) out.shiftRightArithmetic(acquireOutput(cs, h.hi, WANT_SEXT), lo, 32);
    } else {
        const Reg hi = acquireOutput(cs, h.hi, WANT_SEXT);
        out.mul(hi, a, b);
        out.shiftRightArithmetic(hi, hi, 32);
    }
    cs.regcache->releaseAll();
}

// Quotient and remainder of the extended operands, which the 64-bit divide computes without a
// trap even for 0x80000000 / -1. A divisor of 0 gives LO = -1 (DIVU, or DIV of rs >= 0) or 1
// (DIV of rs < 0) and HI = rs.
void divide(compile_state& cs, std::uint32_t index, bool isSigned) {
    Generator& out = *cs.out;
    const opcode_record& record = recordAt(cs, index);
    const Halves h = halvesOf(record);
    if (!h.wantLo && !h.wantHi) return;
    const Signedness signedness = isSigned ? Signedness::Signed : Signedness::Unsigned;
    const std::uint8_t extension = isSigned ? WANT_SEXT : WANT_ZEXT;
    const Reg a = acquireInput(cs, rsOf(record.word), extension);
    const Reg b = acquireInput(cs, rtOf(record.word), extension);
    // Both paths write the same host registers.
    const Reg lo = h.wantLo ? acquireOutput(cs, h.lo, 0) : Reg{};
    const Reg hi = h.wantHi ? acquireOutput(cs, h.hi, 0) : Reg{};
    const bool checked = !(record.flags & OPF_DIVISOR_NONZERO);
    const Jump byZero = checked ? out.branch(Condition::Equal, b, 0, Width::W32) : Jump{};
    if (h.wantLo && h.wantHi)
        out.divideRemainder(lo, hi, a, b, signedness);
    else if (h.wantLo)
        out.divide(lo, a, b, signedness);
    else
        out.remainder(hi, a, b, signedness);
    if (checked) {
        const Jump done = out.jump();
        out.patch(byZero);
        const auto quotientByZero = [&] {
            if (!isSigned) {
                out.move(lo, 0xFFFFFFFFu);
                return;
            }
            out.set(Condition::Less, lo, a, 0, Width::W32);
            out.shiftLeft(lo, lo, 1, Width::W32);
            out.sub(lo, lo, 1, Width::W32);
        };
        // rs is read by both results: the one held in rs's own register is written last.
        const bool hiFirst = !(h.wantHi && hi == a);
        if (h.wantHi && hiFirst) out.move(hi, a);
        if (h.wantLo) quotientByZero();
        if (h.wantHi && !hiFirst) out.move(hi, a);
        out.patch(done);
    }
    cs.regcache->releaseAll();
}

// LO := rs << s and HI := the bits shifted out, sign- or zero-filled (s is the funct, 0..63).
void multiplyByPowerOfTwo(compile_state& cs, std::uint32_t index, bool isSigned) {
    Generator& out = *cs.out;
    const opcode_record& record = recordAt(cs, index);
    const Halves h = halvesOf(record);
    const std::uint32_t s = record.word & 63;
    const std::uint32_t rs = rsOf(record.word);
    const Reg value = acquireInput(cs, rs, 0);
    const auto computeLo = [&] {
        const Reg lo = acquireOutput(cs, h.lo, 0);
        if (s >= 32)
            out.move(lo, 0);
        else
            out.shiftLeft(lo, value, s, Width::W32);
        cs.regcache->setOutputExtension(lo, WANT_ZEXT);
    };
    const auto computeHi = [&] {
        const Reg hi = acquireOutput(cs, h.hi, 0);
        if (s >= 32)
            out.shiftLeft(hi, value, s - 32, Width::W32);
        else if (s == 0 && !isSigned)
            out.move(hi, 0);
        else if (isSigned)
            out.shiftRightArithmetic(hi, value, s == 0 ? 31 : 32 - s, Width::W32);
        else
            out.shiftRightLogical(hi, value, 32 - s, Width::W32);
        cs.regcache->setOutputExtension(hi, WANT_ZEXT);
    };
    const bool loFirst = h.lo != rs;
    if (h.wantLo && loFirst) computeLo();
    if (h.wantHi) computeHi();
    if (h.wantLo && !loFirst) computeLo();
    cs.regcache->releaseAll();
}

}  // namespace

void rec_special_MFHI(compile_state& cs, std::uint32_t index) {
    copyRegister(cs, index, EMU_HI, rdOf(recordAt(cs, index).word));
}
void rec_special_MFLO(compile_state& cs, std::uint32_t index) {
    copyRegister(cs, index, EMU_LO, rdOf(recordAt(cs, index).word));
}
void rec_special_MTHI(compile_state& cs, std::uint32_t index) {
    copyRegister(cs, index, rsOf(recordAt(cs, index).word), EMU_HI);
}
void rec_special_MTLO(compile_state& cs, std::uint32_t index) {
    copyRegister(cs, index, rsOf(recordAt(cs, index).word), EMU_LO);
}
void rec_special_MULT(compile_state& cs, std::uint32_t index) { multiply(cs, index, true); }
void rec_special_MULTU(compile_state& cs, std::uint32_t index) { multiply(cs, index, false); }
void rec_special_DIV(compile_state& cs, std::uint32_t index) { divide(cs, index, true); }
void rec_special_DIVU(compile_state& cs, std::uint32_t index) { divide(cs, index, false); }
void rec_meta_MULT2(compile_state& cs, std::uint32_t index) {
    multiplyByPowerOfTwo(cs, index, opOf(recordAt(cs, index).word) == META_MULT2);
}

}  // namespace psx::rec
