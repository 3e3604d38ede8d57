#include "tests/support_mips/random_programs.hpp"

#include "recompiler/opcode.hpp"

namespace psx::testing {

using namespace psx::rec;

namespace {
constexpr std::uint32_t kAluFuncts[] = {FN_ADDU, FN_SUBU, FN_AND, FN_OR,  FN_XOR,
                                        FN_NOR,  FN_SLT,  FN_SLTU, FN_ADD, FN_SUB};
constexpr std::uint32_t kShiftFuncts[] = {FN_SLL, FN_SRL, FN_SRA};
constexpr std::uint32_t kVariableShiftFuncts[] = {FN_SLLV, FN_SRLV, FN_SRAV};
constexpr std::uint32_t kImmediateOps[] = {OP_ADDIU, OP_ADDI, OP_SLTI, OP_SLTIU, OP_ANDI, OP_ORI, OP_XORI};
constexpr std::uint32_t kMultDivFuncts[] = {FN_MULT, FN_MULTU, FN_DIV, FN_DIVU};
constexpr std::uint32_t kLoadOps[] = {OP_LB, OP_LBU, OP_LH, OP_LHU, OP_LW, OP_LWL, OP_LWR};
constexpr std::uint32_t kStoreOps[] = {OP_SB, OP_SH, OP_SW, OP_SWL, OP_SWR};
constexpr std::uint32_t kShiftAmounts[] = {0, 1, 4, 16, 24, 31};
constexpr std::uint32_t kImmediates[] = {0, 1, 2, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE, 0x00FF};

template <class T, std::size_t N>
constexpr std::size_t countOf(const T (&)[N]) {
    return N;
}
}  // namespace

std::uint32_t ProgramGenerator::value() {
    switch (pick(7)) {
    case 0: return 0;
    case 1: return 0xFFFFFFFF;
    case 2: return 0x80000000;
    case 3: return 0x7FFFFFFF;
    case 4: return pick(16);
    case 5: return 0xFFFF8000 | pick(0x8000);
    default: return static_cast<std::uint32_t>(random_());
    }
}

std::uint32_t ProgramGenerator::destination() {
    std::uint32_t r = pick(16);
    return r < 14 ? r + 2 : r == 14 ? 0 : 24;
}

std::uint32_t ProgramGenerator::source() {
    std::uint32_t r = pick(16);
    return r < 14 ? r + 2 : r == 14 ? 0 : 24;
}

std::uint32_t ProgramGenerator::immediate() {
    return pick(2) ? kImmediates[pick(countOf(kImmediates))] : pick(0x10000);
}

bool ProgramGenerator::readsBlocked(std::uint32_t word) const {
    return blocked_ && (registers_read(word) & regBit(blocked_));
}

// Emits a word; unless the shape allows it, the instruction right after a load (or a
// coprocessor register read) never reads the loaded register.
void ProgramGenerator::emit(std::vector<std::uint32_t>& out, std::uint32_t word) {
    if (readsBlocked(word) && !shape_.loadDelays) out.push_back(0);
    out.push_back(word);
    blocked_ = loads_with_delay(word) ? rtOf(word) : 0;
}

void ProgramGenerator::emitCoprocessor(std::vector<std::uint32_t>& out) {
    // COP0 registers without side effects here: SR and CAUSE writes end blocks and may isolate
    // the cache, so they are only read.
    static constexpr std::uint32_t kCop0Reads[] = {3, 5, 6, 7, 9, 11, 12, 13, 14, 15};
    static constexpr std::uint32_t kCop0Writes[] = {1, 3, 5, 6, 7, 9, 11, 14};
    static constexpr std::uint32_t kGteCommands[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x1B,
                                                     0x20, 0x28, 0x2D, 0x30, 0x3D, 0x3F};
    auto move = [](std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t rd) {
        return (op << 26) | (rs << 21) | (rt << 16) | (rd << 11);
    };
    switch (pick(8)) {
    case 0: emit(out, move(OP_COP0, COP_MF, destination(), kCop0Reads[pick(countOf(kCop0Reads))])); break;
    case 1: emit(out, move(OP_COP0, COP_MT, source(), kCop0Writes[pick(countOf(kCop0Writes))])); break;
    case 2: emit(out, move(OP_COP2, pick(2) ? COP_MF : COP_CF, destination(), pick(32))); break;
    case 3: emit(out, move(OP_COP2, pick(2) ? COP_MT : COP_CT, source(), pick(32))); break;
    case 4:
    case 5: {
        std::uint32_t base = pick(3) == 0 && shape_.scratchpad ? kScratchBase : kDataBase;
        emit(out, encodeImmediate(pick(2) ? OP_LWC2 : OP_SWC2, base, pick(32), pick(kDataBytes - 4) & ~3u));
        break;
    }
    default:
        emit(out, (OP_COP2 << 26) | (1u << 25) | (pick(0x80000) << 6) | kGteCommands[pick(countOf(kGteCommands))]);
        break;
    }
}

void ProgramGenerator::emitStraight(std::vector<std::uint32_t>& out, bool allowPairs) {
    auto offsetFor = [&](std::uint32_t op, std::uint32_t& base) {
        std::uint32_t align = op == OP_LH || op == OP_LHU || op == OP_SH ? 2
                              : op == OP_LW || op == OP_SW              ? 4
                                                                        : 1;
        std::uint32_t offset = pick(kDataBytes - 4) & ~(align - 1);
        if (shape_.scratchpad && pick(3) == 0) {
            base = kScratchBase;
            return offset;
        }
        if (pick(2)) {
            base = kDataBase;
            return offset;
        }
        base = kStackBase;
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(offset) - static_cast<std::int32_t>(kDataBytes / 2));
    };
    if (shape_.coprocessors && pick(6) == 0) return emitCoprocessor(out);
    std::uint32_t kind = pick(allowPairs ? 28 : 22);
    std::uint32_t base = 0;
    if (kind < 6) {
        emit(out, encodeSpecial(kAluFuncts[pick(countOf(kAluFuncts))], source(), source(), destination()));
    } else if (kind < 8) {
        std::uint32_t sa = pick(2) ? kShiftAmounts[pick(countOf(kShiftAmounts))] : pick(32);
        emit(out, encodeSpecial(kShiftFuncts[pick(countOf(kShiftFuncts))], 0, source(), destination(), sa));
    } else if (kind < 9) {
        emit(out, encodeSpecial(kVariableShiftFuncts[pick(countOf(kVariableShiftFuncts))], source(), source(), destination()));
    } else if (kind < 13) {
        emit(out, encodeImmediate(kImmediateOps[pick(countOf(kImmediateOps))], source(), destination(), immediate()));
    } else if (kind < 14) {
        std::uint32_t imm = pick(3) == 0 ? 0 : pick(2) ? 0x8000 : pick(0x10000);
        emit(out, encodeImmediate(OP_LUI, 0, destination(), imm));
    } else if (kind < 15) {
        emit(out, encodeSpecial(kMultDivFuncts[pick(countOf(kMultDivFuncts))], source(), source(), 0));
    } else if (kind < 16) {
        static constexpr std::uint32_t kMoves[] = {FN_MFHI, FN_MFLO, FN_MTHI, FN_MTLO};
        std::uint32_t f = kMoves[pick(4)];
        emit(out, f == FN_MFHI || f == FN_MFLO ? encodeSpecial(f, 0, 0, destination()) : encodeSpecial(f, source(), 0, 0));
    } else if (kind < 19) {
        std::uint32_t op = kLoadOps[pick(countOf(kLoadOps))];
        std::uint32_t offset = offsetFor(op, base);
        emit(out, encodeImmediate(op, base, destination(), offset));
    } else if (kind < 22) {
        std::uint32_t op = kStoreOps[pick(countOf(kStoreOps))];
        std::uint32_t offset = offsetFor(op, base);
        emit(out, encodeImmediate(op, base, source(), offset));
    } else if (kind < 23) {
        // A byte or halfword sign-extended with a shift pair.
        bool half = pick(2);
        std::uint32_t loaded = destination(), shifted = pick(2) ? loaded : destination(), result = pick(2) ? shifted : destination();
        emit(out, encodeImmediate(half ? OP_LHU : OP_LBU, kDataBase, loaded, pick(kDataBytes - 2) & ~1u));
        emit(out, 0);
        emit(out, encodeSpecial(FN_SLL, 0, loaded, shifted, half ? 16 : 24));
        emit(out, encodeSpecial(FN_SRA, 0, shifted, result, half ? 16 : 24));
    } else if (kind < 24) {
        // An unaligned word through a left/right pair.
        bool store = pick(2);
        std::uint32_t r = store ? source() : destination(), at = pick(kDataBytes - 8);
        emit(out, encodeImmediate(store ? OP_SWL : OP_LWL, kDataBase, r, at + 3));
        emit(out, encodeImmediate(store ? OP_SWR : OP_LWR, kDataBase, r, at));
    } else if (kind < 25) {
        // A load through a base built by LUI.
        emit(out, encodeImmediate(OP_LUI, 0, kLuiBase, data_ >> 16));
        emit(out, encodeImmediate(kLoadOps[pick(countOf(kLoadOps))], kLuiBase, destination(), pick(kDataBytes - 4) & ~3u));
        if (pick(2)) emit(out, encodeImmediate(OP_LUI, 0, kLuiBase, pick(0x10000)));
    } else if (kind < 26) {
        // A multiply by a constant power of two.
        std::uint32_t factor = destination(), shift = pick(32);
        emit(out, shift < 16 ? encodeImmediate(OP_ORI, 0, factor, 1u << shift)
                             : encodeImmediate(OP_LUI, 0, factor, 1u << (shift - 16)));
        emit(out, encodeSpecial(pick(2) ? FN_MULT : FN_MULTU, source(), factor, 0));
    } else if (kind < 27) {
        // A zero made by LUI and read at once.
        std::uint32_t zero = destination();
        emit(out, encodeImmediate(OP_LUI, 0, zero, 0));
        emit(out, encodeSpecial(kAluFuncts[pick(countOf(kAluFuncts))], zero, source(), destination()));
    } else {
        // A 32-bit constant.
        std::uint32_t r = destination();
        emit(out, encodeImmediate(OP_LUI, 0, r, pick(0x10000)));
        emit(out, encodeImmediate(pick(2) ? OP_ORI : OP_ADDIU, r, r, immediate()));
    }
}

