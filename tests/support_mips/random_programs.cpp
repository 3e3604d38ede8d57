/*
 * Generates random R3000A programs, as instruction words, whose ingredients a ProgramShape
 * switches on. generate() resets the state, then appends branches, loops, special sequences and
 * straight code to the main body until the length is reached; callees collect in subroutines_ and
 * are joined on at a fixed word offset at the end. Words go through emit(), which tracks a pending
 * load in blocked_ and may add a NOP, except where a NOP would break a pair. Jumps to a place not
 * yet generated are written with a zero target and patched once the landing place is known.
 */
#include "tests/support_mips/random_programs.hpp"

#include <cstdlib>
#include <iterator>

#include "tests/support_mips/memset_loop.hpp"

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
// Values around the sign bit matter here: 0x8000 means -32768 to an op that sign-extends its
// immediate, as ADDIU does, and 32768 to one that zero-extends it, as ORI does.
constexpr std::uint32_t kImmediates[] = {0, 1, 2, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE, 0x00FF};
constexpr std::uint32_t kBranchOps[] = {OP_BEQ, OP_BNE, OP_BLEZ, OP_BGTZ};
constexpr std::uint32_t kRegimmRts[] = {RT_BLTZ, RT_BGEZ, RT_BLTZAL, RT_BGEZAL};
constexpr std::uint32_t kRegionLoadOps[] = {OP_LB, OP_LBU, OP_LH, OP_LHU, OP_LW, OP_LWL, OP_LWR};
constexpr std::uint32_t kRegionStoreOps[] = {OP_SB, OP_SH, OP_SW, OP_SWL, OP_SWR};
constexpr std::uint32_t kWordRfe = 0x42000010;
constexpr std::uint32_t kSr = 12, kCause = 13;  // COP0 registers; EPC follows CAUSE

template <class T, std::size_t N>
constexpr std::size_t countOf(const T (&)[N]) {
    return N;
}
}  // namespace

std::uint32_t ProgramGenerator::value() {
    // Six cases in seven give edge values: zero, all ones, the signed extremes, a number below 16,
    // or a negative one that fits a signed halfword (0xFFFF8000 and up).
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

void ProgramGenerator::startRegisters(std::span<std::uint32_t> regs, std::uint32_t data) {
    // Entries 1 to 33 are written, so a shorter span cannot be served; entry 0 is left as the
    // caller had it.
    if (regs.size() < 34) std::abort();
    for (std::size_t r = 1; r < 34; ++r) regs[r] = value();
    // The bases come after the random fill, which would otherwise overwrite them. kStackBase
    // points at the middle of the data area, so the area is reached from it with offsets of both
    // signs.
    regs[kDataBase] = data;
    regs[kStackBase] = data + kDataBytes / 2;
    regs[kScratchBase] = kScratchpadData;
}

// Gives 2 to 15, 24 or 0: a pick of 5 is register 7, 14 is register 0 and 15 is register 24.
// Register 31 is not in the set, so straight code leaves the return address alone.
std::uint32_t ProgramGenerator::destination() {
    std::uint32_t r = pick(16);
    return r < 14 ? r + 2 : r == 14 ? 0 : 24;
}

// Draws from the same set as destination(), so that instructions often read what earlier ones
// wrote.
std::uint32_t ProgramGenerator::source() {
    std::uint32_t r = pick(16);
    return r < 14 ? r + 2 : r == 14 ? 0 : 24;
}

std::uint32_t ProgramGenerator::immediate() {
    return pick(2) ? kImmediates[pick(countOf(kImmediates))] : pick(0x10000);
}

bool ProgramGenerator::readsBlocked(std::uint32_t word) const {
    // A blocked_ of 0 means no load is pending; that also covers a load into register 0, which has
    // nothing to wait for.
    return blocked_ && (registers_read(word) & regBit(blocked_));
}

// Emits a word; unless the shape allows it, the instruction right after a load (or a
// coprocessor register read) never reads the loaded register.
void ProgramGenerator::emit(std::vector<std::uint32_t>& out, std::uint32_t word) {
    // One call can append two words, the NOP and then the instruction. Callers that patch a branch
    // later therefore take its index as out.size() - 1 after the call, not as out.size() before
    // it.
    if (readsBlocked(word) && !shape_.loadDelays) out.push_back(0);
    out.push_back(word);
    blocked_ = loads_with_delay(word) ? rtOf(word) : 0;
}

// The last 4 bytes are held back so that a word access from a picked offset ends inside the data
// area.
std::uint32_t ProgramGenerator::accessSpan() const { return shape_.vertices ? kVertexBytes : kDataBytes - 4; }

// With vertices, half the picks are forced to the screen-XY registers 12 to 14.
std::uint32_t ProgramGenerator::gteRegister() { return shape_.vertices && pick(2) ? 12 + pick(3) : pick(32); }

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
    case 2: emit(out, move(OP_COP2, pick(2) ? COP_MF : COP_CF, destination(), gteRegister())); break;
    case 3: emit(out, move(OP_COP2, pick(2) ? COP_MT : COP_CT, source(), pick(32))); break;
    case 4:
    case 5: {
        std::uint32_t base = pick(3) == 0 && shape_.scratchpad ? kScratchBase : kDataBase;
        // LWC2 and SWC2 move whole words, so the offset is cut down to a multiple of 4: 0x17
        // becomes 0x14.
        emit(out, encodeImmediate(pick(2) ? OP_LWC2 : OP_SWC2, base, gteRegister(), pick(accessSpan()) & ~3u));
        break;
    }
    default:
        // Bit 25 marks a GTE command. The 19 random bits fill bits 6 to 24, and the low six bits
        // select the command.
        emit(out, (OP_COP2 << 26) | (1u << 25) | (pick(0x80000) << 6) | kGteCommands[pick(countOf(kGteCommands))]);
        break;
    }
}

