#include "recompiler/interpreter/interpreter.hpp"

#include <bit>

#include "recompiler/coprocessors.hpp"
#include "recompiler/guest_memory.hpp"
#include "recompiler/interpreter/context.hpp"
#include "recompiler/messages.hpp"
#include "recompiler/pc_hooks.hpp"
#include "recompiler/recompiler.hpp"
#include "recompiler/run_control.hpp"

namespace psx::rec {

namespace {

using u32 = std::uint32_t;
using s32 = std::int32_t;
using Context = InterpreterContext;

bool leave(Context& ctx, u32 pc) {
    ctx.exitPc = pc;
    return true;
}

// Code is read for the delay-slot rules as the block builder reads it; a word in no map's
// memory reads as a NOP, and the dispatcher then faults when it gets there.
u32 guestWord(const RecompilerState& state, u32 address) {
    u32 word = 0;
    readGuestWord(state, address, word);
    return word;
}

bool branchConditionTaken(u32 word, const GuestRegisters& r) {
    auto rs = static_cast<s32>(r.gpr[rsOf(word)]);
    switch (opOf(word)) {
    case OP_SPECIAL: return functOf(word) == FN_JR || functOf(word) == FN_JALR;
    case OP_J:
    case OP_JAL: return true;
    case OP_BEQ: return r.gpr[rsOf(word)] == r.gpr[rtOf(word)];
    case OP_BNE: return r.gpr[rsOf(word)] != r.gpr[rtOf(word)];
    case OP_BLEZ: return rs <= 0;
    case OP_BGTZ: return rs > 0;
    case OP_REGIMM:
        switch (rtOf(word)) {
        case RT_BLTZ:
        case RT_BLTZAL: return rs < 0;
        case RT_BGEZ:
        case RT_BGEZAL: return rs >= 0;
        default: return false;
        }
    default: return false;
    }
}

// Runs one word that is not part of the list: an instruction at a branch target that must run
// before the delay slot, or the one after a branch found there.
void runStandalone(Context& ctx, u32 word, u32 pc) {
    opcode_record record{word, 0, pc};
    Context standalone{ctx.state, nullptr, &record, &record + 1, 0, true, true, 0};
    countInterpretedOpcode(ctx.state);
    executeRecord(standalone);
}

// LWL or LWR right after a load to its rt: it merges with the value that load delivered, while
// its address comes from the base as it was before the load.
void mergeWithDeliveredLoad(Context& ctx, u32 word, u32 base) {
    GuestRegisters& r = ctx.state.registers;
    setRegister(r, rtOf(word), genericLoadStore(ctx.state, word, base, r.gpr[rtOf(word)], nullptr, nullptr));
}

// Runs the delay slot of the current record; answers the pc the slot instruction left at, or 0.
u32 runDelaySlot(Context& ctx) {
    Context slot{ctx.state, ctx.block, ctx.op + 1, ctx.end, ctx.cycles, true, true, static_cast<std::uint16_t>(ctx.offset + 1)};
    countInterpretedOpcode(ctx.state);
    return executeRecord(slot) ? slot.exitPc : 0;
}

bool hasDelaySlotRecord(const Context& ctx) { return ctx.op + 1 < ctx.end; }

// A branch whose delay slot lies beyond the block's memory cannot run.
bool missingDelaySlot(Context& ctx) {
    printError("Branch at PC 0x%08x has no delay slot in memory\n", ctx.op->pc);
    raiseExitFlags(ctx.state, EXIT_SEGFAULT);
    return leave(ctx, ctx.op->pc);
}

// Brings currentCycle up to date before the host may see it, as compiled code does before it
// calls out; the cycles of the current instruction are added here instead of when it ends.
void syncCycles(Context& ctx) {
    const auto cpo = static_cast<s32>(ctx.state.cyclesPerOp);
    ctx.state.currentCycle += static_cast<u32>(cpo + ctx.cycles);
    ctx.cycles = -cpo;
}

// A load in the delay slot of a branch. The instruction after it on the path taken (the
// target's first, or the fall-through when the slot ends the list) still sees the old value: the
// loaded one waits in tempReg, and that instruction runs as the dispatcher's load-delay entry runs
// it after compiled code. Otherwise the value lands at once.
u32 loadInDelaySlot(Context& ctx, u32 target, bool taken) {
    RecompilerState& state = ctx.state;
    GuestRegisters& r = state.registers;
    const opcode_record& slot = ctx.op[1];
    const u32 rt = rtOf(slot.word);
    const u32 next = taken ? target : ctx.op->pc + 8;
    // Run from a block, a fall-through outside it is where emulateBlock hands the value on; run
    // for a load delay, the list ends after the slot.
    const bool waits = taken || ctx.loadDelay ? needsOldValueAt(state, next, rt)
                                              : ctx.op + 2 == ctx.end && (slot.flags & OPF_DEFERRED_LOAD);
    const u32 old = r.gpr[rt];
    const u32 slotPc = runDelaySlot(ctx);
    ctx.cycles += static_cast<s32>(state.cyclesPerOp);
    if (state.exitFlags & (EXIT_BREAK | EXIT_SYSCALL)) return slotPc;
    if (!waits) return next;
    state.tempReg = r.gpr[rt];
    setRegister(r, rt, old);
    if (!taken && !ctx.loadDelay) return next;
    syncCycles(ctx);
    if (const auto stopped = askBeforeLoadDelay(state, next, rt)) return *stopped;
    return handleLoadDelay(state, *ctx.block, next, rt);
}

// The delay slot of a branch or jump that is not hoisted, with the R3000A's load delay on the
// first instruction after it and a branch in the delay slot as this system defines it.
u32 delaySlotStep(Context& ctx, u32 target, bool taken) {
    RecompilerState& state = ctx.state;
    GuestRegisters& r = state.registers;
    const u32 cpo = state.cyclesPerOp;
    if (hasDelaySlotRecord(ctx) && isRfe(ctx.op[1].word)) {
        u32 epc = r.cp0[COP0_EPC];
        if (epc == target - 4 && opOf(guestWord(state, epc)) == OP_COP2) target = epc;
    }
    if (ctx.inDelaySlot) return target;
    const u32 slotWord = ctx.op[1].word;
    if (loads_with_delay(slotWord)) return loadInDelaySlot(ctx, target, taken);

    const bool nested = takes_delay_slot(slotWord);
    if (!nested || !taken) {
        const u32 slotPc = runDelaySlot(ctx);
        ctx.cycles += cpo;
        if (state.exitFlags & (EXIT_BREAK | EXIT_SYSCALL)) return slotPc;
        // Not taken, a branch in the slot is only evaluated: execution goes on after the slot, as
        // it does after an emulated branch in a block.
        return taken ? target : ctx.op->pc + 8;
    }

    // A taken branch whose delay slot is a branch: the first instruction at the target runs
    // first, then execution goes on at the slot's target evaluated from there.
    const u32 next = guestWord(state, target);
    const u32 continuation =
        branchConditionTaken(slotWord, r) ? branch_target(slotWord, target, r.gpr[rsOf(slotWord)]) : target + 4;
    const bool branchAtTarget = takes_delay_slot(next);
    bool branchAtTargetTaken = false;
    u32 oldRs = 0;
    if (branchAtTarget) {
        branchAtTargetTaken = branchConditionTaken(next, r);
        countInterpretedOpcode(state);
        ctx.cycles += cpo;
        oldRs = r.gpr[rsOf(next)];
        // The branch at the target links as it would anywhere else.
        if (RegisterMask link = registers_written(next) & 0xFFFFFFFFu)
            setRegister(r, static_cast<u32>(std::countr_zero(link)), target + 8);
    } else {
        runStandalone(ctx, next, target);
        ctx.cycles += cpo;
    }

    const u32 slotPc = runDelaySlot(ctx);
    ctx.cycles += cpo;
    if (state.exitFlags & (EXIT_BREAK | EXIT_SYSCALL)) return slotPc;
    if (!branchAtTarget) return continuation;
    if (!branchAtTargetTaken) return target + 4;
    runStandalone(ctx, guestWord(state, target + 4), target + 4);
    ctx.cycles += cpo;
    return branch_target(next, target, oldRs);
}

bool undefinedOpcode(Context& ctx) {
    raiseExitFlags(ctx.state, EXIT_BAD_OPCODE);
    return leave(ctx, ctx.op->pc);
}

bool jump(Context& ctx, u32 target) {
    if (ctx.op->flags & OPF_SLOT_HOISTED) return leave(ctx, target);
    if (!ctx.inDelaySlot && !hasDelaySlotRecord(ctx)) return missingDelaySlot(ctx);
    return leave(ctx, delaySlotStep(ctx, target, true));
}

// Where a taken branch goes: straight on inside the block for a forward local branch, else out.
bool takeBranch(Context& ctx, u32 pc) {
    if (!ctx.inDelaySlot && (ctx.op->flags & OPF_IN_BLOCK_BRANCH) && simmOf(ctx.op->word) >= 0) ctx.forwardJump = true;
    return leave(ctx, pc);
}

bool conditionalBranch(Context& ctx, bool taken) {
    RecompilerState& state = ctx.state;
    const opcode_record& branch = *ctx.op;
    const bool hoisted = branch.flags & OPF_SLOT_HOISTED;
    const s32 cpo = static_cast<s32>(state.cyclesPerOp);
    if (!ctx.inDelaySlot && !hoisted && !hasDelaySlotRecord(ctx)) return missingDelaySlot(ctx);
    if (!ctx.inDelaySlot) {
        // Both paths pay for the branch and its delay slot up front.
        s32 charge = hoisted ? cpo : 2 * cpo;
        ctx.cycles += charge;
        state.currentCycle += static_cast<u32>(ctx.cycles);
        ctx.cycles = -charge;
    }
    const u32 target = branch.pc + 4 + static_cast<u32>(simmOf(branch.word) * 4);
    if (hoisted) return taken ? takeBranch(ctx, target) : false;

    u32 pc = ctx.inDelaySlot ? target : delaySlotStep(ctx, target, taken);
    if (state.exitFlags & (EXIT_BREAK | EXIT_SYSCALL)) return leave(ctx, pc);
    if (taken) return takeBranch(ctx, pc);
    if (branch.flags & OPF_INTERPRET_BRANCH) return leave(ctx, branch.pc + 8);
    if (ctx.inDelaySlot) return false;
    // Skip the delay slot, which has run; the caller's next step moves past it.
    ++ctx.op;
    ++ctx.offset;
    return false;
}

bool regimm(Context& ctx, u32 word) {
    GuestRegisters& r = ctx.state.registers;
    switch (rtOf(word)) {
    case RT_BLTZ: return conditionalBranch(ctx, static_cast<s32>(r.gpr[rsOf(word)]) < 0);
    case RT_BGEZ: return conditionalBranch(ctx, static_cast<s32>(r.gpr[rsOf(word)]) >= 0);
    case RT_BLTZAL:
    case RT_BGEZAL: {
        // The link is written first: with rs = r31 the condition reads the new value.
        r.gpr[31] = ctx.op->pc + 8;
        bool negative = static_cast<s32>(r.gpr[rsOf(word)]) < 0;
        return conditionalBranch(ctx, rtOf(word) == RT_BLTZAL ? negative : !negative);
    }
    default: return undefinedOpcode(ctx);
    }
}

bool exception(Context& ctx, u32 flag) {
    raiseExitFlags(ctx.state, flag | (ctx.inDelaySlot ? EXIT_DELAY_SLOT : 0));
    return leave(ctx, ctx.op->pc);
}

bool special(Context& ctx, u32 word) {
    GuestRegisters& r = ctx.state.registers;
    switch (functOf(word)) {
    case FN_JR: return jump(ctx, r.gpr[rsOf(word)]);
    case FN_JALR: {
        u32 target = r.gpr[rsOf(word)];
        setRegister(r, rdOf(word), ctx.op->pc + 8);
        return jump(ctx, target);
    }
    case FN_SYSCALL: return exception(ctx, EXIT_SYSCALL);
    case FN_BREAK: return exception(ctx, EXIT_BREAK);
    default: return undefinedOpcode(ctx);
    }
}

// What a load or coprocessor read delivers: a deferred one that ends the block keeps its value in
// tempReg for the instruction after the block (emulateBlock hands it on).
void deliverLoaded(Context& ctx, u32 rt, u32 value) {
    if (!ctx.loadDelay && (ctx.op->flags & OPF_DEFERRED_LOAD) && loads_with_delay(ctx.op->word))
        ctx.state.tempReg = value;
    else
        setRegister(ctx.state.registers, rt, value);
}

bool cop0(Context& ctx, u32 word) {
    RecompilerState& state = ctx.state;
    switch (rsOf(word)) {
    case COP_MF:
    case COP_CF: deliverLoaded(ctx, rtOf(word), state.registers.cp0[rdOf(word)]); return false;
    case COP_MT:
    case COP_CT:
        cop0Write(state, rdOf(word), state.registers.gpr[rtOf(word)]);
        // A status or cause write ends the block: an interrupt may have become deliverable.
        if ((rdOf(word) == COP0_SR || rdOf(word) == COP0_CAUSE) && !(ctx.op->flags & OPF_SLOT_HOISTED))
            return leave(ctx, ctx.op->pc + 4);
        return false;
    case COP_RFE: returnFromException(state); return false;
    default: coprocessorOperation(&state, word); return false;
    }
}

bool cop2(Context& ctx, u32 word) {
    RecompilerState& state = ctx.state;
    if (functOf(word) == 0) {
        switch (rsOf(word)) {
        case COP_MF:
        case COP_CF: deliverLoaded(ctx, rtOf(word), copRegisterValue(state, word)); return false;
        case COP_MT:
        case COP_CT: copRegisterWrite(&state, word); return false;
        default: break;
        }
    }
    state.ops.cop2Op(&state, word);
    return false;
}

u32* classificationFlags(Context& ctx) { return ctx.loadDelay ? nullptr : &ctx.op->flags; }

bool load(Context& ctx, u32 word) {
    GuestRegisters& r = ctx.state.registers;
    u32 value = genericLoadStore(ctx.state, word, r.gpr[rsOf(word)], r.gpr[rtOf(word)], classificationFlags(ctx), ctx.block);
    if (opOf(word) != OP_LWC2) deliverLoaded(ctx, rtOf(word), value);
    return false;
}

bool store(Context& ctx, u32 word) {
    GuestRegisters& r = ctx.state.registers;
    genericLoadStore(ctx.state, word, r.gpr[rsOf(word)], r.gpr[rtOf(word)], classificationFlags(ctx), ctx.block);
    if (!(ctx.op->flags & OPF_SELF_STORE)) return false;
    // The store changed this block's own code: go on with what memory now holds.
    u32 next = ctx.op->pc + 4;
    recompilerInvalidate(&ctx.state, next, 4);
    return leave(ctx, next);
}

}  // namespace

bool executeRecord(Context& ctx) {
    const u32 word = ctx.op->word;
    GuestRegisters& r = ctx.state.registers;
    if (executeArithmetic(r, word, ctx.op->flags)) return false;
    switch (opOf(word)) {
    case OP_SPECIAL: return special(ctx, word);
    case OP_REGIMM: return regimm(ctx, word);
    case OP_J: return jump(ctx, branch_target(word, ctx.op->pc, 0));
    case OP_JAL:
        r.gpr[31] = ctx.op->pc + 8;
        return jump(ctx, branch_target(word, ctx.op->pc, 0));
    case OP_BEQ: return conditionalBranch(ctx, r.gpr[rsOf(word)] == r.gpr[rtOf(word)]);
    case OP_BNE: return conditionalBranch(ctx, r.gpr[rsOf(word)] != r.gpr[rtOf(word)]);
    case OP_BLEZ: return conditionalBranch(ctx, static_cast<s32>(r.gpr[rsOf(word)]) <= 0);
    case OP_BGTZ: return conditionalBranch(ctx, static_cast<s32>(r.gpr[rsOf(word)]) > 0);
    case OP_COP0: return cop0(ctx, word);
    case OP_COP2: return cop2(ctx, word);
    case META_LWU:
    case OP_LB: case OP_LH: case OP_LWL: case OP_LW: case OP_LBU: case OP_LHU: case OP_LWR:
    case OP_LWC2: return load(ctx, word);
    case META_SWU:
    case OP_SB: case OP_SH: case OP_SWL: case OP_SW: case OP_SWR:
    case OP_SWC2: return store(ctx, word);
    default: return undefinedOpcode(ctx);
    }
}

std::uint32_t emulateBlock(RecompilerState& state, Block& block, std::uint32_t pc) {
    const u32 cpo = state.cyclesPerOp;
    for (;;) {
        u32 index = (translateAddress(pc) - translateAddress(block.pc)) / 4;
        if (index >= block.opcodeCount || !block.opcodes) {
            printError("PC 0x%08x is outside block at PC 0x%08x\n", pc, block.pc);
            raiseExitFlags(state, EXIT_SEGFAULT);
            return 0;
        }
        opcode_record* end = block.opcodes + block.opcodeCount;
        Context ctx{state, &block, block.opcodes + index, end, 0, false, false, static_cast<std::uint16_t>(index)};
        countInterpretedOpcode(state);
        while (!executeRecord(ctx)) {
            if (ctx.op + 1 >= end) {
                // Ran off a block that was cut short: go on after its last word, where the
                // instruction after a deferred load runs as the load-delay entry runs it.
                ctx.exitPc = block.pc + 4u * block.opcodeCount;
                const opcode_record& last = end[-1];
                if ((last.flags & OPF_DEFERRED_LOAD) && loads_with_delay(last.word)) {
                    syncCycles(ctx);
                    ctx.exitPc = resumeWithLoadInTempReg(state, block, ctx.exitPc, rtOf(last.word));
                }
                break;
            }
            ctx.cycles += static_cast<s32>(cpo);
            ++ctx.op;
            ++ctx.offset;
            if (ctx.op->flags & OPF_JOIN_POINT) {
                state.currentCycle += static_cast<u32>(ctx.cycles);
                ctx.cycles = 0;
            }
            countInterpretedOpcode(state);
        }
        state.currentCycle += cpo + static_cast<u32>(ctx.cycles);
        if (!ctx.forwardJump) return ctx.exitPc;
        pc = ctx.exitPc;  // a forward local branch runs on from its target
    }
}

bool needsOldValueAt(const RecompilerState& state, std::uint32_t pc, std::uint32_t reg) {
    // A word in no memory is not read: fetching it fails as it would without the delay.
    u32 word = 0;
    return readGuestWord(state, pc, word) && reads_before_load_lands(word, reg);
}

std::uint32_t resumeWithLoadInTempReg(RecompilerState& state, Block& block, std::uint32_t pc, std::uint32_t reg) {
    if (!needsOldValueAt(state, pc, reg)) {
        setRegister(state.registers, reg, state.tempReg);
        return pc;
    }
    if (const auto stopped = askBeforeLoadDelay(state, pc, reg)) return *stopped;
    return handleLoadDelay(state, block, pc, reg);
}

std::uint32_t handleLoadDelay(RecompilerState& state, Block& block, std::uint32_t pc, std::uint32_t reg) {
    GuestRegisters& r = state.registers;
    for (;;) {
        const u32 word = guestWord(state, pc);
        const bool branch = takes_delay_slot(word);
        opcode_record list[2] = {{word, 0, pc}, {branch ? guestWord(state, pc + 4) : 0, 0, pc + 4}};
        Context ctx{state, &block, list, list + 2, 0, false, true, 0};
        countInterpretedOpcode(state);
        // The instruction's own cycles are added when it ends, as emulateBlock adds them.
        const u32 cpo = state.cyclesPerOp;
        if (branch) {
            bool taken = branchConditionTaken(word, r);
            u32 target = branch_target(word, pc, r.gpr[rsOf(word)]);
            setRegister(r, reg, state.tempReg);
            if (RegisterMask link = registers_written(word) & 0xFFFFFFFFu)
                setRegister(r, static_cast<u32>(std::countr_zero(link)), pc + 8);
            const u32 result = delaySlotStep(ctx, target, taken);
            state.currentCycle += cpo + static_cast<u32>(ctx.cycles);
            return result;
        }
        // What this instruction's own load leaves visible while its value is in flight: reg
        // lands at the end of this instruction.
        const u32 loaded = loads_with_delay(word) ? rtOf(word) : 0;
        const u32 visible = loaded == reg ? state.tempReg : r.gpr[loaded];
        // A hooked store lands here when it reads the register in flight: the host still sees it.
        const bool hooked = opOf(word) == OP_SW && isHookedPc(state, pc);
        if (hooked) callPcHook(state, pc, 0);
        bool left = false;
        if (merges_with_pending_load(word, reg)) {
            const u32 base = r.gpr[rsOf(word)];
            setRegister(r, reg, state.tempReg);
            mergeWithDeliveredLoad(ctx, word, base);
        } else {
            ctx.inDelaySlot = true;
            left = executeRecord(ctx);
            if (!(registers_written(word) & regBit(reg))) setRegister(r, reg, state.tempReg);
        }
        state.currentCycle += cpo + static_cast<u32>(ctx.cycles);
        if (hooked) callPcHook(state, pc, 1);
        if (left) return ctx.exitPc;
        pc += 4;
        // A load whose next instruction reads its register before it lands waits in turn.
        if (!loaded || !needsOldValueAt(state, pc, loaded)) return pc;
        state.tempReg = r.gpr[loaded];
        r.gpr[loaded] = visible;
        reg = loaded;
    }
}

}  // namespace psx::rec
