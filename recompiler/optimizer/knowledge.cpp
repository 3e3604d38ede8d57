// Constant knowledge: which bits of each general register are certain, and which are certain
// copies of bit 31. Every rule below claims only what holds for every value the register may
// have; a weaker claim costs emitted code, a wrong one corrupts guest state.

#include <bit>

#include "recompiler/optimizer/optimizer.hpp"

namespace psx::rec {

namespace {

using u32 = std::uint32_t;
using s32 = std::int32_t;
using Knowledge = ConstantKnowledge;

constexpr u32 kBit31 = 0x80000000;

constexpr Knowledge unknown() { return {0, 0, 0}; }
constexpr Knowledge exact(u32 value) { return {value, 0xFFFFFFFF, 0}; }

// The mask of the top n bits.
constexpr u32 topMask(int n) { return n <= 0 ? 0 : n >= 32 ? 0xFFFFFFFF : ~(0xFFFFFFFFu >> n); }

// Keeps one form: value only where known; a known bit 31 turns the sign bits into known bits;
// a sign mask is the contiguous run below bit 31, worth keeping from two bits on.
Knowledge normalize(Knowledge k) {
    if (!(k.known & kBit31) && (k.sign & k.known)) {
        // A known copy of bit 31 tells bit 31.
        u32 copy = k.sign & k.known;
        u32 bit = (k.value >> std::countr_zero(copy)) & 1;
        k.known |= kBit31;
        k.value = (k.value & ~kBit31) | (bit << 31);
    }
    if (k.known & kBit31) {
        k.known |= k.sign;
        k.value = (k.value & ~k.sign) | ((k.value & kBit31) ? k.sign : 0);
        k.sign = 0;
    } else {
        int run = std::countl_one(k.sign | kBit31);
        k.sign = run >= 2 ? topMask(run) : 0;
    }
    k.value &= k.known;
    return k;
}

// How many top bits are certain to equal bit 31 (at least 1, bit 31 itself).
int signRun(const Knowledge& k) {
    if (k.known & kBit31) {
        u32 fill = (k.value & kBit31) ? 0xFFFFFFFF : 0;
        return std::countl_one(k.known & ~(k.value ^ fill));
    }
    return std::countl_one(k.sign | kBit31);
}

bool isExactly(const Knowledge& k, u32 value) { return k.known == 0xFFFFFFFF && k.value == value; }

// a + b, or a - b: low bits exact while both operands and the carry are known. Above that, two
// values that fit in n signed bits add to one that fits in n + 1, which keeps a shorter sign run.
Knowledge add(const Knowledge& a, const Knowledge& b, bool subtract) {
    u32 bValue = subtract ? ~b.value : b.value;
    u32 carry = subtract ? 1 : 0;
    Knowledge out{0, 0, 0};
    for (int i = 0; i < 32; ++i) {
        u32 bit = 1u << i;
        if (!(a.known & b.known & bit)) break;
        u32 x = (a.value >> i) & 1, y = (bValue >> i) & 1;
        out.value |= ((x ^ y ^ carry) & 1) << i;
        out.known |= bit;
        carry = (x & y) | (x & carry) | (y & carry);
    }
    int run = std::min(signRun(a), signRun(b)) - 1;
    out.sign = topMask(run);
    return normalize(out);
}

Knowledge shiftLeft(const Knowledge& k, u32 s) {
    Knowledge out{k.value << s, (k.known << s) | ((1u << s) - 1), 0};
    // The shifted copies of the old bit 31 equal the new bit 31 only when it is one of them.
    u32 sign = k.sign << s;
    if (sign & kBit31) out.sign = sign;
    return normalize(out);
}

Knowledge shiftRightLogical(const Knowledge& k, u32 s) {
    if (s == 0) return k;
    return normalize({k.value >> s, (k.known >> s) | topMask(static_cast<int>(s)), 0});
}

Knowledge shiftRightArithmetic(const Knowledge& k, u32 s) {
    auto sra = [s](u32 v) { return static_cast<u32>(static_cast<s32>(v) >> s); };
    u32 sign = k.sign | ((k.known & kBit31) ? 0 : kBit31);
    return normalize({sra(k.value), sra(k.known), sra(sign)});
}

// The sign mask an operand certainly has, counting known bits equal to a known bit 31.
u32 signBits(const Knowledge& k) { return topMask(signRun(k)); }

Knowledge bitwiseAnd(const Knowledge& a, const Knowledge& b) {
    u32 known = (a.known & b.known) | (a.known & ~a.value) | (b.known & ~b.value);
    return normalize({a.value & b.value, known, signBits(a) & signBits(b)});
}

Knowledge bitwiseOr(const Knowledge& a, const Knowledge& b) {
    u32 known = (a.known & b.known) | (a.known & a.value) | (b.known & b.value);
    return normalize({a.value | b.value, known, signBits(a) & signBits(b)});
}

Knowledge bitwiseXor(const Knowledge& a, const Knowledge& b) {
    return normalize({a.value ^ b.value, a.known & b.known, signBits(a) & signBits(b)});
}

Knowledge complement(const Knowledge& k) { return normalize({~k.value, k.known, k.sign}); }

// The extremes a register may hold, for deciding comparisons.
s32 signedMin(const Knowledge& k) {
    if (k.known & kBit31) return static_cast<s32>(k.value);
    return static_cast<s32>(k.value | kBit31 | k.sign);
}
s32 signedMax(const Knowledge& k) {
    if (k.known & kBit31) return static_cast<s32>(k.value | ~k.known);
    return static_cast<s32>((k.value | ~k.known) & ~k.sign & ~kBit31);
}
u32 unsignedMin(const Knowledge& k) { return k.value; }
u32 unsignedMax(const Knowledge& k) { return k.value | ~k.known; }

Knowledge setLessThan(const Knowledge& a, const Knowledge& b, bool isSigned) {
    bool less, notLess;
    if (isSigned) {
        less = signedMax(a) < signedMin(b);
        notLess = signedMin(a) >= signedMax(b);
    } else {
        less = unsignedMax(a) < unsignedMin(b);
        notLess = unsignedMin(a) >= unsignedMax(b);
    }
    if (less || notLess) return exact(less ? 1 : 0);
    return {0, 0xFFFFFFFE, 0};
}

Knowledge signExtendFrom(const Knowledge& k, u32 bit) {
    u32 below = (1u << bit) - 1;   // bits under the sign bit
    u32 low = (1u << (bit + 1)) - 1;
    if (k.known & (1u << bit)) {
        u32 extended = (k.value & (1u << bit)) ? k.value | ~low : k.value & low;
        return normalize({extended, (k.known & low) | ~low, 0});
    }
    return normalize({k.value & below, k.known & below, ~below});
}

// LWL and LWR keep the bytes of rt they do not load; which ones depends on the address.
Knowledge partialWordLoad(const KnowledgeTable& t, u32 word) {
    const Knowledge& base = t[rsOf(word)];
    const Knowledge& old = t[rtOf(word)];
    if ((base.known & 3) != 3) return unknown();
    u32 k = (base.value + static_cast<u32>(simmOf(word))) & 3;
    u32 kept = opOf(word) == OP_LWL ? (0x1000000u >> (8 * k)) - 1 : (k == 0 ? 0 : 0xFFFFFFFFu << (32 - 8 * k));
    return normalize({old.value & kept, old.known & kept, 0});
}

Knowledge cop2DataMove(u32 index) {
    switch (index) {
    case 1: case 3: case 5: case 8: case 9: case 10: case 11: return {0, 0, 0xFFFF8000};
    case 7: case 16: case 17: case 18: case 19: return {0, 0xFFFF0000, 0};
    default: return unknown();
    }
}

Knowledge cop2ControlMove(u32 index) {
    switch (index) {
    case 4: case 12: case 20: case 26: case 27: case 29: case 30: return {0, 0, 0xFFFF8000};
    default: return unknown();
    }
}

// What the instruction leaves in the register it writes; false when it writes no general
// register through these rules.
bool effect(const opcode_record& record, const KnowledgeTable& t, u32& target, Knowledge& out) {
    const u32 w = record.word;
    const Knowledge& rs = t[rsOf(w)];
    const Knowledge& rt = t[rtOf(w)];
    const Knowledge imm = exact(static_cast<u32>(simmOf(w)));
    target = rtOf(w);
    switch (opOf(w)) {
    case OP_SPECIAL:
        target = rdOf(w);
        switch (functOf(w)) {
        case FN_SLL: out = shiftLeft(rt, saOf(w)); return true;
        case FN_SRL: out = shiftRightLogical(rt, saOf(w)); return true;
        case FN_SRA: out = shiftRightArithmetic(rt, saOf(w)); return true;
        case FN_SLLV:
        case FN_SRLV:
        case FN_SRAV: {
            if ((rs.known & 31) != 31) {
                out = unknown();
                return true;
            }
            u32 s = rs.value & 31;
            out = functOf(w) == FN_SLLV ? shiftLeft(rt, s) : functOf(w) == FN_SRLV ? shiftRightLogical(rt, s)
                                                                                 : shiftRightArithmetic(rt, s);
            return true;
        }
        case FN_JALR: out = exact(record.pc + 8); return true;
        case FN_ADD:
        case FN_ADDU:
            out = isExactly(rs, 0) ? rt : isExactly(rt, 0) ? rs : add(rs, rt, false);
            return true;
        case FN_SUB:
        case FN_SUBU:
            out = rsOf(w) == rtOf(w) ? exact(0) : isExactly(rt, 0) ? rs : add(rs, rt, true);
            return true;
        case FN_AND: out = bitwiseAnd(rs, rt); return true;
        case FN_OR: out = bitwiseOr(rs, rt); return true;
        case FN_XOR: out = bitwiseXor(rs, rt); return true;
        case FN_NOR: out = complement(bitwiseOr(rs, rt)); return true;
        case FN_SLT: out = setLessThan(rs, rt, true); return true;
        case FN_SLTU: out = setLessThan(rs, rt, false); return true;
        default: return false;
        }
    case OP_ADDI:
    case OP_ADDIU: out = simmOf(w) == 0 ? rs : add(rs, imm, false); return true;
    case OP_SLTI: out = setLessThan(rs, imm, true); return true;
    case OP_SLTIU: out = setLessThan(rs, imm, false); return true;
    case OP_ANDI: out = normalize({rs.value & immOf(w), ~immOf(w) | (rs.known & immOf(w)), 0}); return true;
    case OP_ORI: out = normalize({rs.value | immOf(w), rs.known | immOf(w), rs.sign & 0xFFFF0000}); return true;
    case OP_XORI: out = normalize({rs.value ^ immOf(w), rs.known, rs.sign & 0xFFFF0000}); return true;
    case OP_LUI: out = exact(immOf(w) << 16); return true;
    case OP_JAL: target = 31; out = exact(record.pc + 8); return true;
    case OP_REGIMM:
        if (rtOf(w) != RT_BLTZAL && rtOf(w) != RT_BGEZAL) return false;
        target = 31;
        out = exact(record.pc + 8);
        return true;
    case OP_LB: out = {0, 0, 0xFFFFFF80}; return true;
    case OP_LH: out = {0, 0, 0xFFFF8000}; return true;
    case OP_LBU: out = {0, 0xFFFFFF00, 0}; return true;
    case OP_LHU: out = {0, 0xFFFF0000, 0}; return true;
    case OP_LWL:
    case OP_LWR: out = partialWordLoad(t, w); return true;
    case OP_COP2:
        if (isCopMove(w, COP_MF)) { out = cop2DataMove(rdOf(w)); return true; }
        if (isCopMove(w, COP_CF)) { out = cop2ControlMove(rdOf(w)); return true; }
        return false;
    case OP_META:
        target = rdOf(w);
        switch (functOf(w)) {
        case META_MOV: out = rs; return true;
        case META_EXTC: out = signExtendFrom(rs, 7); return true;
        case META_EXTS: out = signExtendFrom(rs, 15); return true;
        case META_NOT: out = complement(rs); return true;
        default: return false;
        }
    default: return false;
    }
}

// What the fall-through of a branch that was not taken tells about its operands.
void applyNotTaken(u32 w, KnowledgeTable& t) {
    auto bit31 = [&](u32 r, bool one) {
        if (r == 0) return;
        Knowledge& k = t[r];
        k.known |= kBit31;
        k.value = one ? k.value | kBit31 : k.value & ~kBit31;
        k = normalize(k);
    };
    switch (opOf(w)) {
    case OP_REGIMM:
        if (rtOf(w) == RT_BLTZ || rtOf(w) == RT_BLTZAL) bit31(rsOf(w), false);
        if (rtOf(w) == RT_BGEZ || rtOf(w) == RT_BGEZAL) bit31(rsOf(w), true);
        break;
    case OP_BLEZ: bit31(rsOf(w), false); break;
    case OP_BNE:
        if (rsOf(w) == 0 && rtOf(w) != 0) t[rtOf(w)] = exact(0);
        if (rtOf(w) == 0 && rsOf(w) != 0) t[rsOf(w)] = exact(0);
        break;
    default: break;
    }
}

}  // namespace

KnowledgeTable initialKnowledge() {
    KnowledgeTable table{};
    table[0] = exact(0);
    return table;
}

void propagate_constants(const Block& block, std::uint32_t index, KnowledgeTable& table) {
    if (index == 0) return;
    const opcode_record* records = block.opcodes;
    table[0] = exact(0);
    if (records[index].flags & OPF_JOIN_POINT) {
        for (u32 r = 1; r < 32; ++r) table[r] = unknown();
        return;
    }
    if (index >= 2 && !(records[index - 1].flags & OPF_JOIN_POINT)) {
        // The branch whose fall-through leads here: the record before when it is a hoisted
        // branch, else the one before its delay slot.
        const opcode_record& previous = records[index - 1];
        const opcode_record& beforeSlot = records[index - 2];
        if (previous.flags & OPF_SLOT_HOISTED) {
            if (takes_delay_slot(previous.word)) applyNotTaken(previous.word, table);
        } else if (takes_delay_slot(beforeSlot.word) && !(beforeSlot.flags & OPF_SLOT_HOISTED)) {
            applyNotTaken(beforeSlot.word, table);
        }
    }
    const opcode_record& applied = records[index - 1];
    u32 target = 0;
    Knowledge out{};
    if (effect(applied, table, target, out)) {
        table[target] = out;
    } else {
        // Anything else that writes general registers leaves them unknown.
        RegisterMask written = registers_written(applied.word) & 0xFFFFFFFFu;
        for (u32 r = 1; r < 32; ++r)
            if (written & regBit(r)) table[r] = unknown();
    }
    table[0] = exact(0);
}

}  // namespace psx::rec
