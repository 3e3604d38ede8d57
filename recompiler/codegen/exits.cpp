// Leaving a block: block exits through the dispatcher's entries, early exits that raise exit
// flags, the jump to the interpreter for branches compiled code does not run, and the exit
// after a block's last word.

#include <cstddef>
#include <optional>
#include <vector>

#include "recompiler/block_entry_gate.hpp"
#include "recompiler/codegen/internal.hpp"
#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/state_access.hpp"

namespace psx::rec {

namespace {

using namespace emit;

void jumpTo(compile_state& cs, CodeAddress entry) {
    cs.out->markLive(kCycleCounter);
    cs.out->patchAbsolute(cs.out->jump(), entry);
}

// A JAL in RAM, where the block-entry callback reads call words, that calls the next pc with its
// own ra: a delay slot that writes r31 enters the callee with another, which no call made.
struct CallSite {
    std::uint32_t ra;
    std::uint32_t word;
};

std::optional<CallSite> callSiteOf(compile_state& cs, const opcode_record& record, const opcode_record* slot,
                                   std::uint32_t nextPc) {
    const std::uint32_t ra = record.pc + 8;
    if (!cs.state->ops.blockEntry) return std::nullopt;
    if (opOf(record.word) != OP_JAL || ((ra - 8) & 0x1F800000) != 0 || nextPc == ra) return std::nullopt;
    if (slot != nullptr && (registers_written(slot->word) & regBit(31))) return std::nullopt;
    const std::uint32_t target = (((ra - 8) & 0xF0000000) | ((record.word << 2) & 0x0FFFFFFF)) & kGatePcMask;
    if (target != (nextPc & kGatePcMask)) return std::nullopt;
    markGateCallSite(*cs.state, nextPc, ra);
    return CallSite{ra, record.word};
}

std::int32_t slotOffset(std::uint32_t pc) {
    return static_cast<std::int32_t>(sizeof(RecompilerState) + sizeof(CodeAddress) * lutIndex(pc));
}

// How a block leaves once V0 holds the next pc and every register is stored. Without a
// block-entry callback, a known next pc goes to its place in this block (localIndex) or through
// its lookup-table slot, any other through the dispatcher. With one, the entry must pass the
// host's gate first, as the dispatcher's end-of-block entry would test it: compiled code tests
// a known pc, a call's and a return's entry itself, and goes on to the code its pass record holds
// (or to its place in this block); whatever it cannot decide goes to the end-of-block entry. A
// known pc is tested on its calm key alone while r31 has not moved since this code was entered.
// A back-edge whose loop keeps registers (calmKeeps) goes on past their loads where only the
// calm key is tested, which touches none of them.
// Its registers stay unstored on that way alone: every other way stores them before it leaves or
// reaches the gate's full test, which uses host registers of the cache.
void leaveThroughDispatcher(compile_state& cs, bool immediate, std::uint32_t nextPc,
                            std::optional<std::uint32_t> localIndex = std::nullopt,
                            std::optional<CallSite> call = std::nullopt, bool returns = false, bool calmKeeps = false) {
    const RecompilerState& state = *cs.state;
    Generator& out = *cs.out;
    if (!state.ops.blockEntry) {
        if (!immediate) {
            jumpTo(cs, state.endOfBlockEntry);
        } else if (localIndex) {
            addLocalBranch(cs, out.jump(), *localIndex);
        } else {
            out.add(V1, kStatePointer, slotOffset(nextPc));
            jumpTo(cs, state.lookupEntry);
        }
        return;
    }
    if (!immediate && !returns) {
        jumpTo(cs, state.endOfBlockEntry);
        return;
    }
    std::vector<Jump> asks;
    // The counter holds a budget of 32-bit cycle counts: no charge overflows it.
    const Jump outOfCycles = out.branchOnDifference(Condition::LessEqual, kCycleCounter);
    if (!calmKeeps) asks.push_back(outOfCycles);
    const auto enter = [&](bool calm) {
        cs.out->markLive(kCycleCounter);
        if (localIndex)
            addLocalBranch(cs, out.jump(), *localIndex, calm && calmKeeps);
        else {
            out.storeImmediate(Size::Word, PSX_REC_FIELD(currPc), static_cast<std::int32_t>(nextPc));
            out.jumpMemory(stateField(gatePassRecordOffset(nextPc) + offsetof(GatePassRecord, code)));
        }
    };
    if (!immediate) {
        cs.out->markLive(kCycleCounter);
        emitReturnEntry(out, asks);
    } else if (call) {
        emitCallEntry(out, nextPc, call->ra, call->word, asks, [&] { enter(false); });
    } else {
        std::vector<Jump> full;
        if (!cs.ra_moved) {
            emitCalmEntry(out, nextPc, full);
            enter(true);
        }
        for (const Jump& jump : full) out.patch(jump);
        if (calmKeeps) cs.regcache->storeBackAll();
        emitKnownEntry(out, nextPc, asks);
        enter(false);
    }
    if (!immediate) {
        for (const Jump& ask : asks) out.patchAbsolute(ask, state.endOfBlockEntry);
        return;
    }
    // Only the ways to the dispatcher need the next pc in V0.
    if (calmKeeps) {
        out.patch(outOfCycles);
        cs.regcache->storeBackAll();
    }
    for (const Jump& ask : asks) out.patch(ask);
    out.move(V0, nextPc);
    jumpTo(cs, state.endOfBlockEntry);
}

// The next pc of an exit to a known pc: loaded now, unless only the dispatcher's entry needs it,
// which the exit loads on its way there (leaveThroughDispatcher).
void setNextPc(compile_state& cs, std::uint32_t nextPc, bool tested) {
    if (tested && cs.state->ops.blockEntry)
        cs.regcache->reserveNextPc();
    else
        cs.regcache->setNextPcImmediate(cs.block->pc, nextPc);
}

// The record that sits in the delay slot of the branch or jump at index, if any.
const opcode_record* delaySlotOf(const compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    if (!takes_delay_slot(record.word)) return nullptr;
    if (record.flags & OPF_SLOT_HOISTED) return index > 0 ? &recordAt(cs, index - 1) : nullptr;
    return index + 1 < cs.block->opcodeCount ? &recordAt(cs, index + 1) : nullptr;
}

// The jump to the dispatcher's load-delay entry once V0 holds the next pc and every register is
// stored: the instruction there still sees reg's old value, the loaded one waits in tempReg.
void leaveWithLoadInTempReg(compile_state& cs, std::uint32_t reg) {
    cs.out->move(V1, reg);
    jumpTo(cs, cs.state->loadDelayEntry);
}

}  // namespace

bool waitsInTempReg(const opcode_record& record) {
    return (record.flags & OPF_DEFERRED_LOAD) && loads_with_delay(record.word);
}

void writeLinkRegister(compile_state& cs, std::uint32_t link, std::uint32_t value) {
    if (link == 0) return;
    // Stored at once, one instruction where a register would take a move and a store; but not
    // over the register that holds a JALR's next pc, which its exit still reads.
    const regcache::Entry& v0 = cs.regcache->entry(V0);
    if (!(v0.locked && v0.mappedTo(static_cast<std::int32_t>(link)))) {
        cs.regcache->discardIfCached(link);
        cs.out->storeImmediate(Size::Word, stateField(offsetof(RecompilerState, registers.gpr) + 4 * link),
                               static_cast<std::int32_t>(value));
        return;
    }
    const std::uint8_t claim = regcache::WANT_ZEXT | (value < 0x80000000u ? regcache::WANT_SEXT : 0);
    const Reg reg = acquireOutput(cs, link, claim);
    cs.regcache->loadImmediate(reg, cs.block->pc, value);
    cs.regcache->release(reg);
}


void emit_block_exit(compile_state& cs, std::uint32_t index, std::int32_t nextPcRegister, std::uint32_t nextPc,
                     std::uint32_t linkRegister, std::uint32_t linkValue, bool charge) {
    const opcode_record& record = recordAt(cs, index);
    RegisterCache& cache = *cs.regcache;
    const bool honourLoadDelay = !cs.no_load_delay;
    const bool immediate = nextPcRegister == kImmediateNextPc;
    // What this exit still owes: pending opcodes and, when it charges, the instruction itself
    // (unless it sits in a delay slot, which its branch or jump pays for) and its delay slot.
    // An exit inside the delay slot it emits sees all of it as pending.
    const std::uint32_t pendingBefore = cs.pending_cycles;
    if (charge && !cs.in_delay_slot) cs.pending_cycles += cyclesPerOp(cs);

    const bool linksAfter = linkValue != 0 && static_cast<std::int32_t>(linkRegister) == nextPcRegister;
    if (linkValue != 0 && !linksAfter) writeLinkRegister(cs, linkRegister, linkValue);
    const opcode_record* slot = delaySlotOf(cs, index);
    const bool loadWaits = honourLoadDelay && slot && waitsInTempReg(*slot);
    if (immediate)
        setNextPc(cs, nextPc, !loadWaits);
    else
        cache.setNextPcRegister(static_cast<std::uint32_t>(nextPcRegister));
    // JALR with rd = rs jumps to the old value.
    if (linksAfter) writeLinkRegister(cs, linkRegister, linkValue);

    const bool emitsSlot = takes_delay_slot(record.word) && !(record.flags & (OPF_SLOT_HOISTED | OPF_IN_BLOCK_BRANCH)) &&
                           index + 1 < cs.block->opcodeCount;
    if (emitsSlot) {
        if (charge) {
            cs.pending_cycles += cyclesPerOp(cs);
            ++cs.pending_instructions;
        }
        cs.in_delay_slot = true;
        emit_opcode(cs, index + 1);
        cs.in_delay_slot = false;
    }
    const std::uint32_t cycles = cs.pending_cycles;
    cs.pending_cycles = pendingBefore;
    writeFusedConstants(cs);
    cache.writeBackAll();
    // The charge comes last, so that the exit's budget test reads the flags it leaves.
    if (charge) {
        flushInstructions(cs);
        chargeCycles(cs, cycles);
    }

    if (loadWaits)
        leaveWithLoadInTempReg(cs, rtOf(slot->word));
    else if (immediate)
        leaveThroughDispatcher(cs, true, nextPc, std::nullopt, callSiteOf(cs, record, slot, nextPc));
    else
        leaveThroughDispatcher(cs, false, 0, std::nullopt, std::nullopt, isSpecial(record.word, FN_JR) && nextPcRegister == 31);
    cache.forgetAll();
}

namespace {

// The target's place is known by its slot only where the block's slots run on unbroken.
bool slotted(const compile_state& cs, std::uint32_t target, std::int64_t targetIndex) {
    return lutIndex(target) == lutIndex(cs.block->pc) + targetIndex;
}

}  // namespace

regcache::Kept backEdgeKept(const compile_state& cs, std::uint32_t target, std::int64_t targetIndex) {
    if (cs.state->ops.blockEntry && !slotted(cs, target, targetIndex)) return regcache::kNothingKept;
    return keptAt(cs, targetIndex);
}

void emit_gated_local_branch(compile_state& cs, std::uint32_t target, std::uint32_t targetIndex) {
    RegisterCache& cache = *cs.regcache;
    const regcache::Kept kept = backEdgeKept(cs, target, targetIndex);
    const bool keeps = kept != regcache::kNothingKept;
    setNextPc(cs, target, true);
    writeFusedConstants(cs);
    if (keeps)
        cache.enterKept(kept);
    else
        cache.writeBackAll();
    const bool inPlace = slotted(cs, target, targetIndex);
    leaveThroughDispatcher(cs, true, target, inPlace ? std::optional(targetIndex) : std::nullopt, std::nullopt, false,
                           keeps);
    cache.forgetAll();
}

void emit_early_exit(compile_state& cs, std::uint32_t index, std::uint32_t exitFlags, std::uint32_t pc) {
    Generator& out = *cs.out;
    const Reg t = acquireTemp(cs);
    // Added to the flags already raised, as the interpreter raises them.
    out.load(Size::Word, Signedness::Unsigned, t, PSX_REC_FIELD(exitFlags));
    out.bitOr(t, t, exitFlags, Width::W32);
    out.store(Size::Word, PSX_REC_FIELD(exitFlags), t);
    // The run ends at the next check: the target becomes the current cycle.
    out.load(Size::Word, Signedness::Unsigned, t, PSX_REC_FIELD(targetCycle));
    out.sub(t, t, kCycleCounter, Width::W32);
    out.move(kCycleCounter, 0);
    out.store(Size::Word, PSX_REC_FIELD(targetCycle), t);
    out.store(Size::Word, PSX_REC_FIELD(currentCycle), t);
    cs.regcache->release(t);
    emit_block_exit(cs, index, kImmediateNextPc, pc, 31, 0, true);
}

void emit_interpreter_jump(compile_state& cs, std::uint32_t index) {
    RegisterCache& cache = *cs.regcache;
    flushInstructions(cs);
    writeFusedConstants(cs);
    cache.writeBackAll();
    cache.setNextPcImmediate(cs.block->pc, recordPc(cs, index));
    cs.out->move(V1, reinterpret_cast<std::uintptr_t>(cs.block));
    cs.out->sub(kCycleCounter, kCycleCounter, static_cast<std::int32_t>(cs.pending_cycles));
    cs.pending_cycles = 0;
    jumpTo(cs, cs.state->interpreterEntry);
    cache.forgetAll();
}

void emit_fallthrough_exit(compile_state& cs) {
    RegisterCache& cache = *cs.regcache;
    const std::uint32_t next = cs.block->pc + 4u * cs.block->opcodeCount;
    chargeCycles(cs, cs.pending_cycles);
    cs.pending_cycles = 0;
    flushInstructions(cs);
    cache.writeBackAll();
    // A load that is the last record (or the delay slot of a branch not taken) left its value
    // in tempReg for the instruction after the block.
    const opcode_record& last = recordAt(cs, cs.block->opcodeCount - 1);
    setNextPc(cs, next, !waitsInTempReg(last));
    if (waitsInTempReg(last))
        leaveWithLoadInTempReg(cs, rtOf(last.word));
    else
        leaveThroughDispatcher(cs, true, next);
    cache.forgetAll();
}

void rec_special_SYSCALL_BREAK(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    std::uint32_t flags = functOf(record.word) == FN_SYSCALL ? EXIT_SYSCALL : EXIT_BREAK;
    if (cs.in_delay_slot) flags |= EXIT_DELAY_SLOT;
    emit_early_exit(cs, index, flags, record.pc);
}

void rec_undefined(compile_state& cs, std::uint32_t index) {
    emit_early_exit(cs, index, EXIT_BAD_OPCODE, recordAt(cs, index).pc);
}

}  // namespace psx::rec
