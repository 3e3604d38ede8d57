/*
 * Hands out ranges of the area by bookkeeping in side tables alone. allocate takes a free block
 * through findFree, cuts it to size and lists the rest; shrink and free give granules back through
 * releaseRange. Between calls no two free blocks lie side by side, and a block's first and last
 * tags agree. The bitmaps mirror which lists have entries, and the size in a tag decides the list,
 * so a free block leaves its list before its tags change.
 */
#include "recompiler/code_memory/code_pool.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <new>

namespace psx::rec {

std::unique_ptr<CodePool> CodePool::create(void* area, std::size_t length) {
    const auto begin = reinterpret_cast<std::uintptr_t>(area);
    // The start is rounded up and the end down: an area at 0x1008 of 0x40 bytes is managed from
    // 0x1010 to 0x1040, which is 3 granules.
    const std::uintptr_t first = (begin + kGranule - 1) / kGranule * kGranule;
    const std::uintptr_t end = (begin + length) / kGranule * kGranule;
    if (area == nullptr || end <= first) return nullptr;
    const std::uintptr_t granules = (end - first) / kGranule;
    if (granules > 0x80000000u) return nullptr;

    std::unique_ptr<std::uint32_t[]> tags(new (std::nothrow) std::uint32_t[granules]);
    std::unique_ptr<FreeLinks[]> links(new (std::nothrow) FreeLinks[granules]);
    if (!tags || !links) return nullptr;
    return std::unique_ptr<CodePool>(new (std::nothrow) CodePool(
        reinterpret_cast<std::byte*>(first), static_cast<std::uint32_t>(granules), std::move(tags), std::move(links)));
}

CodePool::CodePool(std::byte* start, std::uint32_t granules, std::unique_ptr<std::uint32_t[]> tags,
                   std::unique_ptr<FreeLinks[]> links)
    : start_(start), granules_(granules), tags_(std::move(tags)), links_(std::move(links)) {
    // Empty lists need kNone because 0 is a valid granule. The whole area then starts as one free
    // block.
    for (auto& row : heads_)
        for (std::uint32_t& head : row) head = kNone;
    setBlock(0, granules_, false);
    insertFree(0, granules_);
}

// Sizes below 16 granules have a class each; above, the power of two selects the first level
// and the next four bits below the top bit the second.
CodePool::SizeClass CodePool::sizeClass(std::uint32_t granules) {
    if (granules < kSecondLevelCount) return {0, granules};
    const unsigned top = static_cast<unsigned>(std::bit_width(granules)) - 1;
    // For 100 granules top is 6, so the class is {3, 9}: 6 - 4 + 1, and (100 >> 2) - 16. It holds
    // the sizes 100 to 103.
    return {top - kSecondLevelBits + 1, (granules >> (top - kSecondLevelBits)) - kSecondLevelCount};
}

std::uint32_t CodePool::granuleOf(const void* block) const {
    const auto offset = static_cast<std::size_t>(static_cast<const std::byte*>(block) - start_);
    assert(offset % kGranule == 0 && offset / kGranule < granules_);
    return static_cast<std::uint32_t>(offset / kGranule);
}

void CodePool::setBlock(std::uint32_t granule, std::uint32_t size, bool used) {
    const std::uint32_t tag = size << 1 | (used ? 1u : 0u);
    // The tag at the end lets free find the start of the block before its own. Tags in between are
    // stale and must not be read; a block of one granule has a single tag.
    tags_[granule] = tag;
    tags_[granule + size - 1] = tag;
}

void CodePool::insertFree(std::uint32_t granule, std::uint32_t size) {
    const SizeClass c = sizeClass(size);
    std::uint32_t& head = heads_[c.first][c.second];
    links_[granule] = {head, kNone};
    if (head != kNone) links_[head].previous = granule;
    head = granule;
    firstLevelMap_ |= 1u << c.first;
    secondLevelMap_[c.first] |= 1u << c.second;
}

void CodePool::removeFree(std::uint32_t granule, std::uint32_t size) {
    // The size must be the one the block was inserted with, or the wrong list and bitmap bits
    // would be changed. The bits are cleared only when the list becomes empty.
    const SizeClass c = sizeClass(size);
    const FreeLinks links = links_[granule];
    if (links.next != kNone) links_[links.next].previous = links.previous;
    if (links.previous != kNone) {
        links_[links.previous].next = links.next;
        return;
    }
    heads_[c.first][c.second] = links.next;
    if (links.next != kNone) return;
    secondLevelMap_[c.first] &= ~(1u << c.second);
    if (secondLevelMap_[c.first] == 0) firstLevelMap_ &= ~(1u << c.first);
}

// Searches from the class above the request's own (every block there is large enough); failing
// that, the head of the request's own class may still fit, which matters when a request is the
// size of the only free block left.
std::uint32_t CodePool::findFree(std::uint32_t size) const {
    const SizeClass own = sizeClass(size);
    // Rounding up to the next class start makes every block found there fit. A request of 101
    // becomes 104 and starts at class {3, 10}, whereas 100 becomes 103 and stays in {3, 9}, whose
    // smallest size is 100.
    const std::uint32_t roundedUp =
        size < kSecondLevelCount ? size : size + (1u << (std::bit_width(size) - 1 - kSecondLevelBits)) - 1;
    const SizeClass c = sizeClass(roundedUp);
    if (c.first < kFirstLevelCount) {
        std::uint32_t secondMap = secondLevelMap_[c.first] & (~0u << c.second);
        unsigned first = c.first;
        // With nothing left in this first level, the lowest larger level in use is taken; all its
        // blocks are bigger than the request.
        if (secondMap == 0) {
            const std::uint32_t firstMap = firstLevelMap_ & (~0u << (c.first + 1));
            if (firstMap != 0) {
                first = static_cast<unsigned>(std::countr_zero(firstMap));
                secondMap = secondLevelMap_[first];
            }
        }
        if (secondMap != 0) return heads_[first][std::countr_zero(secondMap)];
    }
    // Only the head is tested, which keeps the search free of list walks. For a request of 101, a
    // head of 102 granules in {3, 9} is found here.
    const std::uint32_t head = heads_[own.first][own.second];
    return head != kNone && sizeAt(head) >= size ? head : kNone;
}

void* CodePool::allocate(std::size_t size) {
    if (size == 0 || size > std::size_t{granules_} * kGranule) return nullptr;
    const auto wanted = static_cast<std::uint32_t>((size + kGranule - 1) / kGranule);
    const std::uint32_t granule = findFree(wanted);
    if (granule == kNone) return nullptr;
    // Read before setBlock overwrites the tag, since the old size names the list to leave and the
    // rest to give back.
    const std::uint32_t available = sizeAt(granule);
    removeFree(granule, available);
    setBlock(granule, wanted, true);
    if (available > wanted) {
        // The block's successor is in use (free neighbours are always merged), so the rest
        // needs no merging.
        setBlock(granule + wanted, available - wanted, false);
        insertFree(granule + wanted, available - wanted);
    }
    return start_ + std::size_t{granule} * kGranule;
}

// Takes enough for an aligned start anywhere in the block, then gives back the granules before
// that start and those after the size.
void* CodePool::allocateAligned(std::size_t size, std::size_t alignment) {
    assert(alignment >= kGranule && std::has_single_bit(alignment));
    if (size == 0 || size > std::size_t{granules_} * kGranule) return nullptr;
    // Blocks already start at multiples of 16, so alignment - 16 spare bytes are enough. For 100
    // bytes at alignment 64 this asks for 148, or 10 granules; a block at 0x1010 skips 3 of them
    // to 0x1040, and the 7 left hold 112 bytes.
    void* const block = allocate(size + alignment - kGranule);
    if (!block) return nullptr;
    const std::uint32_t granule = granuleOf(block);
    const std::uint32_t total = sizeAt(granule);
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const auto head = static_cast<std::uint32_t>((alignment - address % alignment) % alignment / kGranule);
    if (head != 0) {
        // The block is split into two used ones first, so that free gives back only the front part
        // and cannot merge it with the aligned part.
        setBlock(granule, head, true);
        setBlock(granule + head, total - head, true);
        free(block);
    }
    void* const aligned = start_ + std::size_t{granule + head} * kGranule;
    shrink(aligned, size);
    return aligned;
}

// Returns [granule, granule + size) to the free lists, merged with the free block after it.
void CodePool::releaseRange(std::uint32_t granule, std::uint32_t size) {
    // The block before the range is not looked at: shrink leaves a used one there, and free has
    // already merged a free one.
    const std::uint32_t next = granule + size;
    if (next < granules_ && isFree(next)) {
        const std::uint32_t nextSize = sizeAt(next);
        removeFree(next, nextSize);
        size += nextSize;
    }
    setBlock(granule, size, false);
    insertFree(granule, size);
}

bool CodePool::shrink(void* block, std::size_t size) {
    const std::uint32_t granule = granuleOf(block);
    assert(!isFree(granule));
    const std::uint32_t current = sizeAt(granule);
    if (size > std::size_t{current} * kGranule) return false;
    const auto kept = std::max<std::uint32_t>(1, static_cast<std::uint32_t>((size + kGranule - 1) / kGranule));
    if (kept == current) return true;
    setBlock(granule, kept, true);
    releaseRange(granule + kept, current - kept);
    return true;
}

void CodePool::free(void* block) {
    std::uint32_t granule = granuleOf(block);
    assert(!isFree(granule));
    std::uint32_t size = sizeAt(granule);
    // The tag just before the block is the last tag of its predecessor, so its size leads straight
    // to that block's start.
    if (granule > 0 && isFree(granule - 1)) {
        const std::uint32_t previousSize = sizeAt(granule - 1);
        granule -= previousSize;
        removeFree(granule, previousSize);
        size += previousSize;
    }
    releaseRange(granule, size);
}

}  // namespace psx::rec
