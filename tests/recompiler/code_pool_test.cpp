/*
 * Checks an allocator that hands out whole granules from an area given by address and size,
 * judging it by the addresses it returns. Most tests first fill the pool or bring it to a known
 * layout, then free or shrink blocks. One large request then tells whether the free pieces have
 * merged, since it succeeds only when they form a single run. A request for one byte tells that
 * nothing is left. The last test does the same after a long random sequence, checked against a map
 * of the live blocks.
 */
#include "recompiler/code_memory/code_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

using psx::rec::CodePool;
// Sizes below are written as multiples of this, so the layouts hold whatever the granule is.
constexpr std::size_t kGranule = CodePool::kGranule;

// The pool never touches the area, so a plain buffer stands in for the code arena.
class CodePoolTest : public ::testing::Test {
protected:
    std::unique_ptr<CodePool> makePool(std::size_t granules) {
        // The extra granule leaves room to move the start up to an aligned address without losing
        // any of the requested ones. A later call may move the storage, so base_ belongs to the
        // latest pool.
        storage_.assign(granules * kGranule + kGranule, std::byte{0});
        base_ = alignedBase();
        return CodePool::create(base_, granules * kGranule);
    }
    std::byte* alignedBase() {
        const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
        // The outer remainder turns a full granule into 0 when the address is already aligned. An
        // address 3 past a boundary moves up by kGranule - 3.
        return storage_.data() + ((kGranule - address % kGranule) % kGranule);
    }
    std::vector<std::byte> storage_;
    std::byte* base_ = nullptr;
};

TEST_F(CodePoolTest, CreationTrimsTheAreaToGranulesAndRefusesEmptyOnes) {
    storage_.assign(8 * kGranule, std::byte{0});
    std::byte* const base = alignedBase();
    // Starting one byte late, the first whole granule would run from base + kGranule to base + 2 *
    // kGranule, but the area ends 15 bytes after its beginning.
    EXPECT_EQ(CodePool::create(base + 1, kGranule + 14), nullptr);  // no whole granule inside
    EXPECT_EQ(CodePool::create(nullptr, 4096), nullptr);

    const auto pool = CodePool::create(base + 1, 4 * kGranule);  // granules 1..3 remain whole
    ASSERT_NE(pool, nullptr);
    // Taking three granules and then failing to get one byte shows that the capacity is exactly
    // three: the partial granules at both ends are dropped.
    void* const block = pool->allocate(3 * kGranule);
    EXPECT_EQ(block, base + kGranule);
    EXPECT_EQ(pool->allocate(1), nullptr);
}

TEST_F(CodePoolTest, RefusesEmptyAndOversizedRequests) {
    const auto pool = makePool(64);
    EXPECT_EQ(pool->allocate(0), nullptr);
    // One byte too many rounds up to a 65th granule.
    EXPECT_EQ(pool->allocate(64 * kGranule + 1), nullptr);
    // A size far beyond the pool must not wrap or be cut down to one that fits.
    EXPECT_EQ(pool->allocate(std::size_t{1} << 62), nullptr);
    EXPECT_EQ(pool->allocate(64 * kGranule), base_);  // the whole pool in one block
}

