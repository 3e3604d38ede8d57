/*
 * Keeps the recompiler's blocks reachable through bucket chains, page chains and an occupancy
 * bitmap, which registerBlock fills together and unregisterBlock undoes together. A guest write
 * enters through invalidateRange, which only empties lookup slots and leaves the chains alone. An
 * empty slot then makes blockIsOutdated hash the guest words: a match refills the slot, a mismatch
 * lets removeOutdatedBlocks drop the block. Every removal runs through dropBlock, and positions
 * are compared as lookup-table slots or translated addresses.
 */
#include "recompiler/blocks/block_cache.hpp"

#include <algorithm>
#include <cstring>

#include "recompiler/blocks/blocks.hpp"
#include "recompiler/guest_memory.hpp"
#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/code_memory/memory_manager.hpp"
#include "recompiler/messages.hpp"

namespace psx::rec {

namespace {

// The table slots [first, first + count) of a block, cut at the end of the table.
std::uint32_t slotCount(std::uint32_t first, std::uint32_t count) {
    // first must not exceed kLookupTableSlots, or the unsigned difference wraps. A block of 3
    // opcodes that starts in the last slot gets 1.
    return std::min(count, kLookupTableSlots - first);
}

void setOccupancy(BlockCache& cache, std::uint32_t first, std::uint32_t count, bool value) {
    for (std::uint32_t slot = first, end = first + slotCount(first, count); slot < end; ++slot) {
        std::uint64_t bit = std::uint64_t{1} << (slot & 63);
        if (value)
            cache.occupancy[slot >> 6] |= bit;
        else
            cache.occupancy[slot >> 6] &= ~bit;
    }
}

// Does not cut the range at the table's end as setOccupancy does; the caller must have done so.
bool anyOccupied(const BlockCache& cache, std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t slot = first, end = first + count; slot < end; ++slot)
        if (occupied(cache, slot)) return true;
    return false;
}

// Calls visit for every block whose page chain may hold blocks covering [first, last].
template <class Visit>
void forEachNearbyBlock(BlockCache& cache, std::uint32_t first, std::uint32_t last, Visit visit) {
    // Page chains file a block under its first slot only, so the walk starts early enough for the
    // longest block to reach first. With first 2050 and longestBlock 1100 it starts at slot 950,
    // page 0. Whole pages are visited, so visit has to test the overlap itself, and it must not
    // unlink the block it is given.
    std::uint32_t from = first > cache.longestBlock ? first - cache.longestBlock : 0;
    for (std::uint32_t page = from >> 10; page <= (last >> 10) && page < kBlockPages; ++page)
        for (Block* block = cache.pages[page]; block; block = block->nextInPage) visit(*block);
}

// link addresses the pointer that leads to the current block, so the head needs no case of its
// own.
bool unlink(Block*& head, Block& block, Block* Block::*next) {
    for (Block** link = &head; *link; link = &((*link)->*next)) {
        if (*link == &block) {
            *link = block.*next;
            block.*next = nullptr;
            return true;
        }
    }
    return false;
}

template <class Keep>
void dropBlocksUnless(BlockCache& cache, Keep keep) {
    for (Block*& head : cache.buckets) {
        Block* block = head;
        while (block) {
            // Read before keep and dropBlock run, since dropping clears the link and frees the
            // block.
            Block* next = block->nextInBucket;
            if (!keep(*block)) dropBlock(cache, *block);
            block = next;
        }
    }
}

}  // namespace

// The slots and chains are found from the block's pc, code and opcode count, so freeing comes
// last.
void dropBlock(BlockCache& cache, Block& block) {
    if (block.flags & BLOCK_DEAD) return;
    block.flags |= BLOCK_DEAD;
    clearBlockSlots(*cache.state, block);
    unregisterBlock(cache, block);
    freeBlock(*cache.state, &block);
}

bool occupied(const BlockCache& cache, std::uint32_t slot) {
    return (cache.occupancy[slot >> 6] >> (slot & 63)) & 1;
}

BlockCache* createBlockCache(RecompilerState& state) {
    // No constructor runs: the zeroed memory itself is the empty state, with null chains, a clear
    // bitmap and longestBlock 0.
    auto* cache = static_cast<BlockCache*>(allocateZeroedMemory(MemoryKind::Recompiler, sizeof(BlockCache)));
    if (cache) cache->state = &state;
    return cache;
}

void freeBlockCache(BlockCache* cache) {
    if (!cache) return;
    // Dropping blocks clears slots through cache->state, so the recompiler state must still exist
    // here.
    freeAllBlocks(*cache);
    releaseMemory(MemoryKind::Recompiler, sizeof(BlockCache), cache);
}

Block* findBlock(BlockCache& cache, std::uint32_t pc) {
    std::uint32_t physical = translateAddress(pc);
    for (Block* block = cache.buckets[bucketIndex(physical)]; block; block = block->nextInBucket)
        if (translateAddress(block->pc) == physical) return block;
    return nullptr;
}

Block* findBlockFromLut(BlockCache& cache, std::uint32_t bucket, std::uint32_t address) {
    std::uint32_t physical = translateAddress(address);
    // The subtraction is unsigned, so one comparison checks both ends. For a block at 0x1000 with
    // 3 opcodes, 0x1008 gives 8 < 12 and matches, while 0xFFC wraps to 0xFFFFFFFC and fails.
    for (Block* block = cache.buckets[bucket & (kBlockBuckets - 1)]; block; block = block->nextInBucket)
        if (physical - translateAddress(block->pc) < 4u * block->opcodeCount) return block;
    return nullptr;
}

