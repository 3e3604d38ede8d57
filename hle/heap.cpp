/*
 * Hands out guest address ranges from a host-side list of blocks. init starts with one free block
 * over the whole range; allocate splits the first free block that is large enough, and release
 * merges free neighbours again. The list stays in address order, which the merging relies on.
 */
#include "hle/heap.hpp"

#include <bit>

#include "support/log.hpp"

namespace psx::hle {

void BiosHeap::init(std::uint32_t base, std::uint32_t size) {
    base_ = base;
    size_ = size;
    blocks_.assign(1, HeapBlock{base, size, 0});
    initialised_ = true;
}

std::uint32_t BiosHeap::allocate(std::uint64_t bytes) {
    if (bytes == 0 || !initialised_) return 0;
    // Rounds up to a multiple of 8: 13 becomes 16.
    const std::uint64_t rounded = (bytes + 7) & ~std::uint64_t{7};
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        HeapBlock& block = blocks_[i];
        if (block.used != 0 || block.size < rounded) continue;
        const auto wanted = static_cast<std::uint32_t>(rounded);
        // With the table full the block is handed out whole, and blockSize then reports more than
        // was asked for.
        if (block.size != wanted && blocks_.size() < kMaxBlocks) {
            const HeapBlock rest{block.address + wanted, block.size - wanted, 0};
            block.size = wanted;
            blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
        }
        // The insert above may move the vector's storage, so the block is reached by index again
        // and not through the reference.
        blocks_[i].used = 1;
        return blocks_[i].address;
    }
    ++refusals_;
    // Logs refusals 1, 2, 4, 8 and so on, so a guest that keeps retrying cannot flood the log.
    if (std::has_single_bit(static_cast<std::uint32_t>(refusals_)))
        vantor::log::logf(vantor::log::kWarn, "hle",
                          "malloc({}) REFUSED — heap base=0x{:08X} size=0x{:X} ({} block(s)); refusal #{}. A size of 0 "
                          "here means InitHeap was called with a wrong a1.",
                          rounded, base_, size_, blocks_.size(), refusals_);
    return 0;
}

void BiosHeap::release(std::uint32_t address) {
    if (address == 0) return;
    for (HeapBlock& block : blocks_) {
        // An address that is not the start of an in-use block, such as one already released,
        // changes nothing.
        if (block.used == 0 || block.address != address) continue;
        block.used = 0;
        if (blocks_.size() > 1) coalesce();
        return;
    }
}

std::uint32_t BiosHeap::blockSize(std::uint32_t address) const {
    for (const HeapBlock& block : blocks_)
        if (block.used != 0 && block.address == address) return block.size;
    return 0;
}

void BiosHeap::coalesce() {
    std::size_t i = 0;
    while (i + 1 < blocks_.size()) {
        // The index stays put after a merge, so a run of free blocks of 8, 8 and 16 bytes folds
        // into one of 32.
        if (blocks_[i].used == 0 && blocks_[i + 1].used == 0) {
            blocks_[i].size += blocks_[i + 1].size;
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else {
            ++i;
        }
    }
}

}  // namespace psx::hle