std::vector<std::uint32_t> ProgramGenerator::generate(const ProgramShape& shape, std::uint32_t code, std::uint32_t data) {
    static constexpr std::uint32_t kBranchOps[] = {OP_BEQ, OP_BNE, OP_BLEZ, OP_BGTZ};
    static constexpr std::uint32_t kRegimmRts[] = {RT_BLTZ, RT_BGEZ, RT_BLTZAL, RT_BGEZAL};
    shape_ = shape;
    data_ = data;
    blocked_ = 0;
    std::vector<std::uint32_t> out;
    auto conditionalBranch = [&](std::uint32_t offset) {
        if (pick(3) == 0) return encodeImmediate(OP_REGIMM, source(), kRegimmRts[pick(4)], offset);
        std::uint32_t op = kBranchOps[pick(4)];
        return encodeImmediate(op, source(), op == OP_BEQ || op == OP_BNE ? source() : 0, offset);
    };
    // One instruction for a delay slot.
    auto slot = [&]() {
        std::vector<std::uint32_t> single;
        do {
            single.clear();
            blocked_ = 0;
            emitStraight(single, false);
        } while (single.size() != 1);
        emit(out, single[0]);
    };
    while (out.size() < static_cast<std::size_t>(shape.length)) {
        std::uint32_t kind = pick(12);
        if (shape.branches && kind < 2) {
            // Forward over a few instructions.
            std::size_t at = out.size();
            emit(out, kind == 0 ? conditionalBranch(0) : encodeImmediate(OP_J, 0, 0, 0));
            at = out.size() - 1;
            slot();
            for (std::uint32_t n = 1 + pick(4); n > 0; --n) emitStraight(out, true);
            std::uint32_t target = static_cast<std::uint32_t>(out.size());
            if (kind == 0)
                out[at] = withImm(out[at], target - static_cast<std::uint32_t>(at) - 1);
            else
                out[at] = (OP_J << 26) | (((code + 4 * target) >> 2) & 0x03FFFFFF);
        } else if (shape.loops && kind < 3) {
            emit(out, encodeImmediate(OP_ADDIU, 0, kCounter, 1 + pick(3)));
            std::uint32_t head = static_cast<std::uint32_t>(out.size());
            for (std::uint32_t n = 1 + pick(5); n > 0; --n) emitStraight(out, true);
            emit(out, encodeImmediate(OP_ADDIU, kCounter, kCounter, 0xFFFF));
            emit(out, encodeImmediate(OP_BNE, kCounter, 0, head - static_cast<std::uint32_t>(out.size()) - 1));
            slot();
        } else if (shape.exitBranches && kind < 4) {
            emit(out, conditionalBranch(0x100));
            slot();
        } else {
            emitStraight(out, true);
        }
    }
    emit(out, kWordSyscall);
    return out;
}

}  // namespace psx::testing