// A vertex carried out of the GTE and on through memory: MFC2 of a screen-XY register, SW of it,
// LW of that word into another register, SW of that one elsewhere; then a byte load into the
// first register, which no longer carries the vertex.
void ProgramGenerator::emitVertexCarry(std::vector<std::uint32_t>& out) {
    const std::uint32_t moved = nonZeroDestination(), loaded = nonZeroDestination();
    const auto base = [&] { return shape_.scratchpad && pick(2) ? kScratchBase : kDataBase; };
    const auto offset = [&] { return pick(accessSpan()) & ~3u; };
    // Base and offset are drawn once and kept, since the LW must read back the very word the SW
    // wrote; the later uses of the lambdas draw anew.
    const std::uint32_t stored = base(), at = offset();
    emit(out, (OP_COP2 << 26) | (COP_MF << 21) | (moved << 16) | ((12 + pick(3)) << 11));
    emit(out, 0);  // the move lands
    emit(out, encodeImmediate(OP_SW, stored, moved, at));
    emit(out, encodeImmediate(OP_LW, stored, loaded, at));
    // The LW has a delay slot too: without this NOP the next SW would store the old value of
    // loaded.
    emit(out, 0);
    emit(out, encodeImmediate(OP_SW, base(), loaded, offset()));
    emit(out, encodeImmediate(OP_LBU, base(), moved, pick(accessSpan())));
}

void ProgramGenerator::emitStraight(std::vector<std::uint32_t>& out, bool allowPairs) {
    // Sets base by reference and returns an offset to match it. Halfword ops get multiples of 2,
    // word ops multiples of 4, while byte and left/right ops may start anywhere.
    auto offsetFor = [&](std::uint32_t op, std::uint32_t& base) {
        std::uint32_t align = op == OP_LH || op == OP_LHU || op == OP_SH ? 2
                              : op == OP_LW || op == OP_SW              ? 4
                                                                        : 1;
        std::uint32_t offset = pick(accessSpan()) & ~(align - 1);
        if (shape_.scratchpad && pick(3) == 0) {
            base = kScratchBase;
            return offset;
        }
        if (pick(2)) {
            base = kDataBase;
            return offset;
        }
        base = kStackBase;
        // Takes away the kDataBytes / 2 that kStackBase has on top of the data address: offset 0
        // becomes -kDataBytes / 2 and still reaches the first byte of the area.
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(offset) - static_cast<std::int32_t>(kDataBytes / 2));
    };
    // One call in six, or one in three with vertices, goes to the coprocessors. A vertex carry is
    // several words long even when allowPairs is false; single() discards such results.
    if (shape_.coprocessors && pick(shape_.vertices ? 3 : 6) == 0)
        return shape_.vertices && pick(3) == 0 ? emitVertexCarry(out) : emitCoprocessor(out);
    // Kinds 0 to 21 are one instruction each, 22 to 27 are short sequences. The width of a range
    // below is its weight: ALU ops own six values, loads three, multiply and divide one.
    std::uint32_t kind = pick(allowPairs ? 28 : 22);
    // The optimizer takes HI and LO as dead at a return: a subroutine leaves them alone.
    while (inSubroutine_ && (kind == 14 || kind == 25)) kind = pick(allowPairs ? 28 : 22);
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
        // Must run before the encodeImmediate call, because it fills in base; inside the argument
        // list the order would be open.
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
        // Shifting up and back spreads the sign bit: with no register 0 involved, a byte 0x80
        // becomes 0x80000000 and then 0xFFFFFF80.
        emit(out, encodeSpecial(FN_SLL, 0, loaded, shifted, half ? 16 : 24));
        emit(out, encodeSpecial(FN_SRA, 0, shifted, result, half ? 16 : 24));
    } else if (kind < 24) {
        // An unaligned word through a left/right pair.
        bool store = pick(2);
        std::uint32_t r = store ? source() : destination(), at = pick(kDataBytes - 8);
        // In little-endian order the left op takes the address of the last byte, the right op that
        // of the first. From a word-aligned base, at = 5 makes the left one move byte 8 and the
        // right one bytes 5 to 7.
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
        // ORI can place bits 0 to 15, LUI bits 16 to 31: shift 20 puts 0x10 into the upper half,
        // giving 0x100000. Shift 31 gives 0x80000000, which MULT reads as a negative number.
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
        // ORI leaves the upper half alone, ADDIU adds a signed value: after LUI 0x1234 an
        // immediate of 0xFFFF gives 0x1234FFFF with the one and 0x1233FFFF with the other.
        emit(out, encodeImmediate(pick(2) ? OP_ORI : OP_ADDIU, r, r, immediate()));
    }
}

