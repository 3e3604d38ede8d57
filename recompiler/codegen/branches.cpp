// Jumps and the conditional-branch template. Branches compare the low 32 bits of their
// operands, so their inputs need no extension.

#include <optional>

#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/codegen/internal.hpp"
#include "recompiler/state_access.hpp"

namespace psx::rec {

namespace {

using namespace emit;

Condition inverse(Condition condition) {
    switch (condition) {
    case Condition::Equal: return Condition::NotEqual;
    case Condition::NotEqual: return Condition::Equal;
    case Condition::Less: return Condition::GreaterEqual;
    case Condition::GreaterEqual: return Condition::Less;
    case Condition::LessEqual: return Condition::Greater;
    case Condition::Greater: return Condition::LessEqual;
    default: return condition;
    }
}

struct BranchKind {
    Condition taken;   // rs against rt (or against 0)
    bool comparesRt;   // BEQ and BNE with rt other than r0
    bool unconditional;
    bool links;        // r31 := the branch's address + 8
};

// Whether the block has a store that may write RAM holding code, and so revoke the block itself:
// any of them, since a path through the block may run it between two rounds of any loop.
bool mayRevokeOwnCode(const compile_state& cs) {
    if (cs.state->options & kOptionStoresKeepCode) return false;
    for (std::uint32_t i = 0; i < cs.block->opcodeCount; ++i) {
        const opcode_record& record = recordAt(cs, i);
        const std::uint32_t op = opOf(record.word);
        if ((isStore(record.word) || op == OP_SWC2 || op == META_SWU) && !(record.flags & OPF_KEEP_CODE)) return true;
    }
    return false;
}

// A delay slot the branch emits itself, on one of its paths; a deferred load keeps its value in
// tempReg when the path leaves the block right after it.
void emitDelaySlot(compile_state& cs, std::uint32_t index, bool loadWaits = false) {
    cs.no_load_delay = !loadWaits;
    cs.in_delay_slot = true;
    emit_opcode(cs, index);
    cs.in_delay_slot = false;
}

void emitBranch(compile_state& cs, std::uint32_t index, const BranchKind& kind) {
    Generator& out = *cs.out;
    RegisterCache& cache = *cs.regcache;
    const opcode_record& record = recordAt(cs, index);
    const std::uint32_t word = record.word;
    const std::uint32_t cpo = cyclesPerOp(cs);
    const bool hoisted = record.flags & OPF_SLOT_HOISTED;
    const bool inBlock = record.flags & OPF_IN_BLOCK_BRANCH;
    const bool forward = simmOf(word) >= 0;
    const std::uint32_t target = branch_target(word, record.pc, 0);
    const std::int64_t targetIndex = std::int64_t{index} + 1 + simmOf(word) - (hoisted ? 1 : 0);
    // A block-entry callback sees the entries of in-block branches as it sees every other.
    const bool gated = cs.state->ops.blockEntry != nullptr;
    const bool slotEmitted = !hoisted && index + 1 < cs.block->opcodeCount && recordAt(cs, index + 1).word != 0;

    // Both paths pay for the branch and its delay slot before the test.
    const std::uint32_t cycles = cs.pending_cycles + cpo + (hoisted ? 0 : cpo);
    cs.pending_cycles = 0;
    if (!hoisted) ++cs.pending_instructions;
    // A conditional branch adds what is pending to the count on its taken path alone: the path
    // not taken goes on counting.
    const bool countsWhenTaken = !kind.unconditional && !kind.links;
    if (!countsWhenTaken) flushInstructions(cs);
    // The link is written before the condition is read, as the interpreter does it: with rs =
    // r31 the new value decides, and both paths keep it.
    if (kind.links) writeLinkRegister(cs, 31, record.pc + 8);

    Reg a{}, b{};
    bool direct = false;
    if (!kind.unconditional) {
        a = acquireInput(cs, rsOf(word), 0);
        b = kind.comparesRt ? acquireInput(cs, rtOf(word), 0) : a;
        apply_register_actions(cs, index);
        direct = inBlock && forward && !slotEmitted && !cache.hasDirty() && !gated;
    }
    if (direct) flushInstructions(cs);
    chargeCycles(cs, cycles);
    const auto test = [&](Condition condition) {
        return kind.comparesRt ? out.branch(condition, a, b, Width::W32) : out.branch(condition, a, 0, Width::W32);
    };

    Jump skip{};
    regcache::Snapshot notTaken{};
    const std::uint32_t notTakenPending = cs.pending_instructions;
    if (!kind.unconditional) {
        if (!direct) skip = test(inverse(kind.taken));
        cache.releaseAll();
        notTaken = cache.snapshot();
    }
    flushInstructions(cs);

    if (inBlock && !(record.flags & OPF_WAIT_LOOP)) {
        if (slotEmitted) emitDelaySlot(cs, index + 1);
        // A branch to a join point that keeps registers stores all but those.
        const regcache::Kept kept = backEdgeKept(cs, target, targetIndex);
        const bool keeps = kept != regcache::kNothingKept;
        if (!keeps) cache.writeBackAll();
        if (gated) {
            emit_gated_local_branch(cs, target, static_cast<std::uint32_t>(targetIndex));
        } else if (direct) {
            addLocalBranch(cs, test(kind.taken), targetIndex);
        } else if (forward) {
            if (keeps) cache.enterKept(kept);
            addLocalBranch(cs, out.jump(), targetIndex, keeps);
            cache.forgetAll();
        } else {
            if (keeps) cache.enterKept(kept);
            // The head is entered again, which must not run this block's code once a store has
            // revoked it (clearing its first slot): the exit then finds the head's slot cleared
            // too and the head is built again from the words memory now holds.
            std::optional<Jump> revoked;
            if (mayRevokeOwnCode(cs)) {
                const std::size_t slot = sizeof(RecompilerState) + sizeof(CodeAddress) * lutIndex(cs.block->pc);
                revoked = out.branch(Condition::Equal, stateField(slot), 0);
            }
            addLocalBranch(cs, out.branch(Condition::Greater, kCycleCounter, 0), targetIndex, keeps);
            if (revoked) out.patch(*revoked);
            cs.no_load_delay = true;
            emit_block_exit(cs, index, kImmediateNextPc, target, 31, 0, false);
        }
    } else if (inBlock) {
        // An idle loop: nothing changes until the run ends, so it ends now.
        if (slotEmitted) emitDelaySlot(cs, index + 1);
        const Jump negative = out.branch(Condition::Less, kCycleCounter, 0);
        out.move(kCycleCounter, 0);
        out.patch(negative);
        cs.no_load_delay = true;
        emit_block_exit(cs, index, kImmediateNextPc, target, 31, 0, false);
    } else {
        cs.no_load_delay = false;
        emit_block_exit(cs, index, kImmediateNextPc, target, 31, 0, false);
    }

    if (!kind.unconditional) {
        if (!direct) out.patch(skip);
        cache.restore(notTaken);
        cs.pending_instructions = notTakenPending;
        // A delay slot that ends the block hands its load to the instruction after it.
        if (slotEmitted) emitDelaySlot(cs, index + 1, index + 2 == cs.block->opcodeCount);
    }
    // The block compiler adds this opcode's cost, which was paid above.
    cs.pending_cycles = 0u - cpo;
}

bool zeroRs(std::uint32_t word) { return rsOf(word) == 0; }

}  // namespace

void addLocalBranch(compile_state& cs, Jump jump, std::int64_t target, bool toHead) {
    if (cs.branch_count == kMaxLocalBranches || target < 0) {
        cs.failed = true;
        return;
    }
    cs.branches[cs.branch_count++] = {jump, static_cast<std::uint32_t>(target), toHead};
}

void rec_BEQ(compile_state& cs, std::uint32_t index) {
    const std::uint32_t w = recordAt(cs, index).word;
    emitBranch(cs, index, {Condition::Equal, rtOf(w) != 0, rsOf(w) == rtOf(w), false});
}
void rec_BNE(compile_state& cs, std::uint32_t index) {
    const std::uint32_t w = recordAt(cs, index).word;
    emitBranch(cs, index, {Condition::NotEqual, rtOf(w) != 0, false, false});
}
void rec_BLEZ(compile_state& cs, std::uint32_t index) {
    emitBranch(cs, index, {Condition::LessEqual, false, zeroRs(recordAt(cs, index).word), false});
}
void rec_BGTZ(compile_state& cs, std::uint32_t index) { emitBranch(cs, index, {Condition::Greater, false, false, false}); }
void rec_regimm_BLTZ(compile_state& cs, std::uint32_t index) {
    emitBranch(cs, index, {Condition::Less, false, false, false});
}
void rec_regimm_BGEZ(compile_state& cs, std::uint32_t index) {
    emitBranch(cs, index, {Condition::GreaterEqual, false, zeroRs(recordAt(cs, index).word), false});
}
void rec_regimm_BLTZAL(compile_state& cs, std::uint32_t index) {
    emitBranch(cs, index, {Condition::Less, false, false, true});
}
void rec_regimm_BGEZAL(compile_state& cs, std::uint32_t index) {
    emitBranch(cs, index, {Condition::GreaterEqual, false, zeroRs(recordAt(cs, index).word), true});
}

void rec_J(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    emit_block_exit(cs, index, kImmediateNextPc, branch_target(record.word, record.pc, 0), 31, 0, true);
}

void rec_JAL(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    emit_block_exit(cs, index, kImmediateNextPc, branch_target(record.word, record.pc, 0), 31, record.pc + 8, true);
}

void rec_special_JR(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    emit_block_exit(cs, index, static_cast<std::int32_t>(rsOf(record.word)), 0, 31, 0, true);
}

void rec_special_JALR(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    emit_block_exit(cs, index, static_cast<std::int32_t>(rsOf(record.word)), 0, rdOf(record.word), record.pc + 8, true);
}

}  // namespace psx::rec
