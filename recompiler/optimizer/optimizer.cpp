/*
 * Runs a fixed table of passes over one block, each working on the words and flags the earlier
 * ones left, and returns the first non-zero result.
 */
#include "recompiler/optimizer/optimizer.hpp"

#include "recompiler/optimizer/passes.hpp"

namespace psx::rec {

namespace {
// Order matters: rewriteOperations tests the deferred-load flags that planLoadDelays sets, so it
// has to come later.
constexpr OptimizerPass kPasses[] = {
    removeDivisionChecks, detectMemset,      markImpossibleBranches, planLoadDelays,         swapLoadDelays,
    rewriteJumps,         findLocalBranches, rewriteOperations,      hoistDelaySlots,        classifyMemoryAccesses,
    planMultDiv,          planWriteBack,     preloadPc,
};
}  // namespace

int optimize_block(const RecompilerState& state, Block& block) {
    for (OptimizerPass pass : kPasses)
        if (int result = pass(state, block)) return result;
    return 0;
}

}  // namespace psx::rec
