// Write-back planning: for every cached register, the record after which the emitter stores
// it (unload, clean) or forgets it unstored (discard); and whether a block wants its own pc
// in a host register from the start.

#include <algorithm>
#include <array>
#include <bit>

#include "recompiler/optimizer/kept_loops.hpp"
#include "recompiler/optimizer/passes.hpp"
#include "recompiler/optimizer/search.hpp"
#include "recompiler/pc_hooks.hpp"

namespace psx::rec {

namespace {

using u32 = std::uint32_t;
constexpr u32 kPlannedRegisters = 34;  // r0-r31, LO, HI
constexpr RegisterMask kPlannedMask = (RegisterMask{1} << kPlannedRegisters) - 1;

class WriteBackPlan {
public:
    WriteBackPlan(const RecompilerState& state, Block& block)
        : state_(state), block_(block), kept_(findKeptLoops(state, block)) {
        forgetAll();
    }

    void visit(u32 i) {
        opcode_record& record = block_.opcodes[i];
        const u32 w = record.word;
        if ((record.flags & OPF_JOIN_POINT) || interprets_branch(record)) sync();
        if (static_cast<std::int32_t>(i) == nextSync_) lastSync_ = nextSync_;
        // Where the host sees the registers and the block may end, a value written earlier
        // must be stored even when a later record overwrites it.
        if (handsRegistersOver(w) || isHookedPc(state_, block_.pc + 4 * i)) lastSync_ = static_cast<std::int32_t>(i);
        if (takes_delay_slot(w)) nextSync_ = static_cast<std::int32_t>(i) + ((record.flags & OPF_SLOT_HOISTED) ? 1 : 2);
        RegisterMask readSet = registers_read(w), writeSet = registers_written(w);
        if ((record.flags & OPF_DEFERRED_LOAD) && loads_with_delay(w)) {
            // The value reaches rt only after the next record.
            writeSet &= ~regBit(rtOf(w));
            lastWrite_[rtOf(w)] = static_cast<std::int32_t>(i) + 1;
        }
        const auto index = static_cast<std::int32_t>(i);
        for (RegisterMask reads = readSet & kPlannedMask; reads != 0; reads &= reads - 1) {
            const auto reg = static_cast<u32>(std::countr_zero(reads));
            if ((dirty_ & regBit(reg)) && lastWrite_[reg] < lastSync_) {
                act(lastWrite_[reg], reg, kActionClean);
                dirty_ &= ~regBit(reg);
                loaded_ |= regBit(reg);
            }
            lastRead_[reg] = index;
        }
        for (RegisterMask writes = writeSet & kPlannedMask; writes != 0; writes &= writes - 1) {
            const auto reg = static_cast<u32>(std::countr_zero(writes));
            const RegisterMask bit = regBit(reg);
            bool dirty = dirty_ & bit, loaded = loaded_ & bit;
            if ((dirty && lastWrite_[reg] < lastSync_) || (loaded && lastRead_[reg] < lastSync_)) {
                act(lastUse(reg), reg, kActionUnload);
                dirty_ &= ~bit;
                loaded_ &= ~bit;
            } else if (!(readSet & bit) &&
                       ((dirty && lastWrite_[reg] > lastSync_) || (loaded && lastRead_[reg] > lastSync_))) {
                act(lastUse(reg), reg, kActionDiscard);
                dirty_ &= ~bit;
                loaded_ &= ~bit;
            }
            lastWrite_[reg] = index;
        }
        dirty_ |= writeSet;
        loaded_ |= readSet;
    }

    // Every register is stored and forgotten after its last use.
    void sync() {
        for (u32 reg = 0; reg < kPlannedRegisters; ++reg)
            if (lastUse(reg) >= 0) act(lastUse(reg), reg, kActionUnload);
        forgetAll();
    }

private:
    std::int32_t lastUse(u32 reg) const { return std::max(lastRead_[reg], lastWrite_[reg]); }

    void forgetAll() {
        lastRead_.fill(-1);
        lastWrite_.fill(-1);
        dirty_ = loaded_ = 0;
    }

    // Records the action in the field that names the register; LO and HI have none. A register
    // a loop keeps stays cached through its body for the back-edge, which hands it over unstored.
    void act(std::int32_t index, u32 reg, u32 action) {
        if (index < 0 || index >= static_cast<std::int32_t>(block_.opcodeCount)) return;
        if (action == kActionUnload && kept_.keeps(static_cast<u32>(index), reg)) return;
        opcode_record& record = block_.opcodes[index];
        const u32 w = record.word;
        u32 shift;
        if ((opOf(w) == OP_SPECIAL || opOf(w) == OP_META) && rdOf(w) == reg)
            shift = OPF_RD_ACTION_SHIFT;
        else if (rsOf(w) == reg)
            shift = OPF_RS_ACTION_SHIFT;
        else if (rtOf(w) == reg)
            shift = OPF_RT_ACTION_SHIFT;
        else
            return;
        record.flags |= action << shift;
    }

    const RecompilerState& state_;
    Block& block_;
    const KeptLoops kept_;
    std::array<std::int32_t, kPlannedRegisters> lastRead_{}, lastWrite_{};
    RegisterMask dirty_ = 0, loaded_ = 0;
    std::int32_t lastSync_ = -1, nextSync_ = -1;
};

bool needsPc(const opcode_record& record) {
    const u32 w = record.word;
    if (opOf(w) == OP_J || opOf(w) == OP_JAL || isSyscall(w) || isBreak(w)) return true;
    if (isSpecial(w, FN_JALR)) return rdOf(w) != 0;
    if (opOf(w) == OP_REGIMM && (rtOf(w) == RT_BLTZAL || rtOf(w) == RT_BGEZAL)) return true;
    return isConditionalBranch(w) && !(record.flags & OPF_IN_BLOCK_BRANCH);
}

}  // namespace

int planWriteBack(const RecompilerState& state, Block& block) {
    WriteBackPlan plan(state, block);
    for (u32 i = 0; i < block.opcodeCount; ++i) plan.visit(i);
    plan.sync();
    return 0;
}

// The preload makes each later pc immediate a shorter sum from V0, at the cost of one instruction
// on every entry. Under a block-entry callback the exits load their pcs only on their ways to
// the dispatcher, so the preload would cost that instruction for nothing on the ways that run.
int preloadPc(const RecompilerState& state, Block& block) {
    if (state.ops.blockEntry) return 0;
    for (u32 i = 0; i < block.opcodeCount; ++i) {
        const opcode_record& record = block.opcodes[i];
        if (record.flags & OPF_JOIN_POINT) break;
        if (needsPc(record)) {
            block.flags |= BLOCK_LOADS_PC;
            break;
        }
    }
    return 0;
}

}  // namespace psx::rec