// Makes one instruction word without appending it, for delay slots and other places where exactly
// one word has to go. It repeats emitStraight into a scratch vector until the result is one word
// long, which throws out vertex carries.
std::uint32_t ProgramGenerator::single() {
    std::vector<std::uint32_t> word;
    const std::uint32_t blocked = blocked_;
    do {
        word.clear();
        // With nothing pending emit adds no NOP here; the caller's own emit checks the word
        // against the restored blocked_.
        blocked_ = 0;
        emitStraight(word, false);
    } while (word.size() != 1);
    blocked_ = blocked;
    return word[0];
}

// Register and immediate arithmetic only: no memory access, no HI or LO and no load delay, so the
// word can replace another instruction in code that is rewritten at run time.
std::uint32_t ProgramGenerator::aluSingle() {
    switch (pick(3)) {
    case 0: return encodeSpecial(kAluFuncts[pick(countOf(kAluFuncts))], source(), source(), destination());
    case 1: return encodeSpecial(kShiftFuncts[pick(countOf(kShiftFuncts))], 0, source(), destination(), pick(32));
    default: return encodeImmediate(kImmediateOps[pick(countOf(kImmediateOps))], source(), destination(), immediate());
    }
}

// Always two words, LUI then ORI, so that patchConstant finds them.
void ProgramGenerator::emitConstant(Words& out, std::uint32_t r, std::uint32_t value) {
    // LUI reads no register and is no load, so no NOP lands before the pair or inside it, and the
    // out.size() taken just before the call is the LUI's index.
    emit(out, encodeImmediate(OP_LUI, 0, r, value >> 16));
    emit(out, encodeImmediate(OP_ORI, r, r, value & 0xFFFF));
}

void ProgramGenerator::patchConstant(Words& out, std::size_t at, std::uint32_t value) {
    // Replaces the immediates and keeps the registers. Since ORI does not sign-extend, the halves
    // go in as they are: 0x80018004 becomes 0x8001 and 0x8004.
    out[at] = withImm(out[at], value >> 16);
    out[at + 1] = withImm(out[at + 1], value & 0xFFFF);
}

void ProgramGenerator::emitFiller(Words& out, std::uint32_t count) {
    // count is in emitStraight calls, not words, so callers read the landing place from the
    // output's size afterwards.
    for (; count > 0; --count) emitStraight(out, true);
}


// Register 0 drops what is written to it, so it cannot carry a jump target or a constant that is
// read later.
std::uint32_t ProgramGenerator::nonZeroDestination() {
    for (;;)
        if (std::uint32_t r = destination()) return r;
}

// An instruction for the delay slot of a jump that links into link (and reads other, when not 0).
std::uint32_t ProgramGenerator::linkReader(std::uint32_t link, std::uint32_t other) {
    // The link register is written before the delay slot runs, so the first four cases see the
    // return address: the jump's own address plus 8.
    switch (pick(5)) {
    case 0: return encodeSpecial(FN_ADDU, other ? other : source(), link, destination());
    case 1: return encodeSpecial(FN_OR, link, 0, destination());
    case 2: return encodeImmediate(OP_SW, kDataBase, link, pick(kDataBytes - 4) & ~3u);
    case 3: return encodeImmediate(OP_ADDIU, link, destination(), immediate());
    default: return single();
    }
}

std::uint32_t ProgramGenerator::subroutine(std::uint32_t link, bool regionAccesses) {
    // The address the next callee word will have once generate() puts subroutines_ at word
    // kSubroutineOffset: with 5 words already there it is code_ + 4 * (kSubroutineOffset + 5).
    const std::uint32_t start = code_ + 4 * (kSubroutineOffset + static_cast<std::uint32_t>(subroutines_.size()));
    // The callee is a separate stream in the middle of the caller's, so the caller's pending load
    // is put aside and brought back at the end.
    const std::uint32_t blocked = blocked_;
    blocked_ = 0;
    inSubroutine_ = true;
    for (std::uint32_t n = 2 + pick(5); n > 0; --n) {
        if (!regionAccesses || pick(2)) {
            emitStraight(subroutines_, true);
            continue;
        }
        const bool store = pick(2);
        const std::uint32_t op = store ? kRegionStoreOps[pick(countOf(kRegionStoreOps))]
                                       : kRegionLoadOps[pick(countOf(kRegionLoadOps))];
        const std::uint32_t align = op == OP_LH || op == OP_LHU || op == OP_SH ? 2 : op == OP_LW || op == OP_SW ? 4 : 1;
        emit(subroutines_, encodeImmediate(op, kRegionBase, store ? source() : destination(), pick(kDataBytes - 4) & ~(align - 1)));
    }
    emit(subroutines_, encodeSpecial(FN_JR, link, 0, 0));
    // The JR leaves nothing pending and the slot is one word, so the callee's last two words are
    // the return and its slot; emitPatchedCalls counts on that.
    const std::uint32_t slot = shape_.systemControl && pick(4) == 0 ? kWordRfe : single();
    emit(subroutines_, slot);
    inSubroutine_ = false;
    blocked_ = blocked;
    return start;
}

