// Passes about control flow: branches that must be interpreted, jumps made relative, branches
// kept inside the block, delay slots moved in front of their branch, and idle loops.

#include "recompiler/optimizer/passes.hpp"

namespace psx::rec {

namespace {

// A COP0 coprocessor operation such as RFE.
bool isCop0Operation(std::uint32_t word) { return (word & 0xFFE00000) == 0x42000000; }

bool isLoadWithDeferral(const opcode_record& record) {
    return loads_with_delay(record.word) && (record.flags & OPF_DEFERRED_LOAD);
}

// Registers a branch compares; a delay slot that writes one of them cannot move in front.
RegisterMask branchOperands(std::uint32_t w) {
    RegisterMask operands = 0;
    std::uint32_t op = opOf(w);
    if (rsOf(w) != 0 && (op == OP_SPECIAL || op == OP_REGIMM || (op >= OP_BEQ && op <= OP_BGTZ))) operands |= regBit(rsOf(w));
    if (rtOf(w) != 0 && (op == OP_BEQ || op == OP_BNE)) operands |= regBit(rtOf(w));
    return operands;
}

RegisterMask linkRegister(std::uint32_t w) {
    if (opOf(w) == OP_JAL) return regBit(31);
    if (opOf(w) == OP_REGIMM && (rtOf(w) == RT_BLTZAL || rtOf(w) == RT_BGEZAL)) return regBit(31);
    if (isSpecial(w, FN_JALR) && rdOf(w) != 0) return regBit(rdOf(w));
    return 0;
}

bool canHoist(std::uint32_t branch, std::uint32_t slot) {
    if (isSyscall(slot) || isBreak(slot)) return false;
    if (opOf(branch) == OP_J) return true;
    if (registers_written(slot) & branchOperands(branch)) return false;
    return !((registers_read(slot) | registers_written(slot)) & linkRegister(branch));
}

bool endsWaitLoop(const opcode_record& record) {
    std::uint32_t w = record.word;
    if (isSyscall(w) || isJump(w) || (isConditionalBranch(w) && always_jumps(w)) || isStore(w)) return true;
    if (opOf(w) == META_SWU || isCopInstruction(w)) return true;
    std::uint32_t mode = accessClass(record.flags);
    return isLoad(w) && (mode == kAccessUnclassified || mode == kAccessHardware);
}

}  // namespace

std::int64_t branchTargetIndex(const Block& block, std::uint32_t index) {
    const opcode_record& branch = block.opcodes[index];
    bool hoisted = branch.flags & OPF_SLOT_HOISTED;
    return std::int64_t{index} + 1 + simmOf(branch.word) - (hoisted ? 1 : 0);
}

void deriveJoinPoints(Block& block) {
    opcode_record* r = block.opcodes;
    const std::uint32_t n = block.opcodeCount;
    for (std::uint32_t k = 0; k < n; ++k) r[k].flags &= ~OPF_JOIN_POINT;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (!takes_delay_slot(r[k].word)) continue;
        if (isConditionalBranch(r[k].word) && (r[k].flags & OPF_IN_BLOCK_BRANCH)) {
            std::int64_t t = branchTargetIndex(block, k);
            if (t >= 0 && t < n) r[t].flags |= OPF_JOIN_POINT;
        }
        if (interprets_branch(r[k]) && k + 2 < n) r[k + 2].flags |= OPF_JOIN_POINT;
    }
}

void removeBranch(Block& block, std::uint32_t index) {
    opcode_record& branch = block.opcodes[index];
    bool hoisted = branch.flags & OPF_SLOT_HOISTED;
    // A local branch marked its target as a join point, an interpreted one the record after its
    // delay slot; without the branch neither joins anything.
    bool joins = (isConditionalBranch(branch.word) && (branch.flags & OPF_IN_BLOCK_BRANCH)) ||
                 interprets_branch(branch);
    branch.word = 0;
    // Other branches may still join here.
    branch.flags &= OPF_JOIN_POINT;
    if (!hoisted && index + 1 < block.opcodeCount) {
        opcode_record& next = block.opcodes[index + 1];
        std::uint32_t op = opOf(next.word);
        // No longer a delay slot: its value goes to its register at once (coprocessor reads too),
        // unless the instruction after it lies outside the block.
        const bool deferrable = isLoad(next.word) || op == OP_LWC2 || isCopMove(next.word, COP_MF) ||
                                isCopMove(next.word, COP_CF);
        if (deferrable && (next.flags & OPF_DEFERRED_LOAD) && index + 2 < block.opcodeCount)
            next.flags &= ~OPF_DEFERRED_LOAD;
    }
    if (joins) deriveJoinPoints(block);
}

