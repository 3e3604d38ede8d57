#pragma once
// The block cache owns every block: it finds them by pc through bucket chains, and keeps page
// chains and an occupancy bitmap so that a guest store costs one bit test per word unless it
// hits code. Revoking code only clears lookup-table slots; the block is checked against a hash
// of its guest words the next time it is entered.

#include <array>
#include <cstdint>

#include "recompiler/blocks/block.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

inline constexpr std::uint32_t kBlockBuckets = 16384;
inline constexpr std::uint32_t kBlockPages = kLookupTableSlots / 1024;

struct BlockCache {
    RecompilerState* state;
    std::array<Block*, kBlockBuckets> buckets;  // by bits 2-15 of the translated pc
    std::array<Block*, kBlockPages> pages;      // by lutIndex(pc) >> 10
    std::uint32_t longestBlock;                 // largest opcode count ever registered
    std::array<std::uint64_t, kLookupTableSlots / 64> occupancy;
};

constexpr std::uint32_t bucketIndex(std::uint32_t translatedPc) { return (translatedPc >> 2) & (kBlockBuckets - 1); }

BlockCache* createBlockCache(RecompilerState& state);
void freeBlockCache(BlockCache* cache);

Block* findBlock(BlockCache& cache, std::uint32_t pc);
// The block of the given bucket whose words hold address.
Block* findBlockFromLut(BlockCache& cache, std::uint32_t bucket, std::uint32_t address);
void registerBlock(BlockCache& cache, Block& block);
void unregisterBlock(BlockCache& cache, Block& block);
void clearBlockSlots(RecompilerState& state, const Block& block);
// address is translated; revokes the code of every block whose words the range touches.
void invalidateRange(BlockCache& cache, std::uint32_t address, std::uint32_t length);
void removeOutdatedBlocks(BlockCache& cache, const Block* except);
// Removes a block for good: it stops being found and its memory goes.
void dropBlock(BlockCache& cache, Block& block);
void freeAllBlocks(BlockCache& cache);
bool blockIsOutdated(RecompilerState& state, Block& block);
// Jenkins one-at-a-time over whole little-endian words.
std::uint32_t blockHash(const std::uint8_t* guestCode, std::uint32_t wordCount);

bool occupied(const BlockCache& cache, std::uint32_t slot);

}  // namespace psx::rec
