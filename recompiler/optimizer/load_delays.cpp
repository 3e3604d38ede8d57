// Load delays. The instruction after a load still sees the old value of the loaded register.
// Straight-line code gets that by reordering (the reader runs first); where the reader cannot
// move, the block ends after the load (the decoder cuts it there), and a load whose next
// instruction lies outside the block, like a load in the delay slot of a branch, is flagged so
// that its value waits in tempReg until that instruction has run.

#include "recompiler/optimizer/passes.hpp"
#include "recompiler/optimizer/search.hpp"

namespace psx::rec {

int planLoadDelays(const RecompilerState&, Block& block) {
    opcode_record* r = block.opcodes;
    const std::uint32_t n = block.opcodeCount;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t w = r[i].word;
        if (!loads_with_delay(w)) continue;
        const std::uint32_t branch = i > 0 ? r[i - 1].word : 0;
        // A branch in the delay slot of an emulated one never runs as a branch of this block:
        // the load after it is straight-line code, entered at the join point behind the pair.
        const bool slotOfBranch = i > 0 && takes_delay_slot(branch) && !(i > 1 && interprets_branch(r[i - 2]));
        bool deferred;
        if (slotOfBranch) {
            // The taken path goes on at the target; the fall-through, when the block ends here,
            // outside the block.
            std::int64_t t = std::int64_t{i} + simmOf(branch);
            deferred = isJump(branch) || t < 0 || t >= n || reads_before_load_lands(r[t].word, rtOf(w)) ||
                       (i + 1 == n && !always_jumps(branch));
        } else {
            deferred = i + 1 == n;
        }
        if (deferred) r[i].flags |= OPF_DEFERRED_LOAD;
    }
    return 0;
}

int swapLoadDelays(const RecompilerState&, Block& block) {
    opcode_record* r = block.opcodes;
    const std::uint32_t n = block.opcodeCount;
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        if (i > 0 && takes_delay_slot(r[i - 1].word)) continue;
        const auto after = i + 2 < n ? std::optional{r[i + 2].word} : std::nullopt;
        switch (classify_load_follower(r[i].word, r[i + 1].word, after)) {
        case LoadFollower::Overwrites:
            // The R3000A keeps the reader's result: the load keeps only its memory access.
            r[i].word = withRt(r[i].word, 0);
            break;
        case LoadFollower::RunsFirst:
            std::swap(r[i], r[i + 1]);
            ++i;
            break;
        default: break;
        }
    }
    return 0;
}

}  // namespace psx::rec