// The memset loop the recompiler replaces, called over part of the data area.
void ProgramGenerator::emitMemsetCall(Words& out) {
    const std::uint32_t start = code_ + 4 * (kSubroutineOffset + static_cast<std::uint32_t>(subroutines_.size()));
    // The loop's branches are relative and it returns through register 31, so the words work at
    // whichever address they land.
    subroutines_.insert(subroutines_.end(), std::begin(kMemsetLoopWords), std::end(kMemsetLoopWords));
    const std::uint32_t first = pick(kDataBytes / 4);
    emitConstant(out, 4, data_ + 4 * first);
    emit(out, jumpWord(OP_JAL, start));
    // The count goes into a1 in the delay slot. It runs from 0, which takes the loop's early exit,
    // to kDataBytes / 4 - first, which stops exactly at the end of the data area.
    emit(out, encodeImmediate(OP_ADDIU, 0, 5, pick(kDataBytes / 4 - first + 1)));
}

void ProgramGenerator::emitCall(Words& out) {
    if (pick(6) == 0) return emitMemsetCall(out);
    const std::uint32_t kind = pick(3);
    // JALR can link into a register other than 31; the callee is then built to return through that
    // same one.
    const std::uint32_t link = kind == 2 && pick(2) ? kOtherLink : 31;
    const std::uint32_t start = subroutine(link, false);
    if (kind == 0) {
        emit(out, jumpWord(OP_JAL, start));
        emit(out, linkReader(31, 0));
        return;
    }
    const std::uint32_t t = nonZeroDestination();
    emitConstant(out, t, start);
    emit(out, encodeSpecial(FN_JALR, t, 0, link));
    emit(out, linkReader(link, t));
}

// JR forward through a register built just before it.
void ProgramGenerator::emitComputedJump(Words& out) {
    const std::uint32_t t = nonZeroDestination();
    const std::size_t constant = out.size();
    emitConstant(out, t, 0);
    emit(out, encodeSpecial(FN_JR, t, 0, 0));
    // The slot may read t or even overwrite it: the JR has taken its target by then.
    emit(out, pick(2) ? encodeSpecial(FN_ADDU, t, source(), destination()) : single());
    emitFiller(out, 1 + pick(3));
    patchConstant(out, constant, address(out));
}

// A constant whose last write sits just before a branch, read in the delay slot; the skipped path
// may write the register again, the target keeps it.
void ProgramGenerator::emitConstantBranch(Words& out) {
    const std::uint32_t r = nonZeroDestination();
    switch (pick(4)) {
    case 0: emit(out, encodeImmediate(OP_LUI, 0, r, pick(2) ? 0 : pick(0x10000))); break;
    case 1: emitConstant(out, r, pick(2) ? pick(0x10000) << 16 : static_cast<std::uint32_t>(random_())); break;
    case 2: emit(out, encodeImmediate(OP_ORI, 0, r, immediate())); break;
    default: emit(out, encodeImmediate(OP_ADDIU, 0, r, immediate())); break;
    }
    std::uint32_t branch;
    switch (pick(3)) {
    case 0: branch = encodeImmediate(pick(2) ? OP_BNE : OP_BEQ, r, pick(2) ? 0 : source(), 0); break;
    case 1: branch = encodeImmediate(kBranchOps[pick(countOf(kBranchOps))], source(), source(), 0); break;
    default: branch = pick(2) ? encodeAlwaysTaken(0) : jumpWord(OP_J, 0); break;
    }
    // BLEZ and BGTZ need a zero rt field, which case 1 above filled with a random source.
    if (opOf(branch) == OP_BLEZ || opOf(branch) == OP_BGTZ) branch = withRt(branch, 0);
    emit(out, branch);
    const std::size_t at = out.size() - 1;
    switch (pick(5)) {
    case 0: emit(out, encodeSpecial(FN_OR, r, 0, destination())); break;
    case 1: emit(out, encodeSpecial(FN_ADDU, r, source(), destination())); break;
    case 2: emit(out, encodeImmediate(OP_SW, kDataBase, r, pick(kDataBytes - 4) & ~3u)); break;
    case 3: emit(out, encodeImmediate(OP_ADDIU, r, destination(), immediate())); break;
    default: emit(out, encodeSpecial(FN_SLL, 0, r, destination(), pick(32))); break;
    }
    if (pick(2)) emit(out, encodeImmediate(OP_ADDIU, 0, r, pick(16)));
    emitFiller(out, pick(3));
    const std::uint32_t target = address(out);
    // Branch offsets count words from the delay slot: a branch at word 10 with its target at 14
    // gets 3. J holds the address itself.
    out[at] = opOf(out[at]) == OP_J ? jumpWord(OP_J, target) : withImm(out[at], static_cast<std::uint32_t>(out.size() - at - 1));
    if (pick(2)) emit(out, encodeSpecial(FN_ADDU, r, source(), destination()));
}

