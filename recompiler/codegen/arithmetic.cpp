// Register arithmetic, logic, shifts, immediates and meta moves.
//
// Results are computed with 32-bit host operations, which leave them zero-extended: that is the
// claim made for them, and it always holds, so later users that need another extension get a
// fix-up from the register cache. Compares look at the low 32 bits only.

#include <bit>

#include "recompiler/codegen/internal.hpp"

namespace psx::rec {

namespace {

using namespace emit;
using regcache::WANT_SEXT;
using regcache::WANT_ZEXT;

// A value below 0x80000000 has 32 clear upper bits under either extension, so both claims hold for
// it at once.
constexpr std::uint8_t kBoth = WANT_SEXT | WANT_ZEXT;

// 0x7FFFFFFF gets both claims. 0x80000000 gets the zero-extended one alone, because its sign
// extension would set the upper 32 bits.
std::uint8_t claimFor(std::uint32_t value) { return value < 0x80000000u ? kBoth : WANT_ZEXT; }

// Host registers of one operation. With one source, b repeats a; destination may be the same
// register as a when outputFor hands the source over.
struct Operands {
    Reg destination;
    Reg a;
    Reg b;
};

// destination := f(rs), with rs read by the given extension.
Operands unary(compile_state& cs, std::uint32_t index, std::uint32_t rs, std::uint32_t destination,
               std::uint8_t extension = 0) {
    const opcode_record& record = recordAt(cs, index);
    const Reg a = acquireInput(cs, rs, extension);
    // The input is acquired before the output, since outputFor may turn the source's own register
    // into the destination.
    return {outputFor(cs, record, rs, a, destination), a, a};
}

// destination := f(rs, rt).
Operands binary(compile_state& cs, std::uint32_t index, std::uint32_t destination, std::uint8_t extension = 0) {
    const opcode_record& record = recordAt(cs, index);
    const std::uint32_t rs = rsOf(record.word), rt = rtOf(record.word);
    const Reg a = acquireInput(cs, rs, extension);
    const Reg b = acquireInput(cs, rt, extension);
    // Only a, the register of rs, can be handed over to the destination. The register of rt is
    // never offered for reuse.
    return {outputFor(cs, record, rs, a, destination), a, b};
}

// Ends an operation: records how the result is extended and lets go of the registers acquired for
// it. The claim must be true of the full host register, as later readers skip their fix-up on the
// strength of it.
void finish(compile_state& cs, Reg destination, std::uint8_t claim) {
    cs.regcache->setOutputExtension(destination, claim);
    cs.regcache->releaseAll();
}

// Makes a guest register a known constant without reading any guest register. The block's pc goes
// along because immediates may be formed from it.
void loadConstant(compile_state& cs, std::uint32_t destination, std::uint32_t value) {
    const Reg reg = acquireOutput(cs, destination, 0);
    cs.regcache->loadImmediate(reg, cs.block->pc, value);
    finish(cs, reg, claimFor(value));
}

// The halfword is widened before the shift, so that 0x8001 gives 0x80010000 in unsigned arithmetic
// and not an overflowing signed shift.
std::uint32_t fusedUpper(const compile_state& cs, std::uint32_t reg) {
    return std::uint32_t{cs.lui_upper[reg]} << 16;
}

// rt := rs op imm. The caller has already extended the immediate as its opcode demands. A write to
// r0 has no effect and emits nothing.
template <void (Generator::*Operation)(Reg, Reg, Operand, Width)>
void immediateOp(compile_state& cs, std::uint32_t index, std::uint32_t imm) {
    const std::uint32_t w = recordAt(cs, index).word;
    if (rtOf(w) == 0) return;
    const Operands r = unary(cs, index, rsOf(w), rtOf(w));
    (cs.out->*Operation)(r.destination, r.a, imm, Width::W32);
    finish(cs, r.destination, WANT_ZEXT);
}

// rd := rs op rt, dropped when rd is r0. The operation is a template argument, so each opcode
// below differs only in the Generator method it names.
template <void (Generator::*Operation)(Reg, Reg, Operand, Width)>
void registerOp(compile_state& cs, std::uint32_t index) {
    const std::uint32_t w = recordAt(cs, index).word;
    if (rdOf(w) == 0) return;
    const Operands r = binary(cs, index, rdOf(w));
    (cs.out->*Operation)(r.destination, r.a, r.b, Width::W32);
    finish(cs, r.destination, WANT_ZEXT);
}

// The result is 0 or 1, so both extensions hold. b is passed apart from r because it may be an
// immediate as well as a register.
void setOnCompare(compile_state& cs, const Operands& r, Condition condition, Operand b) {
    cs.out->set(condition, r.destination, r.a, b, Width::W32);
    finish(cs, r.destination, kBoth);
}

// The source is rt, passed where unary expects rs. reusesSource compares it with the rs field of
// the word, so with that field zero the destination gets a register through acquireOutput.
template <void (Generator::*Operation)(Reg, Reg, Operand, Width)>
void shiftByImmediate(compile_state& cs, std::uint32_t index) {
    const std::uint32_t w = recordAt(cs, index).word;
    if (rdOf(w) == 0) return;
    const Operands r = unary(cs, index, rtOf(w), rdOf(w));
    (cs.out->*Operation)(r.destination, r.a, saOf(w), Width::W32);
    finish(cs, r.destination, WANT_ZEXT);
}

// rd := rt shifted by rs AND 31: the host's 32-bit shifts take the amount modulo 32 themselves.
template <void (Generator::*Operation)(Reg, Reg, Operand, Width)>
void shiftByRegister(compile_state& cs, std::uint32_t index) {
    const std::uint32_t w = recordAt(cs, index).word;
    if (rdOf(w) == 0) return;
    const Reg amount = acquireInput(cs, rsOf(w), 0);
    const Reg value = acquireInput(cs, rtOf(w), 0);
    // Acquired directly and not through outputFor: the register that could be handed over there is
    // that of rs, which holds the shift amount here and not the value.
    const Reg destination = acquireOutput(cs, rdOf(w), 0);
    (cs.out->*Operation)(destination, value, amount, Width::W32);
    finish(cs, destination, WANT_ZEXT);
}

}  // namespace

// Whether the destination may take over the host register of rs: the record's action says rs is
// unloaded or discarded here. The action describes the rs field alone, so a source taken from
// another field does not qualify, nor does r0 or a register that is itself the destination.
bool reusesSource(const opcode_record& record, std::uint32_t rs, std::uint32_t destination) {
    const std::uint32_t action = registerAction(record.flags, OPF_RS_ACTION_SHIFT);
    return (action == kActionUnload || action == kActionDiscard) && rs != 0 && rs != destination &&
           rs == rsOf(record.word);
}

// Gives the destination its host register: for ADDU r3, r2, r4 with r2 marked for unloading, the
// register of r2 is rebound to r3; otherwise a separate output is acquired. The cache is told
// whether the old value is discarded or merely unloaded.
Reg outputFor(compile_state& cs, const opcode_record& record, std::uint32_t rs, Reg source, std::uint32_t destination) {
    if (!reusesSource(record, rs, destination)) return acquireOutput(cs, destination, 0);
    const bool discard = registerAction(record.flags, OPF_RS_ACTION_SHIFT) == kActionDiscard;
    return orFail(cs, cs.regcache->rebindOutput(source, destination, discard));
}

// Emits the constants of fused LUIs that are still owed, lowest register first: a mask of 0x90
// loads r4, then r7. The loop uses up a copy and leaves cs.fused_pending as it is.
void writeFusedConstants(compile_state& cs) {
    for (std::uint32_t pending = cs.fused_pending; pending != 0; pending &= pending - 1) {
        const auto reg = static_cast<std::uint32_t>(std::countr_zero(pending));
        loadConstant(cs, reg, fusedUpper(cs, reg));
    }
}

// The immediate is sign-extended and added modulo 2^32: a fused upper half of 0x8002 with 0xFFFC
// gives 0x8001FFFC. The upper half is looked up under rt, so a fused pair must have LUI and ADDIU
// write the same register.
void rec_ADDIU(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    const std::uint32_t w = record.word;
    if (rtOf(w) == 0) return;
    const auto imm = static_cast<std::uint32_t>(simmOf(w));
    if (record.flags & OPF_FUSED_CONSTANT) return loadConstant(cs, rtOf(w), fusedUpper(cs, rtOf(w)) + imm);
    if (rsOf(w) == 0) return loadConstant(cs, rtOf(w), imm);
    immediateOp<&Generator::add>(cs, index, imm);
}

// Signed compare against the sign-extended immediate.
void rec_SLTI(compile_state& cs, std::uint32_t index) {
    const std::uint32_t w = recordAt(cs, index).word;
    if (rtOf(w) == 0) return;
    setOnCompare(cs, unary(cs, index, rsOf(w), rtOf(w)), Condition::Less, simmOf(w));
}

// The immediate is sign-extended too, and only then compared as unsigned: 0xFFFF stands for
// 0xFFFFFFFF, which every other value is below.
void rec_SLTIU(compile_state& cs, std::uint32_t index) {
    const std::uint32_t w = recordAt(cs, index).word;
    if (rtOf(w) == 0) return;
    setOnCompare(cs, unary(cs, index, rsOf(w), rtOf(w)), Condition::Below, simmOf(w));
}

// The mask is zero-extended and at most 0xFFFF, so bit 31 of the result is clear and both
// extensions can be claimed.
void rec_ANDI(compile_state& cs, std::uint32_t index) {
    const std::uint32_t w = recordAt(cs, index).word;
    if (rtOf(w) == 0) return;
    const std::uint32_t imm = immOf(w);
    const Operands r = unary(cs, index, rsOf(w), rtOf(w));
    // These two masks keep exactly the low byte or halfword, which is a plain zero extension:
    // 0x12345678 with 0xFF gives 0x78.
    if (imm == 0xFF || imm == 0xFFFF)
        cs.out->zeroExtend(imm == 0xFF ? Size::Byte : Size::Half, r.destination, r.a);
    else
        cs.out->bitAnd(r.destination, r.a, imm, Width::W32);
    finish(cs, r.destination, kBoth);
}

// Unlike ADDIU, the immediate is zero-extended, so it fills the empty low half of a fused constant
// without a borrow: 0x8001 and 0xFFFC give 0x8001FFFC, where adding would give 0x8000FFFC.
void rec_ORI(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    const std::uint32_t w = record.word;
    if (rtOf(w) == 0) return;
    if (record.flags & OPF_FUSED_CONSTANT) return loadConstant(cs, rtOf(w), fusedUpper(cs, rtOf(w)) | immOf(w));
    if (rsOf(w) == 0) return loadConstant(cs, rtOf(w), immOf(w));
    immediateOp<&Generator::bitOr>(cs, index, immOf(w));
}

// Takes the zero-extended immediate; immediateOp catches r0 as the destination.
void rec_XORI(compile_state& cs, std::uint32_t index) { immediateOp<&Generator::bitXor>(cs, index, immOf(recordAt(cs, index).word)); }

void rec_LUI(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    const std::uint32_t w = record.word;
    if (record.flags & OPF_FUSED_CONSTANT) {
        // The reader that follows builds the whole constant.
        cs.lui_upper[rtOf(w)] = static_cast<std::uint16_t>(immOf(w));
        // Notes that the register's write is still owed, since no code is emitted for it here.
        // writeFusedConstants pays it from this mask.
        cs.fused_pending |= 1u << rtOf(w);
        return;
    }
    if (rtOf(w) != 0) loadConstant(cs, rtOf(w), immOf(w) << 16);
}

void rec_special_SLL(compile_state& cs, std::uint32_t index) { shiftByImmediate<&Generator::shiftLeft>(cs, index); }
void rec_special_SRL(compile_state& cs, std::uint32_t index) {
    shiftByImmediate<&Generator::shiftRightLogical>(cs, index);
}
// The sign comes from bit 31 of the guest value, and the result is still zero-extended in the host
// register: 0x80000000 shifted by 4 gives 0xF8000000.
void rec_special_SRA(compile_state& cs, std::uint32_t index) {
    shiftByImmediate<&Generator::shiftRightArithmetic>(cs, index);
}
void rec_special_SLLV(compile_state& cs, std::uint32_t index) { shiftByRegister<&Generator::shiftLeft>(cs, index); }
void rec_special_SRLV(compile_state& cs, std::uint32_t index) {
    shiftByRegister<&Generator::shiftRightLogical>(cs, index);
}
void rec_special_SRAV(compile_state& cs, std::uint32_t index) {
    shiftByRegister<&Generator::shiftRightArithmetic>(cs, index);
}

void rec_special_ADDU(compile_state& cs, std::uint32_t index) { registerOp<&Generator::add>(cs, index); }
void rec_special_SUBU(compile_state& cs, std::uint32_t index) { registerOp<&Generator::sub>(cs, index); }
void rec_special_AND(compile_state& cs, std::uint32_t index) { registerOp<&Generator::bitAnd>(cs, index); }
void rec_special_OR(compile_state& cs, std::uint32_t index) { registerOp<&Generator::bitOr>(cs, index); }
void rec_special_XOR(compile_state& cs, std::uint32_t index) { registerOp<&Generator::bitXor>(cs, index); }

// The complement works in place on the finished OR, when the inputs are no longer needed. Being 32
// bits wide, it leaves the upper half clear.
void rec_special_NOR(compile_state& cs, std::uint32_t index) {
    const std::uint32_t w = recordAt(cs, index).word;
    if (rdOf(w) == 0) return;
    const Operands r = binary(cs, index, rdOf(w));
    cs.out->bitOr(r.destination, r.a, r.b, Width::W32);
    cs.out->bitNot(r.destination, r.destination, Width::W32);
    finish(cs, r.destination, WANT_ZEXT);
}

// Signed: 0xFFFFFFFF counts as -1 and is less than 1, so the result is 1.
void rec_special_SLT(compile_state& cs, std::uint32_t index) {
    const std::uint32_t w = recordAt(cs, index).word;
    if (rdOf(w) == 0) return;
    const Operands r = binary(cs, index, rdOf(w));
    setOnCompare(cs, r, Condition::Less, r.b);
}

// Unsigned: 0xFFFFFFFF is not below 1, so the result is 0.
void rec_special_SLTU(compile_state& cs, std::uint32_t index) {
    const std::uint32_t w = recordAt(cs, index).word;
    if (rdOf(w) == 0) return;
    const Operands r = binary(cs, index, rdOf(w));
    setOnCompare(cs, r, Condition::Below, r.b);
}

// Copies rs to rd in the cheapest way the register actions permit: by renaming the host register,
// by storing straight to the state, or by a host move.
void rec_meta_MOV(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    const std::uint32_t rs = rsOf(record.word), rd = rdOf(record.word);
    if (rd == 0 || rd == rs) return;
    const Reg source = acquireInput(cs, rs, 0);
    if (reusesSource(record, rs, rd)) {
        outputFor(cs, record, rs, source, rd);
        cs.regcache->releaseAll();
        return;
    }
    if (registerAction(record.flags, OPF_RD_ACTION_SHIFT) == kActionUnload) {
        // rd is not needed in a register after this: it goes straight to the state.
        cs.regcache->discardIfCached(rd);
        // The general registers lie at the start of the state, 4 bytes each, so r8 is at offset
        // 32. Any cached copy of rd was dropped before this, so that it can't be taken for the
        // current value.
        cs.out->store(Size::Word, at(kStatePointer, static_cast<std::int32_t>(4 * rd)), source);
        cs.regcache->releaseAll();
        return;
    }
    const Reg destination = acquireOutput(cs, rd, 0);
    cs.out->move(destination, source);
    // A copy has the same upper bits as its source, so it inherits the extension known for it.
    finish(cs, destination, cs.regcache->inputExtension(source));
}

// Sign-extends the low byte or halfword. A byte of 0x80 gives 0xFFFFFF80, whose sign and zero
// extensions differ, so only the signed claim is made.
void rec_meta_EXTC_EXTS(compile_state& cs, std::uint32_t index) {
    const std::uint32_t w = recordAt(cs, index).word;
    if (rdOf(w) == 0) return;
    const Operands r = unary(cs, index, rsOf(w), rdOf(w));
    cs.out->signExtend(functOf(w) == META_EXTC ? Size::Byte : Size::Half, r.destination, r.a);
    finish(cs, r.destination, WANT_SEXT);
}

void rec_meta_NOT(compile_state& cs, std::uint32_t index) {
    const std::uint32_t w = recordAt(cs, index).word;
    if (rdOf(w) == 0) return;
    const Operands r = unary(cs, index, rsOf(w), rdOf(w));
    cs.out->bitNot(r.destination, r.a, Width::W32);
    finish(cs, r.destination, WANT_ZEXT);
}

}  // namespace psx::rec
