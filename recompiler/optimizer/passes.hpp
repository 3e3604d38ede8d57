#pragma once
// The passes of optimize_block, in the order it runs them, and what several of them share.

#include <cstdint>

#include "recompiler/blocks/block.hpp"
#include "recompiler/optimizer/optimizer.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

using OptimizerPass = int (*)(const RecompilerState& state, Block& block);

int removeDivisionChecks(const RecompilerState& state, Block& block);
int detectMemset(const RecompilerState& state, Block& block);
int markImpossibleBranches(const RecompilerState& state, Block& block);
int planLoadDelays(const RecompilerState& state, Block& block);
int swapLoadDelays(const RecompilerState& state, Block& block);
int rewriteJumps(const RecompilerState& state, Block& block);
int findLocalBranches(const RecompilerState& state, Block& block);
int rewriteOperations(const RecompilerState& state, Block& block);
int hoistDelaySlots(const RecompilerState& state, Block& block);
int classifyMemoryAccesses(const RecompilerState& state, Block& block);
int planMultDiv(const RecompilerState& state, Block& block);
int planWriteBack(const RecompilerState& state, Block& block);
int preloadPc(const RecompilerState& state, Block& block);

// The record a branch at index goes to, counted from its own (possibly hoisted) position; may
// lie outside the block.
std::int64_t branchTargetIndex(const Block& block, std::uint32_t index);
// Clears and sets OPF_JOIN_POINT again from the local and the interpreted branches.
void deriveJoinPoints(Block& block);
// Removes a branch that the constants decide as never taken (or that does nothing).
void removeBranch(Block& block, std::uint32_t index);

inline bool isExactly(const ConstantKnowledge& k, std::uint32_t value) {
    return k.known == 0xFFFFFFFF && k.value == value;
}

// Rewrites of 3-instruction idioms that look ahead in the block.
void rewriteLui(Block& block, std::uint32_t index, const KnowledgeTable& table);
void rewriteSignExtension(Block& block, std::uint32_t index, KnowledgeTable& table);
void mergePartialWordPair(Block& block, std::uint32_t index);

}  // namespace psx::rec
