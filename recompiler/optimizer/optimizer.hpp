#pragma once
// The optimizer: a fixed sequence of passes over a block's opcode list that removes checks that
// never fire, turns idioms into meta opcodes, marks branches that must be interpreted, plans
// load delays, classifies memory accesses, finds unread HI/LO results and plans register
// write-back. Passes change only opcode words and flag bits.

#include <array>
#include <cstdint>

#include "recompiler/blocks/block.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

// What is certain about a general register at one point of the block.
struct ConstantKnowledge {
    std::uint32_t value;  // meaningful where known
    std::uint32_t known;  // bits whose value is certain
    std::uint32_t sign;   // bits certain to equal bit 31
};
using KnowledgeTable = std::array<ConstantKnowledge, 32>;

// A table with only register 0 known.
KnowledgeTable initialKnowledge();

// Runs the passes in order; the first that answers non-zero ends the sequence (a memset block).
int optimize_block(const RecompilerState& state, Block& block);

// Flags backward local branches whose loop only waits; run just before a block is compiled.
void mark_wait_loops(Block& block);

// Brings the table from the point before record index - 1 to the point before record index.
void propagate_constants(const Block& block, std::uint32_t index, KnowledgeTable& table);

// The map that holds every access of `bytes` at an address base + offset may reach, given what is
// known of base; kMapNone when the accesses may lie in different maps or none.
std::uint32_t map_of_known_address(const RecompilerState& state, const KnowledgeTable& table, std::uint32_t base,
                                   std::int32_t offset, std::uint32_t bytes);

}  // namespace psx::rec