void registerBlock(BlockCache& cache, Block& block) {
    Block*& bucket = cache.buckets[bucketIndex(translateAddress(block.pc))];
    block.nextInBucket = bucket;
    bucket = &block;
    std::uint32_t first = lutIndex(block.pc);
    Block*& page = cache.pages[first >> 10];
    block.nextInPage = page;
    page = &block;
    cache.longestBlock = std::max<std::uint32_t>(cache.longestBlock, block.opcodeCount);
    setOccupancy(cache, first, block.opcodeCount, true);
    // A block that arrives with code starts with empty slots, so blockIsOutdated hashes its words
    // before its code goes into the table.
    if (block.code) clearBlockSlots(*cache.state, block);
}

void unregisterBlock(BlockCache& cache, Block& block) {
    if (!unlink(cache.buckets[bucketIndex(translateAddress(block.pc))], block, &Block::nextInBucket)) {
        printError("Block at PC 0x%08x is not in cache\n", block.pc);
        return;
    }
    std::uint32_t first = lutIndex(block.pc);
    // Must precede the scan below, which would otherwise meet this block and set its bits again.
    unlink(cache.pages[first >> 10], block, &Block::nextInPage);
    std::uint32_t count = slotCount(first, block.opcodeCount);
    setOccupancy(cache, first, count, false);
    if (count == 0) return;
    // Blocks may overlap: give back the bits of the words others still cover.
    std::uint32_t last = first + count - 1;
    // If slots 10-19 leave while another block covers 15-24, bits 10-19 were cleared and 15-19 are
    // set again here.
    forEachNearbyBlock(cache, first, last, [&](Block& other) {
        std::uint32_t otherFirst = lutIndex(other.pc);
        std::uint32_t otherEnd = otherFirst + slotCount(otherFirst, other.opcodeCount);
        std::uint32_t from = std::max(first, otherFirst), to = std::min(last + 1, otherEnd);
        if (from < to) setOccupancy(cache, from, to - from, true);
    });
}

void clearBlockSlots(RecompilerState& state, const Block& block) {
    if (!block.code) return;
    std::uint32_t first = lutIndex(block.pc);
    clearLookupSlots(state, first, slotCount(first, block.opcodeCount));
}

void invalidateRange(BlockCache& cache, std::uint32_t address, std::uint32_t length) {
    RecompilerState& state = *cache.state;
    // The cap also keeps length + 3 below from wrapping to a tiny count for lengths near
    // 0xFFFFFFFF.
    length = std::min<std::uint32_t>(length, 0x200000);
    std::uint32_t first = lutIndex(address);
    std::uint32_t words = std::min((length + 3) / 4, kLookupTableSlots - first);
    ++state.counters.invalidationCalls;
    state.counters.invalidatedWords += words;
    if (words == 0 || !anyOccupied(cache, first, words)) {
        ++state.counters.guardedCalls;
        return;
    }
    // Blocks are compared in slot space, so that KSEG1 and mirror aliases of the written words
    // are found too.
    std::uint32_t last = first + words - 1;
    CodeAddress* table = lookupTable(state);
    forEachNearbyBlock(cache, first, last, [&](Block& block) {
        ++state.counters.blockScans;
        std::uint32_t blockFirst = lutIndex(block.pc);
        std::uint32_t blockEnd = blockFirst + slotCount(blockFirst, block.opcodeCount);
        // An empty first slot means the next check hashes the block anyway, so it is neither
        // cleared nor counted again.
        if (blockEnd <= first || blockFirst > last || !table[blockFirst]) return;
        // A block without code is known only through its first slot; clearing it makes the next
        // entry compare the hash, as for compiled blocks.
        if (block.code)
            clearBlockSlots(state, block);
        else
            setLookupSlot(state, blockFirst, nullptr);
        ++state.counters.revokedBlocks;
    });
}

void removeOutdatedBlocks(BlockCache& cache, const Block* except) {
    RecompilerState& state = *cache.state;
    dropBlocksUnless(cache, [&](Block& block) {
        if (&block == except) return true;
        // Age is tested first, so a block past the limit goes without being hashed. For the others
        // the check has a side effect: unchanged blocks get their first slot back.
        return state.currentCycle - block.creationCycle <= 0x8000000 && !blockIsOutdated(state, block);
    });
}

void freeAllBlocks(BlockCache& cache) {
    dropBlocksUnless(cache, [](Block&) { return false; });
}

bool blockIsOutdated(RecompilerState& state, Block& block) {
    // A filled slot means no revocation since the last check, so the hash is skipped.
    if (lookupSlot(state, block.pc)) return false;
    if (blockHash(block.guestCode, block.opcodeCount) != block.hash) return true;
    // A block without code gets getNextBlockEntry, a non-null mark that it was checked and that
    // invalidateRange can clear.
    setLookupSlot(state, lutIndex(block.pc), block.code ? block.code : state.getNextBlockEntry);
    return false;
}

std::uint32_t blockHash(const std::uint8_t* guestCode, std::uint32_t wordCount) {
    // From a zero start, leading zero words (nops) would leave h at zero whatever their number.
    std::uint32_t h = 0xFFFFFFFF;
    for (std::uint32_t i = 0; i < wordCount; ++i) {
        std::uint32_t word;
        std::memcpy(&word, guestCode + 4 * i, 4);
        h += word;
        // Mixing after each word makes the order count; a plain sum would miss two swapped
        // instructions.
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

}  // namespace psx::rec