int markImpossibleBranches(const RecompilerState&, Block& block) {
    opcode_record* r = block.opcodes;
    const std::uint32_t n = block.opcodeCount;
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        if (!takes_delay_slot(r[i].word)) continue;
        if (!takes_delay_slot(r[i + 1].word) && !isCop0Operation(r[i + 1].word)) continue;
        if (r[i].word == r[i + 1].word) {
            r[i + 1].word = 0;
            continue;
        }
        r[i].flags |= OPF_INTERPRET_BRANCH;
        if (i + 2 < n) r[i + 2].flags |= OPF_JOIN_POINT;
    }
    // A block cut short by the end of its map may be a branch alone, whose delay slot lies beyond
    // it: the interpreter reports that, and keeps the opcode list it needs for it.
    if (n == 1 && takes_delay_slot(r[0].word)) r[0].flags |= OPF_INTERPRET_BRANCH;
    return 0;
}

int rewriteJumps(const RecompilerState&, Block& block) {
    opcode_record* r = block.opcodes;
    for (std::uint32_t i = 0; i < block.opcodeCount; ++i) {
        if (opOf(r[i].word) != OP_J) continue;
        if (i > 0 && takes_delay_slot(r[i - 1].word) && !(r[i - 1].flags & OPF_SLOT_HOISTED)) continue;
        std::int64_t target = (block.pc & 0xF0000000) + std::int64_t{targetOf(r[i].word)} * 4;
        std::int64_t slot = std::int64_t{block.pc} + 4 * (std::int64_t{i} + 1);
        std::int64_t offset = (target - slot) / 4;
        if (offset >= -32768 && offset <= 32767) r[i].word = encodeAlwaysTaken(static_cast<std::uint32_t>(offset));
    }
    return 0;
}

int findLocalBranches(const RecompilerState&, Block& block) {
    opcode_record* r = block.opcodes;
    const std::uint32_t n = block.opcodeCount;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!isConditionalBranch(r[i].word) || (r[i].flags & OPF_INTERPRET_BRANCH)) continue;
        std::int64_t t = branchTargetIndex(block, i);
        if (t < 0 || t >= n) continue;
        bool hoisted = r[i].flags & OPF_SLOT_HOISTED;
        std::int64_t slot = hoisted ? std::int64_t{i} - 1 : std::int64_t{i} + 1;
        if (slot < 0 || slot >= n || isLoadWithDeferral(r[slot])) continue;
        if (interprets_branch(r[t]) || (t > 0 && takes_delay_slot(r[t - 1].word))) continue;
        // The record at the target index must be the instruction at the target address, or the
        // reader a load-delay swap moved in front of it, which runs before the load lands either
        // way; a load in the slot would land between the two.
        const std::uint32_t targetPc = block.pc + 4 * static_cast<std::uint32_t>(t);
        const bool swapped = t + 1 < n && r[t].pc == targetPc + 4 && r[t + 1].pc == targetPc &&
                             loads_with_delay(r[t + 1].word) && !loads_with_delay(r[slot].word);
        if (r[t].pc != targetPc && !swapped) continue;
        r[i].flags |= OPF_IN_BLOCK_BRANCH;
    }
    deriveJoinPoints(block);
    return 0;
}

int hoistDelaySlots(const RecompilerState&, Block& block) {
    opcode_record* r = block.opcodes;
    const std::uint32_t n = block.opcodeCount;
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        opcode_record& branch = r[i];
        if (!takes_delay_slot(branch.word) || branch.word == 0) continue;
        if ((branch.flags & (OPF_SLOT_HOISTED | OPF_INTERPRET_BRANCH)) || sits_in_delay_slot(r, i)) continue;
        const opcode_record& slot = r[i + 1];
        if (slot.word == 0 || (slot.flags & OPF_JOIN_POINT) || isLoadWithDeferral(slot)) continue;
        if (!canHoist(branch.word, slot.word)) continue;
        std::uint32_t join = branch.flags & OPF_JOIN_POINT;
        opcode_record movedBranch = branch, movedSlot = slot;
        movedBranch.flags = (movedBranch.flags & ~OPF_JOIN_POINT) | OPF_SLOT_HOISTED;
        movedSlot.flags |= OPF_SLOT_HOISTED | join;
        r[i] = movedSlot;
        r[i + 1] = movedBranch;
        ++i;
    }
    return 0;
}

void mark_wait_loops(Block& block) {
    opcode_record* r = block.opcodes;
    const std::uint32_t n = block.opcodeCount;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!isConditionalBranch(r[i].word) || !(r[i].flags & OPF_IN_BLOCK_BRANCH)) continue;
        std::int64_t t = branchTargetIndex(block, i);
        std::uint32_t last = (r[i].flags & OPF_SLOT_HOISTED) ? i : i + 1;
        if (t < 0 || t >= i || last >= n) continue;
        bool waits = true;
        // r0 never carries a value from one iteration to the next.
        RegisterMask written = 0, readFirst = 0;
        for (std::uint32_t k = static_cast<std::uint32_t>(t); k <= last && waits; ++k) {
            if ((k > t && (r[k].flags & OPF_JOIN_POINT)) || endsWaitLoop(r[k])) waits = false;
            readFirst |= registers_read(r[k].word) & ~written & ~regBit(0);
            written |= registers_written(r[k].word) & ~regBit(0);
        }
        if (waits && !(readFirst & written)) r[i].flags |= OPF_WAIT_LOOP;
    }
}

}  // namespace psx::rec