// Neighbours freed in every order merge back into one block that spans the pool.
TEST_F(CodePoolTest, FreedNeighboursMergeInEveryOrder) {
    // Must start sorted: next_permutation stops after the last order, so only from here does the
    // loop see all six.
    std::array<int, 3> order{0, 1, 2};
    do {
        const auto pool = makePool(300);
        // A braced list is evaluated from left to right, so the blocks lie in the area in index
        // order and the middle one has a neighbour on each side.
        std::array<void*, 3> blocks{pool->allocate(100 * kGranule), pool->allocate(50 * kGranule),
                                    pool->allocate(150 * kGranule)};
        for (void* block : blocks) ASSERT_NE(block, nullptr);
        // 100 + 50 + 150 granules fill the pool, so the final request can only be met from the
        // freed blocks.
        EXPECT_EQ(pool->allocate(1), nullptr);
        for (int index : order) pool->free(blocks[index]);
        EXPECT_EQ(pool->allocate(300 * kGranule), base_) << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(CodePoolTest, RunsFullAndRecovers) {
    constexpr std::size_t kGranules = 1000;
    const auto pool = makePool(kGranules);
    std::vector<void*> blocks;
    while (void* block = pool->allocate(kGranule)) blocks.push_back(block);
    // Every granule is usable: the pool keeps none of the area for its own records.
    ASSERT_EQ(blocks.size(), kGranules);

    // A hole in the middle is found again, and only a request that fits it succeeds.
    pool->free(blocks[500]);
    pool->free(blocks[501]);
    // The hole is two granules wide and the rest is taken, so three must fail.
    EXPECT_EQ(pool->allocate(3 * kGranule), nullptr);
    EXPECT_EQ(pool->allocate(2 * kGranule), blocks[500]);
    pool->free(blocks[500]);
    // The free above released both granules as one block. Both entries leave the list, or the loop
    // below would free them a second time.
    blocks.erase(blocks.begin() + 500, blocks.begin() + 502);

    for (void* block : blocks) pool->free(block);
    EXPECT_EQ(pool->allocate(kGranules * kGranule), base_);
}

TEST_F(CodePoolTest, ShrinkGivesTheTailBackAndMergesIt) {
    const auto pool = makePool(100);
    void* const first = pool->allocate(40 * kGranule);
    void* const second = pool->allocate(60 * kGranule);
    ASSERT_NE(second, nullptr);
    // The extra byte would need a 41st granule, which belongs to the second block. The same size,
    // in the next line, is accepted and changes nothing.
    EXPECT_FALSE(pool->shrink(first, 40 * kGranule + 1));  // growing is refused
    EXPECT_TRUE(pool->shrink(first, 40 * kGranule));

    EXPECT_TRUE(pool->shrink(first, 10 * kGranule - 5));  // rounds up to 10 granules
    // Blocks of 40 and 60 filled the pool, so these 30 granules can only be the tail just given
    // back, right after the 10 kept.
    EXPECT_EQ(pool->allocate(30 * kGranule), static_cast<std::byte*>(first) + 10 * kGranule);
    EXPECT_EQ(pool->allocate(1), nullptr);

    // A tail next to a free block merges with it.
    const auto merging = makePool(100);
    void* const a = merging->allocate(50 * kGranule);
    void* const b = merging->allocate(50 * kGranule);
    merging->free(b);
    EXPECT_TRUE(merging->shrink(a, 0));  // keeps one granule
    // The 49 granules cut from the first block and the 50 freed behind it must have become one run
    // of 99.
    EXPECT_EQ(merging->allocate(99 * kGranule), static_cast<std::byte*>(a) + kGranule);
}

// An aligned block gives back what lies before its start and after its size.
TEST_F(CodePoolTest, AnAlignedBlockLeavesItsHeadAndTailFree) {
    constexpr std::size_t kAlignment = 1024;
    const auto pool = makePool(1024);
    // Takes the first granule, so the aligned block has to be found further on and may leave a gap
    // before it.
    void* const first = pool->allocate(kGranule);
    auto* const aligned = static_cast<std::byte*>(pool->allocateAligned(3 * kGranule, kAlignment));
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % kAlignment, 0u);
    auto* const head = base_ + kGranule;
    auto* const tail = aligned + 3 * kGranule;
    // Asks for everything after the aligned block in one piece; this fails if the unused tail was
    // kept or left in parts.
    EXPECT_EQ(pool->allocate(static_cast<std::size_t>(base_ + 1024 * kGranule - tail)), tail);
    // The buffer's own alignment decides whether there is a gap. Without one the request would be
    // for 0 bytes, which is refused.
    if (aligned != head) EXPECT_EQ(pool->allocate(static_cast<std::size_t>(aligned - head)), head);
    EXPECT_EQ(pool->allocate(1), nullptr);
    EXPECT_EQ(pool->allocateAligned(kGranule, kGranule), nullptr);
    EXPECT_EQ(pool->allocateAligned(0, kAlignment), nullptr);
    pool->free(first);
}

// Random traffic against a model of the live blocks: every block is aligned, inside the pool
// and disjoint from the others, and when all are freed the pool is whole again.
TEST_F(CodePoolTest, RandomTrafficKeepsBlocksDisjointAndMergesBack) {
    constexpr std::size_t kGranules = 1 << 14;
    const auto pool = makePool(kGranules);
    // A fixed seed repeats the same traffic in every run.
    std::mt19937 random(7);
    std::map<std::byte*, std::size_t> live;  // start -> bytes
    // Must run before the new block enters the map, so that lower_bound finds its upper neighbour
    // and the entry before that its lower one. With disjoint live blocks, comparing these two is
    // enough.
    const auto check = [&](std::byte* block, std::size_t size) {
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % kGranule, 0u);
        ASSERT_GE(block, base_);
        ASSERT_LE(block + size, base_ + kGranules * kGranule);
        const auto next = live.lower_bound(block);
        if (next != live.end()) ASSERT_LE(block + size, next->first);
        if (next != live.begin()) ASSERT_LE(std::prev(next)->first + std::prev(next)->second, block);
    };
    for (int step = 0; step < 20000; ++step) {
        const unsigned action = random() % 10;
        // Half the steps allocate, two in ten shrink and three in ten free. An empty map forces an
        // allocation, as there is no block to pick and the remainder by its size would divide by
        // zero.
        if (action < 5 || live.empty()) {
            const std::size_t size = 1 + random() % (random() % 8 == 0 ? 20000 : 600);
            // One request in five asks for an alignment from 256 to 4096; 0 stands for a plain
            // allocation.
            const std::size_t alignment = random() % 5 == 0 ? std::size_t{256} << (random() % 5) : 0;
            // Null is a valid answer when no free run is large enough; the step then leaves the
            // model as it was.
            if (auto* block = static_cast<std::byte*>(alignment ? pool->allocateAligned(size, alignment)
                                                                : pool->allocate(size))) {
                check(block, size);
                if (alignment) ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u);
                live[block] = size;
            }
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            if (action < 7) {
                // Lies between 1 and the recorded size, so the shrink never asks for growth and
                // must succeed.
                const std::size_t size = 1 + random() % it->second;
                ASSERT_TRUE(pool->shrink(it->first, size));
                it->second = size;
            } else {
                pool->free(it->first);
                live.erase(it);
            }
        }
    }
    for (const auto& [block, size] : live) pool->free(block);
    EXPECT_EQ(pool->allocate(kGranules * kGranule), base_);
}

}  // namespace