// LWL (or LWR) in the delay slot of a jump, the other one of the pair into the same register at
// the target (and first on the fall-through path of a conditional branch).
void ProgramGenerator::emitSplitPair(Words& out) {
    const std::uint32_t rt = nonZeroDestination();
    const bool leftFirst = pick(2);
    const std::uint32_t first = encodeImmediate(leftFirst ? OP_LWL : OP_LWR, kDataBase, rt, pick(kDataBytes - 4));
    const std::uint32_t second = encodeImmediate(leftFirst ? OP_LWR : OP_LWL, kDataBase, rt, pick(kDataBytes - 4));
    const std::uint32_t kind = pick(4);
    const std::uint32_t t = kind == 2 ? nonZeroDestination() : 0;
    const std::size_t constant = out.size();
    if (kind == 2) emitConstant(out, t, 0);
    switch (kind) {
    case 0: emit(out, jumpWord(OP_J, 0)); break;
    case 1: emit(out, encodeAlwaysTaken(0)); break;
    case 2: emit(out, encodeSpecial(FN_JR, t, 0, 0)); break;
    default: emit(out, encodeImmediate(pick(2) ? OP_BEQ : OP_BNE, source(), source(), 0)); break;
    }
    const std::size_t at = out.size() - 1;
    // The pair merges in flight: no NOP may come between its halves.
    out.push_back(first);
    if (kind == 3) out.push_back(second);
    // push_back goes round emit, so the pending register is set by hand for the filler that
    // follows.
    blocked_ = rt;
    emitFiller(out, 1 + pick(3));
    emit(out, second);
    // Read before the optional word below, so it is the address of second itself, past a NOP that
    // emit may have put in front of it.
    const std::uint32_t target = address(out) - 4;
    // The merged value read while the second half is still in flight.
    if (pick(2)) emit(out, encodeSpecial(FN_ADDU, rt, source(), destination()));
    if (kind == 0) out[at] = jumpWord(OP_J, target);
    if (kind == 1 || kind == 3) out[at] = withImm(out[at], static_cast<std::uint32_t>(out.size() - at - 2));
    if (kind == 2) patchConstant(out, constant, target);
}

// BREAK or SYSCALL between the halves of a constant or right after a load, or an undefined word.
// A SYSCALL's selector in a0 is one the host serves (0 to 2).
void ProgramGenerator::emitExit(Words& out) {
    const std::uint32_t breakWord = (pick(0x1000) << 6) | FN_BREAK;
    switch (pick(5)) {
    case 0: {
        const std::uint32_t r = nonZeroDestination();
        // The BREAK comes while r holds the upper half alone, so the half-built value is what the
        // registers show at the stop.
        emit(out, encodeImmediate(OP_LUI, 0, r, pick(2) ? 0x8001 : pick(0x10000)));
        emit(out, breakWord);
        emit(out, encodeImmediate(pick(2) ? OP_ADDIU : OP_ORI, r, r, immediate()));
        break;
    }
    case 1: {
        const std::uint32_t a0 = 4;
        switch (pick(3)) {
        case 0: emit(out, encodeImmediate(OP_LUI, 0, a0, 0)); break;
        case 1: emit(out, encodeImmediate(OP_ORI, 0, a0, pick(3))); break;
        default: emit(out, encodeImmediate(OP_ADDIU, 0, a0, pick(3))); break;
        }
        emit(out, kWordSyscall);
        emit(out, encodeImmediate(OP_ADDIU, a0, a0, immediate()));
        break;
    }
    case 2: {
        const bool syscall = pick(2);
        if (syscall) emit(out, encodeImmediate(OP_ORI, 0, 4, pick(3)));
        std::uint32_t r;
        // A load into a0 would put a random selector there in place of the 0 to 2 just written.
        do r = nonZeroDestination();
        while (syscall && r == 4);
        emit(out, encodeImmediate(kLoadOps[pick(countOf(kLoadOps))], kDataBase, r, pick(kDataBytes - 4) & ~3u));
        emit(out, syscall ? kWordSyscall : breakWord);
        emit(out, encodeSpecial(FN_ADDU, r, source(), destination()));
        break;
    }
    case 3: emit(out, breakWord); break;
    default:
        // An undefined word of the meta opcode's space: both paths stop at it.
        emit(out, (OP_META << 26) | (pick(1u << 20) << 6) | (4 + pick(60)));
        break;
    }
}

void ProgramGenerator::emitSystemControl(Words& out) {
    auto cop0 = [](std::uint32_t rs, std::uint32_t rt, std::uint32_t rd) {
        return (OP_COP0 << 26) | (rs << 21) | (rt << 16) | (rd << 11);
    };
    const std::uint32_t r = nonZeroDestination();
    switch (pick(5)) {
    // The mask 0xFF3F also drops bits 6 and 7, so a pick of 0xFFFF writes 0xFF3F; one time in four
    // bit 22 is added.
    case 0:
        // Never the cache-isolation bit: stores would stop reaching memory.
        emitConstant(out, r, (pick(0x10000) & 0xFF3F) | (pick(4) == 0 ? 0x400000 : 0));
        emit(out, cop0(COP_MT, r, kSr));
        break;
    case 1:
        emitConstant(out, r, pick(2) ? pick(4) << 8 : static_cast<std::uint32_t>(random_()));
        emit(out, cop0(COP_MT, r, kCause));
        break;
    case 2: emit(out, kWordRfe); break;
    case 3: emit(out, cop0(COP_MF, r, kSr + pick(3))); break;
    // The pair that ends an exception handler, JR with RFE in its slot, here aimed at the word
    // after the filler.
    default: {
        const std::size_t constant = out.size();
        emitConstant(out, r, 0);
        emit(out, encodeSpecial(FN_JR, r, 0, 0));
        emit(out, kWordRfe);
        emitFiller(out, pick(3));
        patchConstant(out, constant, address(out));
        break;
    }
    }
}

