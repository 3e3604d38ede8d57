/*
 * Answers questions about guest instruction words, and the meta words the passes write, by
 * decoding their bit fields. The masks from registers_read and registers_written are the base: the
 * tests for words without effect and for load delays build on them, and classify_load_follower
 * combines those tests to decide how a load and the word after it can be arranged. Two predicates
 * take opcode records instead, because their answer also depends on flags. Nothing here keeps
 * state, so the calls need no order.
 */
#include "recompiler/opcode.hpp"

namespace psx::rec {

bool takes_delay_slot(std::uint32_t w) {
    std::uint32_t op = opOf(w);
    if (op == OP_SPECIAL) return functOf(w) == FN_JR || functOf(w) == FN_JALR;
    // Ops 0x01 to 0x07 are contiguous: REGIMM, J, JAL and the four compare branches.
    return op >= OP_REGIMM && op <= OP_BGTZ;
}

bool always_jumps(std::uint32_t w) {
    switch (opOf(w)) {
    case OP_SPECIAL: return functOf(w) == FN_JR || functOf(w) == FN_JALR;
    case OP_J:
    case OP_JAL: return true;
    case OP_BEQ:
    // BLEZ carries 0 in its rt field, so equal fields mean it tests r0, and 0 <= 0 holds.
    case OP_BLEZ: return rsOf(w) == rtOf(w);
    case OP_REGIMM: return (rtOf(w) == RT_BGEZ || rtOf(w) == RT_BGEZAL) && rsOf(w) == 0;
    default: return false;
    }
}

bool ends_block_like_syscall(std::uint32_t w) {
    if (isSyscall(w)) return true;
    if (opOf(w) != OP_COP0 || (rsOf(w) != COP_MT && rsOf(w) != COP_CT)) return false;
    // COP0 registers 12 and 13 are the status and cause registers; writing either can make an
    // interrupt due.
    return rdOf(w) == 12 || rdOf(w) == 13;
}

bool sits_in_delay_slot(const opcode_record* list, std::uint32_t index) {
    if (index == 0) return false;
    const opcode_record& previous = list[index - 1];
    // Once a branch is flagged OPF_SLOT_HOISTED, the word after it no longer counts as its slot.
    return takes_delay_slot(previous.word) && !(previous.flags & OPF_SLOT_HOISTED);
}

bool loads_with_delay(std::uint32_t w) {
    // A memory load into r0 has no value to deliver late, while coprocessor reads count even with
    // r0 as target.
    if (isLoad(w)) return rtOf(w) != 0;
    return isCopMove(w, COP_MF) || isCopMove(w, COP_CF);
}

bool accesses_memory(std::uint32_t w) {
    std::uint32_t op = opOf(w);
    // META_SWU has to be named because isStore leaves it out, whereas isLoad already covers
    // META_LWU.
    return isLoad(w) || isStore(w) || op == OP_LWC2 || op == OP_SWC2 || op == META_SWU;
}

bool interprets_branch(const opcode_record& record) {
    // The flag shares bit 3 with OPF_DEFERRED_LOAD and OPF_SKIP_LO, so the bit alone would also
    // match loads and MULT/DIV.
    return (record.flags & OPF_INTERPRET_BRANCH) && takes_delay_slot(record.word);
}

// The LO and HI destinations of the MULT/DIV family: rd and sa, where 0 names LO and HI.
static RegisterMask multDivTargets(std::uint32_t w) {
    RegisterMask lo = rdOf(w) ? regBit(rdOf(w)) : regBit(32);
    RegisterMask hi = saOf(w) ? regBit(saOf(w)) : regBit(33);
    return lo | hi;
}

RegisterMask registers_read(std::uint32_t w) {
    RegisterMask rs = regBit(rsOf(w)), rt = regBit(rtOf(w));
    switch (opOf(w)) {
    case OP_SPECIAL:
        switch (functOf(w)) {
        case FN_SLL:
        case FN_SRL:
        case FN_SRA: return rt;
        case FN_JR:
        case FN_JALR:
        case FN_MTHI:
        case FN_MTLO: return rs;
        case FN_SYSCALL:
        case FN_BREAK: return 0;
        case FN_MFHI: return regBit(33);
        case FN_MFLO: return regBit(32);
        default: return rs | rt;
        }
    // Comparing a register with itself gives the same outcome for every value, so it counts as
    // reading nothing.
    case OP_BEQ: return rsOf(w) == rtOf(w) ? 0 : rs | rt;
    case OP_BNE:
    case OP_LWL:
    case OP_LWR:
    case OP_SB:
    case OP_SH:
    case OP_SWL:
    case OP_SW:
    case OP_SWR:
    case META_LWU:
    case META_SWU: return rs | rt;
    case OP_COP0:
    case OP_COP2: return isCopMove(w, COP_MT) || isCopMove(w, COP_CT) ? rt : 0;
    case OP_J:
    case OP_JAL:
    case OP_LUI:
    case 0x3B: return 0;
    default: return rs;
    }
}

// Bit 0 is set when the target is r0; does_nothing relies on this to find discarded results.
RegisterMask registers_written(std::uint32_t w) {
    // The console stops at an undefined word with its registers untouched.
    if (is_undefined_opcode(w)) return 0;
    std::uint32_t op = opOf(w);
    switch (op) {
    case OP_SPECIAL:
        switch (functOf(w)) {
        case FN_JR:
        case FN_SYSCALL:
        case FN_BREAK: return 0;
        case FN_MTHI: return regBit(33);
        case FN_MTLO: return regBit(32);
        case FN_MULT:
        case FN_MULTU:
        case FN_DIV:
        case FN_DIVU: return multDivTargets(w);
        default: return regBit(rdOf(w));
        }
    case META_MULT2:
    case META_MULTU2: return multDivTargets(w);
    // The linking forms report r31 whether or not the branch is taken.
    case OP_REGIMM: return rtOf(w) == RT_BLTZAL || rtOf(w) == RT_BGEZAL ? regBit(31) : 0;
    case OP_JAL: return regBit(31);
    case OP_COP0:
    case OP_COP2: return isCopMove(w, COP_MF) || isCopMove(w, COP_CF) ? regBit(rtOf(w)) : 0;
    case OP_META: return regBit(rdOf(w));
    default:
        if ((op >= OP_ADDI && op <= OP_LUI) || isLoad(w)) return regBit(rtOf(w));
        return 0;
    }
}

bool does_nothing(std::uint32_t w) {
    // Writing r0 discards the result, but a load still reaches memory and MFC0 is kept as the
    // guest wrote it. Jumps that link into r0 (JALR $zero) still jump.
    if ((registers_written(w) & regBit(0)) && !takes_delay_slot(w))
        return !isLoad(w) && !(opOf(w) == OP_COP0 && rsOf(w) == COP_MF);
    std::uint32_t op = opOf(w), rs = rsOf(w), rt = rtOf(w), rd = rdOf(w);
    if (op >= 0x0E) return false;
    switch (op) {
    case OP_SPECIAL:
        switch (functOf(w)) {
        case FN_SLL:
        case FN_SRL:
        case FN_SRA: return rd == rt && saOf(w) == 0;
        case FN_ADD:
        case FN_ADDU: return (rd == rt && rs == 0) || (rt == 0 && rd == rs);
        case FN_SUB:
        case FN_SUBU: return rt == 0 && rd == rs;
        case FN_AND: return rd == rs && rs == rt;
        case FN_OR: return (rd == rt && (rs == 0 || rs == rd)) || (rt == 0 && rd == rs);
        case FN_MFHI:
        case FN_MFLO: return rd == 0;
        default: return false;
        }
    // An offset of 1 leads to pc + 4 + 4 = pc + 8, the word after the delay slot, which is also
    // where an untaken branch goes on.
    case OP_BNE: return immOf(w) == 1 || rs == rt;
    case OP_BGTZ: return immOf(w) == 1 || rs == 0;
    case OP_ADDI:
    case OP_ADDIU:
    case OP_ORI: return rs == rt && immOf(w) == 0;
    default: return false;
    }
}

bool merges_with_pending_load(std::uint32_t w, std::uint32_t loaded) {
    return (opOf(w) == OP_LWL || opOf(w) == OP_LWR) && rtOf(w) == loaded && loaded != 0;
}

bool reads_before_load_lands(std::uint32_t w, std::uint32_t loaded) {
    // registers_read lists rt for LWL and LWR, but here rt comes from the load in flight, so only
    // the base counts: after a load of r5, LWL r5, 3(r4) gives false and LWL r5, 3(r5) gives true.
    if (merges_with_pending_load(w, loaded)) return rsOf(w) == loaded;
    return (registers_read(w) & regBit(loaded)) != 0;
}

bool handsRegistersOver(std::uint32_t w) { return ends_block_like_syscall(w) || isBreak(w) || is_undefined_opcode(w); }

// After LW r5, 0(r4), ADDU r6, r5, r7 gives RunsFirst, ADDIU r5, r5, 1 gives Overwrites, and ADDU
// r4, r5, r7 gives NeedsOldValue, since running it first would change the address the load uses.
LoadFollower classify_load_follower(std::uint32_t load, std::uint32_t next, std::optional<std::uint32_t> after) {
    if (!loads_with_delay(load)) return LoadFollower::Independent;
    const std::uint32_t rt = rtOf(load);
    if (!reads_before_load_lands(next, rt)) return LoadFollower::Independent;
    if (!isLoad(load) || takes_delay_slot(next) || merges_with_pending_load(next, rt)) return LoadFollower::NeedsOldValue;
    // A load in front would leave its own delay to the wrong instruction. A load to the same
    // register overwrites the value only once its own has landed: the instruction after it still
    // sees this load's value.
    const bool ownDelay = loads_with_delay(next) && (!after || reads_before_load_lands(*after, rtOf(next)));
    if ((registers_written(next) & regBit(rt)) && !ownDelay) return LoadFollower::Overwrites;
    // Stores stay after the load, so that memory sees the accesses in program order, and so does
    // a stop at the next word.
    const bool staysAfter = (registers_written(next) & regBit(rsOf(load))) || isStore(next) || opOf(next) == META_SWU ||
                            opOf(next) == OP_SWC2 || ownDelay || handsRegistersOver(next);
    return staysAfter ? LoadFollower::NeedsOldValue : LoadFollower::RunsFirst;
}

bool is_undefined_opcode(std::uint32_t w) {
    switch (opOf(w)) {
    case OP_SPECIAL: {
        std::uint32_t f = functOf(w);
        if (f == 0x01 || f == 0x05 || f == 0x0A || f == 0x0B || f == 0x0E || f == 0x0F) return true;
        return (f >= 0x14 && f <= 0x17) || (f >= 0x1C && f <= 0x1F) || f == 0x28 || f == 0x29 || f >= 0x2C;
    }
    case OP_REGIMM: {
        std::uint32_t rt = rtOf(w);
        return rt != RT_BLTZ && rt != RT_BGEZ && rt != RT_BLTZAL && rt != RT_BGEZAL;
    }
    case OP_META: return functOf(w) > META_NOT;
    default: {
        std::uint32_t op = opOf(w);
        // SPECIAL and REGIMM were settled above, so this accepts J to COP0, COP2 and the meta ops
        // 0x19 to 0x1C; any other op is defined only if it accesses memory.
        if (op <= OP_COP0 || op == OP_COP2 || (op >= META_MULT2 && op <= META_SWU)) return false;
        return !accesses_memory(w);
    }
    }
}

// Does not decide whether the branch is taken, and uses rsValue only for JR and JALR. A
// conditional offset counts words from the delay slot, so -1 gives pc + 4 - 4, the branch itself.
std::uint32_t branch_target(std::uint32_t w, std::uint32_t pc, std::uint32_t rsValue) {
    if (opOf(w) == OP_J || opOf(w) == OP_JAL) return (pc & 0xF0000000) | (targetOf(w) << 2);
    if (opOf(w) == OP_SPECIAL) return rsValue;
    return pc + 4 + static_cast<std::uint32_t>(simmOf(w) * 4);
}

}  // namespace psx::rec
