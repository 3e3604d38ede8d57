#pragma once
// The allocator of the code arena: a two-level segregated-fit pool. Every operation is O(1):
// free blocks sit in lists by size class (a power-of-two range split into 16 steps), found
// through two levels of bitmaps, and freeing merges a block with its free neighbours at once.
//
// The pool never reads or writes the area it manages: the area holds executable code, which is
// not writable outside a patch, so block sizes and free-list links live in side tables indexed
// by the area's 16-byte granules. That also lets the pool manage any address range.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace psx::rec {

struct CodePool {
    // Every block starts on a granule; sizes are rounded up to whole granules.
    static constexpr std::size_t kGranule = 16;

    // A pool over [area, area + length), its ends trimmed to granules; none when that leaves
    // no granule, more than 2^31 of them, or the side tables cannot be allocated.
    static std::unique_ptr<CodePool> create(void* area, std::size_t length);

    CodePool(const CodePool&) = delete;
    CodePool& operator=(const CodePool&) = delete;

    // A block of at least `size` bytes, or none when size is 0 or no free block is that large.
    void* allocate(std::size_t size);
    // A block of at least `size` bytes that starts at a multiple of `alignment` (a power of two,
    // at least a granule) from address 0, or none.
    void* allocateAligned(std::size_t size, std::size_t alignment);
    // Gives the end of an allocated block back, keeping at least `size` bytes (at least one
    // granule). False, with no change, when `size` is larger than the block.
    bool shrink(void* block, std::size_t size);
    void free(void* block);

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr unsigned kSecondLevelBits = 4;
    static constexpr unsigned kSecondLevelCount = 1u << kSecondLevelBits;
    static constexpr unsigned kFirstLevelCount = 32 - kSecondLevelBits + 1;

    struct SizeClass {
        unsigned first;
        unsigned second;
    };
    struct FreeLinks {
        std::uint32_t next;
        std::uint32_t previous;
    };

    CodePool(std::byte* start, std::uint32_t granules, std::unique_ptr<std::uint32_t[]> tags,
             std::unique_ptr<FreeLinks[]> links);

    static SizeClass sizeClass(std::uint32_t granules);
    std::uint32_t granuleOf(const void* block) const;
    std::uint32_t sizeAt(std::uint32_t granule) const { return tags_[granule] >> 1; }
    bool isFree(std::uint32_t granule) const { return (tags_[granule] & 1) == 0; }
    void setBlock(std::uint32_t granule, std::uint32_t size, bool used);
    void insertFree(std::uint32_t granule, std::uint32_t size);
    void removeFree(std::uint32_t granule, std::uint32_t size);
    std::uint32_t findFree(std::uint32_t size) const;
    void releaseRange(std::uint32_t granule, std::uint32_t size);

    std::byte* start_;
    std::uint32_t granules_;
    // At the first and the last granule of every block: size in granules << 1 | used.
    std::unique_ptr<std::uint32_t[]> tags_;
    // At the first granule of every free block: its neighbours in its size class's list.
    std::unique_ptr<FreeLinks[]> links_;
    std::uint32_t firstLevelMap_ = 0;
    std::uint32_t secondLevelMap_[kFirstLevelCount] = {};
    std::uint32_t heads_[kFirstLevelCount][kSecondLevelCount];
};

}  // namespace psx::rec