// A jump or branch with a branch or jump in its delay slot, laid out so that every reading of the
// pair ends on straight code further on: first goes to T1, second to T2 (for a conditional second
// counted from T1, as the interpreter counts it); between them lie only straight instructions.
void ProgramGenerator::emitNestedBranch(Words& out) {
    const std::uint32_t firstKind = pick(4), secondKind = pick(3);
    const std::uint32_t t1 = firstKind == 2 ? nonZeroDestination() : 0;
    std::uint32_t t2 = 0;
    while (secondKind == 2 && (t2 == 0 || t2 == t1)) t2 = nonZeroDestination();
    const std::size_t constants = out.size();
    if (t1) emitConstant(out, t1, 0);
    if (t2) emitConstant(out, t2, 0);
    switch (firstKind) {
    case 0: emit(out, jumpWord(OP_J, 0)); break;
    case 1: emit(out, encodeAlwaysTaken(0)); break;
    case 2: emit(out, encodeSpecial(FN_JR, t1, 0, 0)); break;
    default: emit(out, encodeImmediate(pick(2) ? OP_BEQ : OP_BNE, source(), source(), 0)); break;
    }
    const std::size_t first = out.size() - 1;
    switch (secondKind) {
    case 0: out.push_back(jumpWord(OP_J, 0)); break;
    case 1: {
        std::uint32_t op = kBranchOps[pick(countOf(kBranchOps))];
        out.push_back(encodeImmediate(op, source(), op == OP_BEQ || op == OP_BNE ? source() : 0, 0));
        break;
    }
    default: out.push_back(encodeSpecial(FN_JR, t2, 0, 0)); break;
    }
    blocked_ = 0;
    const std::size_t second = out.size() - 1;
    emitFiller(out, 1 + pick(3));
    const std::size_t landing = out.size();
    emit(out, single());
    emitFiller(out, pick(3));
    const std::size_t end = out.size();
    const std::uint32_t target1 = code_ + 4 * static_cast<std::uint32_t>(landing);
    const std::uint32_t target2 = code_ + 4 * static_cast<std::uint32_t>(end);
    switch (firstKind) {
    case 0: out[first] = jumpWord(OP_J, target1); break;
    case 2: patchConstant(out, constants, target1); break;
    default: out[first] = withImm(out[first], static_cast<std::uint32_t>(landing - first - 1)); break;
    }
    switch (secondKind) {
    case 0: out[second] = jumpWord(OP_J, target2); break;
    // Counted from T1: with first at word 10, second at 11, T1 at 14 and T2 at 17, the offsets are
    // 3 and 2. Taken after the first, the second reaches 14 + 1 + 2 = 17; taken alone it reaches
    // 11 + 1 + 2 = 14.
    case 1: out[second] = withImm(out[second], static_cast<std::uint32_t>(end - landing - 1)); break;
    default: patchConstant(out, constants + (t1 ? 2 : 0), target2); break;
    }
}

// Two calls of one subroutine with a store between them that patches one of its words (any but
// the return): a whole word through a base the storing block knows, or through one it does not;
// or the immediate half of an ALU instruction.
void ProgramGenerator::emitPatchedCalls(Words& out) {
    const std::size_t begin = subroutines_.size();
    const std::uint32_t start = subroutine(31, false);
    const std::uint32_t words = static_cast<std::uint32_t>(subroutines_.size() - begin);
    // A callee of 6 words gives 0 to 4; 4 is the JR and becomes 5, so the return is never
    // overwritten.
    std::uint32_t index = pick(words - 1);
    if (index == words - 2) index = words - 1;  // the return's delay slot, not the return
    // The LUI of a load base stays: without it the load would go anywhere.
    if (opOf(subroutines_[begin + index]) == OP_LUI && rtOf(subroutines_[begin + index]) == kLuiBase) index = words - 1;
    const std::uint32_t old = subroutines_[begin + index];
    const std::uint32_t at = start + 4 * index;
    // The immediate is the lower half of the word, which in little-endian order sits at the word's
    // own address, so an SH to at replaces it alone.
    const bool half = opOf(old) >= OP_ADDI && opOf(old) <= OP_XORI && pick(2);
    const bool unknownBase = pick(2);
    // Built before the first call, whose jump ends the block, so the block with the store sees no
    // constant in kPatchBase.
    if (unknownBase) emitConstant(out, kPatchBase, at);
    emit(out, jumpWord(OP_JAL, start));
    emit(out, single());
    const std::uint32_t value = nonZeroDestination();
    emitConstant(out, value, half ? pick(0x10000) : aluSingle());
    if (unknownBase) {
        emit(out, encodeImmediate(half ? OP_SH : OP_SW, kPatchBase, value, 0));
    } else {
        std::uint32_t base;
        // With one register for both, the LUI would destroy the value to store.
        do base = nonZeroDestination();
        while (base == value);
        // The store sign-extends its offset, so the upper half is rounded: for 0x80019004 the base
        // is 0x80020000 and the offset 0x9004, which is -0x6FFC.
        emit(out, encodeImmediate(OP_LUI, 0, base, (at + 0x8000) >> 16));
        emit(out, encodeImmediate(half ? OP_SH : OP_SW, base, value, at & 0xFFFF));
    }
    emitFiller(out, pick(2));
    emit(out, jumpWord(OP_JAL, start));
    emit(out, single());
}

