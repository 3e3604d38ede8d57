// The per-opcode driver: dispatch tables, join points, counters, pc hooks and the planned
// register actions after each opcode.

#include <array>

#include "recompiler/codegen/internal.hpp"
#include "recompiler/state_access.hpp"

namespace psx::rec {

namespace {

using namespace emit;
using Table = std::array<OpcodeEmitter, 64>;

void rec_SPECIAL(compile_state& cs, std::uint32_t index);
void rec_REGIMM(compile_state& cs, std::uint32_t index);
void rec_META(compile_state& cs, std::uint32_t index);

// Filling every slot first means a 6-bit index always finds an emitter: an opcode without an
// assignment below goes to rec_undefined instead of a null pointer. The table is built at compile
// time.
constexpr Table kPrimary = [] {
    Table t{};
    t.fill(&rec_undefined);
    t[OP_SPECIAL] = &rec_SPECIAL;
    t[OP_REGIMM] = &rec_REGIMM;
    t[OP_J] = &rec_J;
    t[OP_JAL] = &rec_JAL;
    t[OP_BEQ] = &rec_BEQ;
    t[OP_BNE] = &rec_BNE;
    t[OP_BLEZ] = &rec_BLEZ;
    t[OP_BGTZ] = &rec_BGTZ;
    t[OP_ADDI] = &rec_ADDIU;
    t[OP_ADDIU] = &rec_ADDIU;
    t[OP_SLTI] = &rec_SLTI;
    t[OP_SLTIU] = &rec_SLTIU;
    t[OP_ANDI] = &rec_ANDI;
    t[OP_ORI] = &rec_ORI;
    t[OP_XORI] = &rec_XORI;
    t[OP_LUI] = &rec_LUI;
    t[OP_COP0] = &rec_cop0;
    t[OP_COP2] = &rec_cop2;
    t[META_MULT2] = &rec_meta_MULT2;
    t[META_MULTU2] = &rec_meta_MULT2;
    t[META_LWU] = &rec_meta_LWU;
    t[META_SWU] = &rec_meta_SWU;
    t[OP_LB] = &rec_LB;
    t[OP_LH] = &rec_LH;
    t[OP_LWL] = &rec_LWL;
    t[OP_LW] = &rec_LW;
    t[OP_LBU] = &rec_LBU;
    t[OP_LHU] = &rec_LHU;
    t[OP_LWR] = &rec_LWR;
    t[OP_SB] = &rec_SB;
    t[OP_SH] = &rec_SH;
    t[OP_SWL] = &rec_SWL;
    t[OP_SW] = &rec_SW;
    t[OP_SWR] = &rec_SWR;
    t[OP_LWC2] = &rec_LWC2;
    t[OP_SWC2] = &rec_SWC2;
    t[OP_META] = &rec_META;
    return t;
}();

// Indexed by the function field. SLL's slot is not reached by the all-zero word, which emit_opcode
// drops before dispatch.
constexpr Table kSpecial = [] {
    Table t{};
    t.fill(&rec_undefined);
    t[FN_SLL] = &rec_special_SLL;
    t[FN_SRL] = &rec_special_SRL;
    t[FN_SRA] = &rec_special_SRA;
    t[FN_SLLV] = &rec_special_SLLV;
    t[FN_SRLV] = &rec_special_SRLV;
    t[FN_SRAV] = &rec_special_SRAV;
    t[FN_JR] = &rec_special_JR;
    t[FN_JALR] = &rec_special_JALR;
    t[FN_SYSCALL] = &rec_special_SYSCALL_BREAK;
    t[FN_BREAK] = &rec_special_SYSCALL_BREAK;
    t[FN_MFHI] = &rec_special_MFHI;
    t[FN_MTHI] = &rec_special_MTHI;
    t[FN_MFLO] = &rec_special_MFLO;
    t[FN_MTLO] = &rec_special_MTLO;
    t[FN_MULT] = &rec_special_MULT;
    t[FN_MULTU] = &rec_special_MULTU;
    t[FN_DIV] = &rec_special_DIV;
    t[FN_DIVU] = &rec_special_DIVU;
    t[FN_ADD] = &rec_special_ADDU;
    t[FN_ADDU] = &rec_special_ADDU;
    t[FN_SUB] = &rec_special_SUBU;
    t[FN_SUBU] = &rec_special_SUBU;
    t[FN_AND] = &rec_special_AND;
    t[FN_OR] = &rec_special_OR;
    t[FN_XOR] = &rec_special_XOR;
    t[FN_NOR] = &rec_special_NOR;
    t[FN_SLT] = &rec_special_SLT;
    t[FN_SLTU] = &rec_special_SLTU;
    return t;
}();

void rec_SPECIAL(compile_state& cs, std::uint32_t index) { kSpecial[functOf(recordAt(cs, index).word)](cs, index); }

void rec_REGIMM(compile_state& cs, std::uint32_t index) {
    switch (rtOf(recordAt(cs, index).word)) {
    case RT_BLTZ: rec_regimm_BLTZ(cs, index); return;
    case RT_BGEZ: rec_regimm_BGEZ(cs, index); return;
    case RT_BLTZAL: rec_regimm_BLTZAL(cs, index); return;
    case RT_BGEZAL: rec_regimm_BGEZAL(cs, index); return;
    default: rec_undefined(cs, index); return;
    }
}

void rec_META(compile_state& cs, std::uint32_t index) {
    switch (functOf(recordAt(cs, index).word)) {
    case META_MOV: rec_meta_MOV(cs, index); return;
    case META_EXTC:
    case META_EXTS: rec_meta_EXTC_EXTS(cs, index); return;
    case META_NOT: rec_meta_NOT(cs, index); return;
    default: rec_undefined(cs, index); return;
    }
}

void countBlockEntry(compile_state& cs) { emitCounterAdd(*cs.out, offsetof(RecompilerState, counters.blockEntries), 1); }

// Code after a join point may be entered from elsewhere: nothing may be pending, and nothing
// cached but the registers a loop around it keeps. The fall-in brings those to their entries in
// place; the lookup slot and the ways that stored everything enter through their loads, which
// wait at the block's end.
void placeJoinPoint(compile_state& cs, std::uint32_t index) {
    // The cycles and instructions still pending belong to the fall-in alone, so they are settled
    // ahead of any label. Behind one, a branch arriving from elsewhere would be charged for
    // opcodes it never ran.
    chargeCycles(cs, cs.pending_cycles);
    cs.pending_cycles = 0;
    flushInstructions(cs);
    // With all 512 entries taken no label is made; the failed flag gets the whole block thrown
    // away, so the gap is never run.
    if (cs.local_target_count == kMaxLocalBranches) {
        cs.failed = true;
        return;
    }
    LocalTarget& target = cs.local_targets[cs.local_target_count++];
    const regcache::Kept kept = keptAt(cs, index);
    if (kept == regcache::kNothingKept) {
        // These come before the label, so that only the fall-in stores its registers; code after
        // the label then starts from an empty cache, which holds for every way in.
        cs.regcache->storeBackAll();
        cs.regcache->forgetAll();
        target = {cs.out->label(), index, {}, false};
        return;
    }
    cs.regcache->enterKept(kept);
    const Label loads = cs.out->forwardLabel();
    // Placed right after the fall-in has its kept registers in position. A branch that already
    // holds them there can enter here and skip the loads.
    const Label head = cs.out->label();
    target = {loads, index, head, true};
    // Runs once the block's last exit has been emitted, when this function's locals are gone,
    // hence the captures by value. The cache then describes some unrelated point, so it is
    // forgotten before enterKept brings in the same registers that the code at head expects.
    cs.cold_paths.push_back([loads, head, kept](compile_state& c) {
        c.out->place(loads);
        c.regcache->forgetAll();
        c.regcache->enterKept(kept);
        c.out->patchAt(c.out->jump(), head);
    });
}

}  // namespace

// The index is signed so that a position before the block can be asked about; it keeps nothing, as
// does a record with no loop around it.
regcache::Kept keptAt(const compile_state& cs, std::int64_t index) {
    regcache::Kept kept = regcache::kNothingKept;
    const KeptLoop* loop = index >= 0 ? cs.kept_loops.around(static_cast<std::uint32_t>(index)) : nullptr;
    if (!loop) return kept;
    for (std::size_t k = 0; k < kKeptLoopRegisters; ++k)
        if (loop->registers[k] != 0) kept[regcache::kKeptEntries[k]] = loop->registers[k];
    return kept;
}

// The cast turns a wrapped count into a negative one: 0xFFFFFFFE subtracts -2, giving two cycles
// back. Pending cycles are left for the caller to clear.
void chargeCycles(compile_state& cs, std::uint32_t cycles) {
    if (cycles != 0) cs.out->sub(kCycleCounter, kCycleCounter, static_cast<std::int32_t>(cycles));
}

// Five pending opcodes become a single add of 5. The count is cleared while compiling, so the add
// must lie where all code emitted later passes through it; on a conditional path the other side
// would lose it.
void flushInstructions(compile_state& cs) {
    if (cs.pending_instructions == 0) return;
    emitCounterAdd(*cs.out, offsetof(RecompilerState, counters.jitInstructions),
                   static_cast<std::int32_t>(cs.pending_instructions));
    cs.pending_instructions = 0;
}

void emit_opcode(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    const bool hooked = isHookedPc(*cs.state, recordPc(cs, index));
    const bool joins = record.flags & OPF_JOIN_POINT;
    // The join point precedes the hook and the entry count, so that a branch landing here runs
    // both.
    if (joins) placeJoinPoint(cs, index);
    if (hooked) emit_pc_hook(cs, index, 0);
    if (index == 0 || joins) countBlockEntry(cs);
    // A delay slot is counted by its branch, on every path the branch takes.
    if (!cs.in_delay_slot) ++cs.pending_instructions;
    // Word 0 is the MIPS no-op: it emits no code of its own, yet is counted, and its hooks and
    // register actions still apply.
    if (record.word != 0) {
        // A register this opcode writes no longer waits for a fused constant.
        const auto written = static_cast<std::uint32_t>(registers_written(record.word));
        cs.fused_pending &= ~written;
        if (written & regBit(31)) cs.ra_moved = true;
        kPrimary[opOf(record.word)](cs, index);
    }
    if (hooked) emit_pc_hook(cs, index, 1);
    // A branch that emits its own slot is finished only after that slot, so the slot's planned
    // actions apply: for a branch at record 5, those of record 6. With a hoisted slot the branch's
    // own record is used.
    const bool ownSlot = takes_delay_slot(record.word) && !(record.flags & OPF_SLOT_HOISTED);
    apply_register_actions(cs, ownSlot ? index + 1 : index);
    // The flag holds for one opcode, so it must be set anew before each one that needs it.
    cs.no_load_delay = false;
}

void apply_register_actions(compile_state& cs, std::uint32_t index) {
    // A branch in the last record passes an index one past the end.
    if (index >= cs.block->opcodeCount) return;
    const opcode_record& record = recordAt(cs, index);
    const std::uint32_t fields[][2] = {{rdOf(record.word), OPF_RD_ACTION_SHIFT},
                                       {rtOf(record.word), OPF_RT_ACTION_SHIFT},
                                       {rsOf(record.word), OPF_RS_ACTION_SHIFT}};
    for (const auto& [reg, shift] : fields) {
        switch (registerAction(record.flags, shift)) {
        // Unload stores a changed value and gives up the entry, while clean stores it and keeps it
        // cached. Discard stores nothing, so it is right only for a value that nobody reads again.
        case kActionUnload: cs.regcache->writeBackIfCached(reg, true); break;
        case kActionDiscard: cs.regcache->discardIfCached(reg); break;
        case kActionClean: cs.regcache->writeBackIfCached(reg, false); break;
        default: break;
        }
    }
}

}  // namespace psx::rec
