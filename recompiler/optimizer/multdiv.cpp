// Multiply and divide: divisors known to be non-zero, and LO or HI results nobody reads.

#include "recompiler/optimizer/passes.hpp"
#include "recompiler/optimizer/search.hpp"

namespace psx::rec {

namespace {

using u32 = std::uint32_t;

// Whether the LO (EMU_LO) or HI (EMU_HI) value at index from may be read. Functions return
// their results in registers, so a JR $ra ends the value unless its delay slot moves it.
bool resultUsed(const Block& block, u32 reg, u32 from, bool onBranchPath) {
    const opcode_record* r = block.opcodes;
    const u32 n = block.opcodeCount;
    const u32 moveFrom = reg == EMU_LO ? FN_MFLO : FN_MFHI;
    const u32 moveTo = reg == EMU_LO ? FN_MTLO : FN_MTHI;
    for (u32 j = from; j < n; ++j) {
        const u32 w = r[j].word;
        if (isMultDiv(w) || isSpecial(w, moveTo)) return false;
        if (isSpecial(w, FN_JR) && rsOf(w) == 31)
            return !(r[j].flags & OPF_SLOT_HOISTED) && j + 1 < n && isSpecial(r[j + 1].word, moveFrom);
        if (isSpecial(w, FN_JR) || isSpecial(w, FN_JALR) || isSpecial(w, moveFrom)) return true;
        // The host sees the registers when execution stops here.
        if (handsRegistersOver(w)) return true;
        if (isConditionalBranch(w)) {
            bool forwardLocal = (r[j].flags & OPF_IN_BLOCK_BRANCH) && simmOf(w) >= 0;
            if (!forwardLocal || onBranchPath) return true;
            std::int64_t target = branchTargetIndex(block, j);
            bool taken = target < 0 || target >= n || resultUsed(block, reg, static_cast<u32>(target), true);
            return taken || resultUsed(block, reg, j + 1, true);
        }
    }
    return true;
}

}  // namespace

int planMultDiv(const RecompilerState&, Block& block) {
    opcode_record* r = block.opcodes;
    const u32 n = block.opcodeCount;
    KnowledgeTable table = initialKnowledge();
    for (u32 i = 0; i + 1 < n; ++i) {
        propagate_constants(block, i, table);
        opcode_record& record = r[i];
        const u32 w = record.word;
        if (isDivide(w)) {
            const ConstantKnowledge& divisor = table[rtOf(w)];
            if (divisor.known & divisor.value) record.flags |= OPF_DIVISOR_NONZERO;
        }
        if (!isMultDiv(w) || sits_in_delay_slot(r, i) || (record.flags & OPF_SLOT_HOISTED)) continue;
        bool lo = resultUsed(block, EMU_LO, i + 1, false);
        bool hi = resultUsed(block, EMU_HI, i + 1, false);
        record.flags &= ~(OPF_SKIP_LO | OPF_SKIP_HI);
        // With neither read here, both may still be read after the block.
        if (lo != hi) record.flags |= lo ? OPF_SKIP_HI : OPF_SKIP_LO;
    }
    // Results go to LO and HI themselves; an rd or sa field of a guest word is not a target.
    for (u32 i = 0; i < n; ++i)
        if (isMultDiv(r[i].word)) r[i].word = withSa(withRd(r[i].word, 0), 0);
    return 0;
}

}  // namespace psx::rec