// Calls of one subroutine whose accesses go through kRegionBase, set to another region for each
// call (the last half of the base is written in the call's delay slot).
void ProgramGenerator::emitRegionCalls(Words& out) {
    const std::uint32_t start = subroutine(31, true);
    const auto count = static_cast<std::uint32_t>(shape_.regions.size());
    std::uint32_t region = pick(count);
    for (std::uint32_t call = 0; call < 3; ++call) {
        const std::uint32_t base = shape_.regions[region];
        emit(out, encodeImmediate(OP_LUI, 0, kRegionBase, base >> 16));
        emit(out, jumpWord(OP_JAL, start));
        emit(out, encodeImmediate(OP_ORI, kRegionBase, kRegionBase, base & 0xFFFF));
        // Steps on by 1 to count - 1 places, so the next region index differs from this one: of 3,
        // region 2 with a pick of 1 leads to 1. A single region is used again, and pick never gets
        // 0.
        region = (region + 1 + pick(count - 1 > 0 ? count - 1 : 1)) % count;
    }
}

void ProgramGenerator::emitExtra(Words& out) {
    using Emitter = void (ProgramGenerator::*)(Words&);
    const std::pair<bool, Emitter> kinds[] = {
        {shape_.calls, &ProgramGenerator::emitCall},
        {shape_.calls, &ProgramGenerator::emitComputedJump},
        {shape_.constantBranches, &ProgramGenerator::emitConstantBranch},
        {shape_.splitPairs, &ProgramGenerator::emitSplitPair},
        {shape_.exits, &ProgramGenerator::emitExit},
        {shape_.systemControl, &ProgramGenerator::emitSystemControl},
        {shape_.nestedBranches, &ProgramGenerator::emitNestedBranch},
        {shape_.selfModifying, &ProgramGenerator::emitPatchedCalls},
        {!shape_.regions.empty(), &ProgramGenerator::emitRegionCalls},
        {shape_.callLoops, &ProgramGenerator::emitCallLoop},
    };
    std::uint32_t enabled = 0;
    for (const auto& kind : kinds) enabled += kind.first;
    // generate() calls this only when a flag is set; a flag added to its extras test needs a row
    // here too, or enabled could be 0.
    std::uint32_t chosen = pick(enabled);
    // chosen counts down over enabled rows alone: with constantBranches and exits set and chosen
    // 1, the first is passed over and emitExit runs.
    for (const auto& kind : kinds)
        if (kind.first && chosen-- == 0) return (this->*kind.second)(out);
}

// A counted loop whose every round calls from the same sites: one subroutine; two in turn; one
// whose JAL the round then rewrites to call another; a callee that rewrites the word its call
// returns to; or a call and then a store into its own block, two words ahead. System control and
// a memset call may follow.
void ProgramGenerator::emitCallLoop(Words& out) {
    // 0 is one callee, 1 two in turn, 2 the rewritten JAL, 3 the callee that writes to its return
    // point, 4 the store into the block itself.
    const std::uint32_t kind = pick(5);
    const std::uint32_t first = kind == 3 ? 0 : subroutine(31, false);
    std::uint32_t second = 0;
    if (kind == 3) {
        // kPatchBase holds the return point: the callee writes an instruction there.
        second = code_ + 4 * (kSubroutineOffset + static_cast<std::uint32_t>(subroutines_.size()));
        const std::uint32_t blocked = blocked_;
        blocked_ = 0;
        const std::uint32_t value = nonZeroDestination();
        emitConstant(subroutines_, value, aluSingle());
        emit(subroutines_, encodeImmediate(OP_SW, kPatchBase, value, 0));
        emit(subroutines_, encodeSpecial(FN_JR, 31, 0, 0));
        emit(subroutines_, single());
        blocked_ = blocked;
    } else if (kind != 0) {
        second = subroutine(31, false);
    }
    emit(out, encodeImmediate(OP_ADDIU, 0, kCounter, 2 + pick(3)));
    const auto head = static_cast<std::uint32_t>(out.size());
    const std::size_t patchBase = out.size();
    if (kind >= 3) emitConstant(out, kPatchBase, 0);
    const std::uint32_t site = address(out);
    emit(out, jumpWord(OP_JAL, kind == 3 ? second : first));
    emit(out, single());
    // A JAL at site returns to site + 8, past its delay slot; the callee's store hits the word
    // emitted next.
    if (kind == 3) patchConstant(out, patchBase, site + 8);
    emit(out, aluSingle());
    if (kind == 1) {
        emit(out, jumpWord(OP_JAL, second));
        emit(out, single());
    } else if (kind == 2 || kind == 4) {
        const std::uint32_t value = nonZeroDestination();
        emitConstant(out, value, kind == 2 ? jumpWord(OP_JAL, second) : aluSingle());
        // Once the store below has run, site holds a JAL to second: the first round calls first
        // and the later ones second.
        if (kind == 2) emitConstant(out, kPatchBase, site);
        // The constant leaves nothing pending, so the SW goes to address(out) itself and its
        // target is the word after the slot-sized single() that follows.
        if (kind == 4) patchConstant(out, patchBase, address(out) + 8);
        emit(out, encodeImmediate(OP_SW, kPatchBase, value, 0));
        emit(out, single());
        emit(out, aluSingle());
    }
    // Host calls from code that later rounds enter without asking.
    if (shape_.systemControl && pick(3) == 0) emitSystemControl(out);
    if (pick(3) == 0) emitMemsetCall(out);
    emit(out, encodeImmediate(OP_ADDIU, kCounter, kCounter, 0xFFFF));
    // A backward offset, counted from the delay slot: with head 10 and the branch at 16 it is 10 -
    // 16 - 1 = -7, and 16 + 1 - 7 = 10. kCounter must stay out of the set destination() draws
    // from, or the body could change the count.
    emit(out, encodeImmediate(OP_BNE, kCounter, 0, head - static_cast<std::uint32_t>(out.size()) - 1));
    emit(out, single());
}

