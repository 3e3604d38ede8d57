// Load delays. The instruction after a load still sees the old value of the loaded register.
// Straight-line code gets that by reordering (the reader runs first); a load in the delay slot
// of a branch is flagged so that its value waits in tempReg until the target has run.

#include "recompiler/optimizer/passes.hpp"
#include "recompiler/optimizer/search.hpp"

namespace psx::rec {

int planLoadDelays(const RecompilerState&, Block& block) {
    opcode_record* r = block.opcodes;
    const std::uint32_t n = block.opcodeCount;
    for (std::uint32_t i = 1; i < n; ++i) {
        std::uint32_t w = r[i].word;
        const opcode_record& branch = r[i - 1];
        if (!loads_with_delay(w) || (branch.flags & OPF_SLOT_HOISTED)) continue;
        bool deferred = isJump(branch.word);
        if (isConditionalBranch(branch.word)) {
            std::int64_t t = std::int64_t{i} + simmOf(branch.word);
            deferred = t < 0 || t >= n || reads_before_load_lands(r[t].word, rtOf(w));
        }
        if (deferred) r[i].flags |= OPF_DEFERRED_LOAD;
    }
    return 0;
}

int swapLoadDelays(const RecompilerState&, Block& block) {
    opcode_record* r = block.opcodes;
    const std::uint32_t n = block.opcodeCount;
    for (std::uint32_t i = 0; i + 2 < n; ++i) {
        if (i > 0 && takes_delay_slot(r[i - 1].word)) continue;
        std::uint32_t load = r[i].word, next = r[i + 1].word;
        std::uint32_t rt = rtOf(load);
        if (!isLoad(load) || rt == 0 || takes_delay_slot(next)) continue;
        // LWL and LWR merge with the value a load just fetched into the same register; as a
        // base, like any other reader, they see the old value.
        if (merges_with_pending_load(next, rt) || !reads(r[i + 1], rt)) continue;
        if (writes(r[i + 1], rt)) {
            // The reader overwrites the loaded register: the R3000A keeps the reader's result,
            // so the load keeps only its memory access.
            r[i].word = withRt(load, 0);
            continue;
        }
        // Stores stay after the load, so that memory sees the accesses in program order.
        if (writes(r[i + 1], rsOf(load)) || isStore(next) || opOf(next) == META_SWU || opOf(next) == OP_SWC2) continue;
        std::swap(r[i], r[i + 1]);
        ++i;
    }
    return 0;
}

}  // namespace psx::rec
