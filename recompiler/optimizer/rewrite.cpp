// Operation rewriting: registers known to be zero become r0, instructions that do nothing
// become NOPs, branches the constants decide become unconditional or go, and operations with a
// simpler equivalent become it.

#include <bit>

#include "recompiler/optimizer/passes.hpp"

namespace psx::rec {

namespace {

using u32 = std::uint32_t;
using Knowledge = ConstantKnowledge;

bool knownZero(const KnowledgeTable& t, u32 r) { return r != 0 && isExactly(t[r], 0); }
bool fullyKnown(const Knowledge& k) { return k.known == 0xFFFFFFFF; }
// One bit known on both sides with opposite values is enough; neither register has to be fully
// known.
bool knownToDiffer(const Knowledge& a, const Knowledge& b) { return (a.known & b.known & (a.value ^ b.value)) != 0; }
bool isPowerOfTwo(const Knowledge& k) { return fullyKnown(k) && std::has_single_bit(k.value); }

// Base registers that hold exactly a segment base address the same as r0 after translation.
bool segmentBase(const Knowledge& k) {
    return isExactly(k, 0) || isExactly(k, 0x80000000) || isExactly(k, 0xA0000000);
}

// Only fields that the instruction reads may become r0. An rt that is a destination, as in loads
// and ADDI to XORI, or that selects the condition, as in REGIMM, stays as it is.
u32 substituteKnownZeros(u32 w, const KnowledgeTable& t) {
    auto zeroRs = [&](u32 word) { return knownZero(t, rsOf(word)) ? withRs(word, 0) : word; };
    auto zeroRt = [&](u32 word) { return knownZero(t, rtOf(word)) ? withRt(word, 0) : word; };
    const u32 op = opOf(w);
    switch (op) {
    case OP_SPECIAL:
        switch (functOf(w)) {
        case FN_JR: case FN_JALR: case FN_MTHI: case FN_MTLO: return zeroRs(w);
        case FN_SYSCALL: case FN_BREAK: case FN_MFHI: case FN_MFLO: return w;
        case FN_SLL: case FN_SRL: case FN_SRA: return zeroRt(w);
        default: return zeroRt(zeroRs(w));
        }
    case OP_COP0:
    case OP_COP2: return isCopMove(w, COP_MT) || isCopMove(w, COP_CT) ? zeroRt(w) : w;
    case OP_BEQ:
    case OP_BNE: return zeroRt(zeroRs(w));
    case OP_REGIMM: case OP_BLEZ: case OP_BGTZ: case META_MULT2: case META_MULTU2: case OP_META: return zeroRs(w);
    default: break;
    }
    if (op >= OP_ADDI && op <= OP_XORI) return zeroRs(w);
    if (isStore(w) || op == META_SWU) w = zeroRt(w);
    // The offset is still added to r0, so an access at 0x80000000 + 0x100 becomes one at 0x100,
    // which translates to the same place.
    if (accesses_memory(w) && rsOf(w) != 0 && segmentBase(t[rsOf(w)])) w = withRs(w, 0);
    return w;
}

u32 alwaysTaken(u32 w) { return encodeAlwaysTaken(immOf(w)); }
u32 move(u32 from, u32 to) { return encodeMeta(META_MOV, from, to); }

// What a decided branch becomes: true keeps it (possibly rewritten), false removes it.
bool rewriteBranch(opcode_record& record, const KnowledgeTable& t) {
    u32 w = record.word;
    const Knowledge& rs = t[rsOf(w)];
    // Meaningful for BEQ and BNE only: in REGIMM words the rt field holds the condition, not a
    // register.
    const Knowledge& rt = t[rtOf(w)];
    bool bothKnownEqual = fullyKnown(rs) && fullyKnown(rt) && rs.value == rt.value;
    bool bit31Known = rs.known & 0x80000000;
    bool negative = rs.value & 0x80000000;
    switch (opOf(w)) {
    case OP_BEQ:
        // The same register on both sides is equal to itself even when nothing is known of its
        // value.
        if (rsOf(w) == rtOf(w) || bothKnownEqual) record.word = alwaysTaken(w);
        else if (knownToDiffer(rs, rt)) return false;
        else if (rsOf(w) == 0) record.word = withRt(withRs(w, rtOf(w)), 0);
        return true;
    case OP_BNE:
        if (knownToDiffer(rs, rt)) record.word = alwaysTaken(w);
        else if (bothKnownEqual) return false;
        else if (rsOf(w) == 0) record.word = withRt(withRs(w, rtOf(w)), 0);
        return true;
    case OP_BLEZ:
        // A clear bit 31 decides nothing for BLEZ and BGTZ, since the value may be zero or
        // positive; only a known negative value settles them.
        if (bit31Known && negative) record.word = alwaysTaken(w);
        return true;
    case OP_BGTZ: return !(bit31Known && negative);
    case OP_REGIMM:
        // The linking forms are left alone because they also write the return address, which
        // neither a removed nor a plain branch would do.
        if ((rtOf(w) == RT_BLTZ || rtOf(w) == RT_BGEZ) && bit31Known) {
            bool taken = rtOf(w) == RT_BLTZ ? negative : !negative;
            if (!taken) return false;
            record.word = alwaysTaken(w);
        }
        return true;
    default: return true;
    }
}

void rewriteMultiply(opcode_record& record, const KnowledgeTable& t) {
    u32 w = record.word;
    bool isSigned = functOf(w) == FN_MULT;
    // The product does not depend on the order of the factors, so a power of two in rs moves to
    // rt, the only place the test below looks.
    if (isPowerOfTwo(t[rsOf(w)])) w = withRt(withRs(w, rtOf(w)), rsOf(w));
    const Knowledge& factor = t[rtOf(w)];
    // -2^31 is no power of two as a signed factor.
    if (isPowerOfTwo(factor) && !(isSigned && factor.value == 0x80000000)) {
        u32 op = isSigned ? META_MULT2 : META_MULTU2;
        // The shift count takes the place of the function code and the rt field is left zero: a
        // factor of 16 gives a count of 4.
        w = (op << 26) | (rsOf(w) << 21) | (rdOf(w) << 11) | (saOf(w) << 6) |
            static_cast<u32>(std::countr_zero(factor.value));
    }
    record.word = w;
}

void rewriteSpecial(Block& block, std::uint32_t i, KnowledgeTable& t) {
    opcode_record& record = block.opcodes[i];
    u32 w = record.word;
    u32 rs = rsOf(w), rt = rtOf(w), rd = rdOf(w);
    switch (functOf(w)) {
    case FN_SLLV:
    case FN_SRLV:
    case FN_SRAV:
        // The shift uses only the low five bits of rs, so the rest of the register may be unknown.
        if ((t[rs].known & 31) != 31) return;
        // Each variable shift has a function code 4 above its immediate form. The second call then
        // treats the result as an immediate shift, so an amount of 32 gives 0 and ends as a move.
        record.word = encodeSpecial(functOf(w) - FN_SLLV, 0, rt, rd, t[rs].value & 31);
        rewriteSpecial(block, i, t);
        return;
    case FN_SRL:
    case FN_SRA:
        if (saOf(w) == 0) record.word = move(rt, rd);
        return;
    case FN_SLL:
        if (saOf(w) == 0)
            record.word = move(rt, rd);
        else if (saOf(w) == 16 || saOf(w) == 24)
            rewriteSignExtension(block, i, t);
        return;
    case FN_MULT:
    case FN_MULTU: rewriteMultiply(record, t); return;
    case FN_NOR:
        // If both operands are r0, this becomes the NOT of r0, which is still right.
        if (rs == 0 || rt == 0) record.word = encodeMeta(META_NOT, rs == 0 ? rt : rs, rd);
        return;
    case FN_OR:
    case FN_ADD:
    case FN_ADDU:
        // Comparing register numbers is enough here, because substituteKnownZeros has already
        // turned registers known to be zero into r0. Adding zero cannot overflow, so ADD loses no
        // exception by becoming a move.
        if (rs == 0) record.word = move(rt, rd);
        else if (rt == 0) record.word = move(rs, rd);
        return;
    case FN_SUB:
    case FN_SUBU:
        // Only a zero rt makes a move; with a zero rs the result is the negated rt.
        if (rt == 0) record.word = move(rs, rd);
        return;
    default: return;
    }
}

void rewriteRecord(Block& block, std::uint32_t i, KnowledgeTable& t) {
    opcode_record& record = block.opcodes[i];
    u32 w = record.word;
    switch (opOf(w)) {
    case OP_SPECIAL: rewriteSpecial(block, i, t); return;
    case OP_BEQ: case OP_BNE: case OP_BLEZ: case OP_BGTZ: case OP_REGIMM:
        if (!rewriteBranch(record, t)) removeBranch(block, i);
        return;
    case OP_LUI: rewriteLui(block, i, t); return;
    case OP_ORI:
    case OP_ADDI:
    case OP_ADDIU:
        if (immOf(w) == 0) record.word = move(rsOf(w), rtOf(w));
        return;
    case OP_ANDI: {
        const Knowledge& rs = t[rsOf(w)];
        u32 outside = ~immOf(w);
        // The mask changes nothing when every bit it would clear, the upper half included, is
        // known to be zero. With a mask of 0xFF, bits 8 to 31 of rs must be known zeros.
        if ((outside & rs.known & ~rs.value) == outside) record.word = rsOf(w) == rtOf(w) ? 0 : move(rsOf(w), rtOf(w));
        return;
    }
    case OP_LWL: case OP_LWR: case OP_SWL: case OP_SWR: mergePartialWordPair(block, i); return;
    default: return;
    }
}

}  // namespace

int rewriteOperations(const RecompilerState&, Block& block) {
    KnowledgeTable table = initialKnowledge();
    for (std::uint32_t i = 0; i < block.opcodeCount; ++i) {
        // Runs for every record, before any continue, since each call advances the table by just
        // one record. It steps over the previous record as already rewritten, so a rewrite must
        // leave the register values the later code relies on.
        propagate_constants(block, i, table);
        opcode_record& record = block.opcodes[i];
        // Besides original NOPs, this skips records that an earlier look-ahead rewrite has
        // emptied, such as the second half of a merged LWL/LWR pair.
        if (record.word == 0) continue;
        record.word = substituteKnownZeros(record.word, table);
        // Tested after the substitution, so that an instruction that becomes idle only through r0
        // is caught too.
        if (does_nothing(record.word)) {
            if (takes_delay_slot(record.word))
                removeBranch(block, i);
            else
                record.word = 0;
            continue;
        }
        rewriteRecord(block, i, table);
    }
    return 0;
}

}  // namespace psx::rec