std::vector<std::uint32_t> ProgramGenerator::generate(const ProgramShape& shape, std::uint32_t code, std::uint32_t data) {
    // State left from an earlier program is replaced first, so one generator can make several; the
    // random sequence runs on.
    shape_ = shape;
    code_ = code;
    data_ = data;
    blocked_ = 0;
    subroutines_.clear();
    const bool extras = shape.calls || shape.constantBranches || shape.splitPairs || shape.exits ||
                        shape.systemControl || shape.nestedBranches || shape.selfModifying ||
                        !shape.regions.empty() || shape.callLoops;
    std::vector<std::uint32_t> out;
    auto conditionalBranch = [&](std::uint32_t offset) {
        // One in three uses REGIMM, whose rt field selects the condition; two of those four also
        // link into register 31, which the calls set again themselves.
        if (pick(3) == 0) return encodeImmediate(OP_REGIMM, source(), kRegimmRts[pick(4)], offset);
        std::uint32_t op = kBranchOps[pick(4)];
        return encodeImmediate(op, source(), op == OP_BEQ || op == OP_BNE ? source() : 0, offset);
    };
    // length is a lower bound: the last sequence is finished even when it runs past it.
    while (out.size() < static_cast<std::size_t>(shape.length)) {
        if (extras && pick(3) == 0) {
            emitExtra(out);
            continue;
        }
        // A kind whose flag is off falls to the next test: with branches off and loops on, kinds 0
        // to 2 all make loops, 3 of 12 instead of 1.
        std::uint32_t kind = pick(12);
        if (shape.branches && kind < 2) {
            // Forward over a few instructions.
            emit(out, kind == 0 ? conditionalBranch(0) : encodeImmediate(OP_J, 0, 0, 0));
            std::size_t at = out.size() - 1;
            emit(out, single());
            emitFiller(out, 1 + pick(4));
            std::uint32_t target = static_cast<std::uint32_t>(out.size());
            if (kind == 0)
                out[at] = withImm(out[at], target - static_cast<std::uint32_t>(at) - 1);
            else
                out[at] = jumpWord(OP_J, code + 4 * target);
        } else if (shape.loops && kind < 3) {
            emit(out, encodeImmediate(OP_ADDIU, 0, kCounter, 1 + pick(3)));
            std::uint32_t head = static_cast<std::uint32_t>(out.size());
            emitFiller(out, 1 + pick(5));
            emit(out, encodeImmediate(OP_ADDIU, kCounter, kCounter, 0xFFFF));
            emit(out, encodeImmediate(OP_BNE, kCounter, 0, head - static_cast<std::uint32_t>(out.size()) - 1));
            emit(out, single());
        } else if (shape.exitBranches && kind < 4) {
            // This offset is not patched: a taken branch goes 0x100 words, or 0x400 bytes, past
            // its delay slot.
            emit(out, conditionalBranch(0x100));
            emit(out, single());
        } else {
            emitStraight(out, true);
        }
    }
    emit(out, shape.endMarker);
    // Taken from the end because emit may have put a NOP before the marker; end_ is the marker's
    // own address.
    end_ = address(out) - 4;
    if (!subroutines_.empty()) {
        // The callees' addresses are already encoded in the calls, so the body cannot push them
        // further out and has to fit in front.
        if (out.size() > kSubroutineOffset) std::abort();  // the main body ran into the subroutines
        // Zero words, which are NOPs, fill the gap, so the first callee lands at word
        // kSubroutineOffset as subroutine() assumed.
        out.resize(kSubroutineOffset, 0);
        out.insert(out.end(), subroutines_.begin(), subroutines_.end());
    }
    return out;
}

}  // namespace psx::testing
