// COP0 register moves and RFE. A write to SR or CAUSE, and RFE, may make an interrupt
// deliverable: the code then raises EXIT_CHECK_INTERRUPT and makes the run end at its next check,
// as the host's COP0 write does; after an SR or CAUSE write the block ends.

#include "recompiler/codegen/access.hpp"
#include "recompiler/codegen/emitter.hpp"

namespace psx::rec {

using namespace emit;
using regcache::WANT_SEXT;

namespace {

constexpr std::uint32_t kStatusInterruptEnable = 0x1;
constexpr std::uint32_t kSoftwareInterrupts = 0x300;

bool isReadOnly(std::uint32_t reg) { return reg == 1 || reg == 4 || reg == 8 || reg == 14 || reg == 15; }

// exitFlags |= EXIT_CHECK_INTERRUPT, and the cycle reached becomes the run's target, so that no
// cycles remain. Emits no register-cache work: it runs on a conditional path.
void emitRaiseCheckInterrupt(Generator& out, Reg scratch) {
    out.load(Size::Word, Signedness::Unsigned, scratch, PSX_REC_FIELD(exitFlags));
    out.bitOr(scratch, scratch, EXIT_CHECK_INTERRUPT, Width::W32);
    out.store(Size::Word, PSX_REC_FIELD(exitFlags), scratch);
    emitSyncCurrentCycle(out, scratch);
    out.store(Size::Word, PSX_REC_FIELD(targetCycle), scratch);
    out.move(kCycleCounter, 0);
}

// The block ends after a status or cause write, so that a deliverable interrupt is taken at
// once; not when the write was hoisted in front of the branch that ends the block anyway, nor
// inside the delay slot a branch emits, which leaves by the branch's own exit.
void endBlockAfter(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    if ((record.flags & OPF_SLOT_HOISTED) || cs.in_delay_slot) return;
    emit_block_exit(cs, index, kImmediateNextPc, record.pc + 4, 31, 0, true);
}

void rec_cp0_MFC0(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    const std::uint32_t target = readTarget(cs, record);
    if (target == 0) return;
    const Reg value = acquireOutput(cs, target, WANT_SEXT);
    cs.out->load(Size::Word, Signedness::Signed, value, cp0Word(rdOf(record.word)));
    cs.regcache->release(value);
}
constexpr auto rec_cp0_CFC0 = rec_cp0_MFC0;

// CAUSE takes only the software-interrupt bits.
void writeCause(compile_state& cs, Reg value) {
    Generator& out = *cs.out;
    const Reg cause = acquireTemp(cs);
    const Reg status = acquireTemp(cs);
    out.load(Size::Word, Signedness::Unsigned, cause, cp0Word(COP0_CAUSE));
    out.bitAnd(cause, cause, ~kSoftwareInterrupts, Width::W32);
    out.bitAnd(status, value, kSoftwareInterrupts, Width::W32);
    out.bitOr(cause, cause, status, Width::W32);
    out.store(Size::Word, cp0Word(COP0_CAUSE), cause);
    out.load(Size::Word, Signedness::Unsigned, status, cp0Word(COP0_SR));
    out.bitAnd(cause, cause, status, Width::W32);
    const Jump nonePending = out.branch(Condition::NoBitSet, cause, kSoftwareInterrupts, Width::W32);
    const Jump disabled = out.branch(Condition::NoBitSet, status, kStatusInterruptEnable, Width::W32);
    emitRaiseCheckInterrupt(out, cause);
    out.patch(nonePending);
    out.patch(disabled);
    cs.regcache->release(status);
    cs.regcache->release(cause);
}

void rec_cp0_MTC0(compile_state& cs, std::uint32_t index) {
    const std::uint32_t word = recordAt(cs, index).word;
    const std::uint32_t reg = rdOf(word);
    if (isReadOnly(reg)) return;
    if (reg == COP0_SR) {
        // The host's write also follows the cache-isolation bit, which calls back into the host.
        cs.regcache->writeBackIfCached(rtOf(word), false);
        emit_host_call(cs, kRoutineCopWrite, word);
        return endBlockAfter(cs, index);
    }
    const Reg value = acquireInput(cs, rtOf(word), 0);
    if (reg == COP0_CAUSE)
        writeCause(cs, value);
    else
        cs.out->store(Size::Word, cp0Word(reg), value);
    cs.regcache->release(value);
    if (reg == COP0_CAUSE) endBlockAfter(cs, index);
}
constexpr auto rec_cp0_CTC0 = rec_cp0_MTC0;

// SR pops its interrupt-enable and mode stack; the old SR tells whether an interrupt becomes
// deliverable: its bit 2 is the new enable bit.
void rec_cp0_RFE(compile_state& cs, std::uint32_t) {
    Generator& out = *cs.out;
    const Reg old = acquireTemp(cs);
    const Reg status = acquireTemp(cs);
    const Reg t = acquireTemp(cs);
    out.load(Size::Word, Signedness::Unsigned, old, cp0Word(COP0_SR));
    out.shiftRightLogical(status, old, 2, Width::W32);
    out.bitAnd(status, status, 0xF, Width::W32);
    out.bitAnd(t, old, ~0xFu, Width::W32);
    out.bitOr(status, status, t, Width::W32);
    out.store(Size::Word, cp0Word(COP0_SR), status);
    const Jump staysDisabled = out.branch(Condition::NoBitSet, old, 0x4, Width::W32);
    // Bit 10 set with bit 0 clear before: interrupts become enabled with IRQ 10 unmasked.
    out.bitAnd(t, old, 0x401, Width::W32);
    const Jump newlyEnabled = out.branch(Condition::Equal, t, 0x400, Width::W32);
    out.load(Size::Word, Signedness::Unsigned, t, cp0Word(COP0_CAUSE));
    out.bitAnd(t, t, old, Width::W32);
    const Jump nonePending = out.branch(Condition::NoBitSet, t, kSoftwareInterrupts, Width::W32);
    out.patch(newlyEnabled);
    emitRaiseCheckInterrupt(out, t);
    out.patch(staysDisabled);
    out.patch(nonePending);
    cs.regcache->release(t);
    cs.regcache->release(status);
    cs.regcache->release(old);
}

}  // namespace

void rec_cop0(compile_state& cs, std::uint32_t index) {
    switch (rsOf(recordAt(cs, index).word)) {
    case COP_MF: return rec_cp0_MFC0(cs, index);
    case COP_CF: return rec_cp0_CFC0(cs, index);
    case COP_MT: return rec_cp0_MTC0(cs, index);
    case COP_CT: return rec_cp0_CTC0(cs, index);
    case COP_RFE: return rec_cp0_RFE(cs, index);
    default: return rec_CP(cs, index);
    }
}

}  // namespace psx::rec
