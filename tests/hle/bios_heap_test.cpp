// The kernel heap through its A0 calls: first-fit layouts, merging, refusals and reallocation.

#include <gtest/gtest.h>

#include <vector>

#include "bios_machine.hpp"

namespace {

using bios_test::captureLog;
using bios_test::countOf;
using psx::hle::HeapBlock;

// Allocates, releases and resizes blocks through the guest's A0 calls, then compares the answers
// with the heap's table of records. The records lie in address order and cover the whole range,
// each with a size and a used flag; a split adds a record and a release merges free neighbours.
// Every fixture test starts from one free block of 0x1000 bytes at kBase. The last two tests use a
// bare BiosHeap, to reach the states before initialisation and with a full table.
constexpr std::uint32_t kBase = 0x80100000;

struct HeapFixture : testing::Test, bios_test::BiosMachine {
    void SetUp() override { call('A', 0x39, kBase, 0x1000); }
    // These two hide the C library's functions of the same names inside the tests, so every call
    // here goes to the guest heap.
    std::uint32_t malloc(std::uint32_t n) { return call('A', 0x33, n); }
    void free(std::uint32_t p) { call('A', 0x34, p); }

    // (size, used) of every record, in table order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> layout() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const HeapBlock& block : bios.heap.blocks()) out.emplace_back(block.size, block.used);
        return out;
    }
};

using Layout = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST_F(HeapFixture, InitialisationLogsItsRangeAndSmallAllocationsAreRoundedToEightBytes) {
    const std::string log = captureLog("", [&] { call('A', 0x39, kBase, 0x1000); });
    EXPECT_NE(log.find("InitHeap(base=0x80100000, size=0x1000 = 4096 bytes) from guest a0/a1"), std::string::npos) << log;
    EXPECT_EQ(malloc(1), kBase);
    // The second block starts right after the eight bytes of the first, so no header lies between
    // them in guest memory. What remains is 0x1000 - 16 = 0xFF0.
    EXPECT_EQ(malloc(1), kBase + 8);
    EXPECT_EQ(layout(), (Layout{{8, 1}, {8, 1}, {0xFF0, 0}}));
    EXPECT_EQ(bios.heap.blocks()[2].address, kBase + 16);
}

TEST_F(HeapFixture, TheExactRemainderIsTakenWithoutANewRecord) {
    malloc(0x10);
    // Splitting here would leave a free record of size 0 behind.
    EXPECT_EQ(malloc(0xFF0), kBase + 0x10);
    EXPECT_EQ(layout(), (Layout{{0x10, 1}, {0xFF0, 1}}));
}

TEST_F(HeapFixture, RefusalsAreCountedAndLoggedOnPowersOfTwo) {
    std::vector<std::size_t> lines;
    for (int i = 1; i <= 8; ++i) {
        std::uint32_t answer = 1;
        // 0x1001 is rounded up to 0x1008, the 4104 in the message, and cannot fit into 4096 bytes.
        const std::string log = captureLog("", [&] { answer = malloc(0x1001); });
        EXPECT_EQ(answer, 0u);
        lines.push_back(countOf(log, "REFUSED"));
        if (i == 1)
            EXPECT_NE(log.find("malloc(4104) REFUSED — heap base=0x80100000 size=0x1000 (1 block(s)); refusal #1. A size "
                               "of 0 here means InitHeap was called with a wrong a1."),
                      std::string::npos)
                << log;
    }
    // One entry per refusal: numbers 1, 2, 4 and 8 log a line, the others only count.
    EXPECT_EQ(lines, (std::vector<std::size_t>{1, 1, 0, 1, 0, 0, 0, 1}));
}

TEST_F(HeapFixture, ReinitialisationForgetsBlocksButContinuesTheRefusalNumbering) {
    malloc(0x1001);
    malloc(0x1001);
    malloc(0x100);
    call('A', 0x39, kBase, 0x1000);
    EXPECT_EQ(layout(), (Layout{{0x1000, 0}}));
    // This is refusal 3, which logs nothing; the next is number 4, a power of two, and shows that
    // the count ran on across the new initialisation.
    malloc(0x1001);
    const std::string log = captureLog("", [&] { malloc(0x1001); });
    EXPECT_NE(log.find("refusal #4."), std::string::npos) << log;
}

TEST_F(HeapFixture, ReleasingMergesNeighboursAndIgnoresAddressesThatStartNoBlock) {
    const std::uint32_t a = malloc(8), b = malloc(8), c = malloc(8);
    // An address inside a block starts no record, so the release does nothing.
    free(a + 4);
    EXPECT_EQ(layout(), (Layout{{8, 1}, {8, 1}, {8, 1}, {0xFE8, 0}}));
    // Block b has used blocks on both sides and stays alone. Releasing a then joins the two into
    // 16 bytes, and releasing c joins both sides at once: 16 + 8 + 0xFE8 = 0x1000.
    free(b);
    free(a);
    EXPECT_EQ(layout(), (Layout{{16, 0}, {8, 1}, {0xFE8, 0}}));
    free(c);
    EXPECT_EQ(layout(), (Layout{{0x1000, 0}}));
    // By now c lies inside the one free block and no longer starts a record.
    free(c);  // already free
    EXPECT_EQ(layout(), (Layout{{0x1000, 0}}));
}

// Sizes that round or multiply past 4 GiB must not wrap into a small block.
TEST_F(HeapFixture, RequestsNearFourGibibytesAreRefusedAsOutOfMemory) {
    // Rounding up to eight in 32 bits would turn both sizes into 0.
    for (const std::uint32_t n : {0xFFFFFFF9u, 0xFFFFFFFFu}) {
        EXPECT_EQ(malloc(n), 0u) << n;
    }
    // In 32 bits this product would be 0, and the next one 0x10000 instead of 0x100010000.
    EXPECT_EQ(call('A', 0x37, 0x10000, 0x10000), 0u);
    EXPECT_EQ(call('A', 0x37, 0x10001, 0x10000), 0u);
    // Reallocating address 0 is a plain allocation, so it meets the same rounding and is the fifth
    // refusal.
    EXPECT_EQ(call('A', 0x38, 0, 0xFFFFFFFF), 0u);
    EXPECT_EQ(bios.heap.refusals(), 5);
    EXPECT_EQ(layout(), (Layout{{0x1000, 0}}));
}

TEST_F(HeapFixture, ZeroedAllocationClearsTheWholeProduct) {
    for (std::uint32_t i = 0; i < 32; ++i) core.write8(kBase + i, 0xEE, psx::InvalidationSource::Debugger);
    EXPECT_EQ(call('A', 0x37, 3, 5), kBase);
    // The product is 15 bytes in a block of 16. Byte 15 is left out of the check, and byte 16, the
    // first past the block, must keep its 0xEE.
    for (std::uint32_t i = 0; i < 15; ++i) EXPECT_EQ(core.read8(kBase + i), 0) << i;
    EXPECT_EQ(core.read8(kBase + 16), 0xEE);
}

TEST_F(HeapFixture, ReallocationCopiesTheSmallerOfTheOldBlockAndTheNewSize) {
    struct Case {
        std::uint32_t newSize, copied;
    };
    for (const Case c : {Case{100, 8}, Case{3, 3}}) {
        // A fresh heap for each case puts the old block at kBase and the new one at kBase + 8 both
        // times.
        call('A', 0x39, kBase, 0x1000);
        const std::uint32_t old = malloc(5);
        // The old block is 8 bytes long, so the upper half of this pattern fills the place of the
        // new block with 0x48 and up. The copied bytes, 0x40 and up, can therefore be told from
        // what was there before.
        for (std::uint32_t i = 0; i < 16; ++i) core.write8(old + i, static_cast<std::uint8_t>(0x40 + i), psx::InvalidationSource::Debugger);
        const std::uint32_t moved = call('A', 0x38, old, c.newSize);
        ASSERT_EQ(moved, kBase + 8);
        for (std::uint32_t i = 0; i < c.copied; ++i) EXPECT_EQ(core.read8(moved + i), 0x40 + i);
        // The first byte past the copy must not continue the old block's pattern; with 3 bytes
        // copied, moved + 3 still holds 0x4B, not 0x43.
        EXPECT_NE(core.read8(moved + c.copied), 0x40 + c.copied);
        EXPECT_EQ(bios.heap.blockSize(old), 0u);  // released
    }
}

TEST_F(HeapFixture, ReallocationEdgeCases) {
    EXPECT_EQ(call('A', 0x38, 0, 16), kBase);
    // A new size of 0 releases the block and answers 0.
    EXPECT_EQ(call('A', 0x38, kBase, 0), 0u);
    EXPECT_EQ(layout(), (Layout{{0x1000, 0}}));
    const std::uint32_t big = malloc(0x800);
    // Only 0x800 bytes are free beside the old block. The request would fit if that block were
    // released first, but then a failure would lose the guest's data.
    EXPECT_EQ(call('A', 0x38, big, 0x900), 0u);  // cannot move: the old block stays
    EXPECT_EQ(bios.heap.blockSize(big), 0x800u);
}

TEST(BiosHeapWithoutInit, AllocationAnswersZeroSilently) {
    psx::hle::BiosHeap heap;
    std::uint32_t answer = 1;
    const std::string log = captureLog("", [&] { answer = heap.allocate(16); });
    EXPECT_EQ(answer, 0u);
    // Without a range the request is not counted as a refusal either, so the numbering starts with
    // the first initialised heap.
    EXPECT_EQ(heap.refusals(), 0);
    EXPECT_TRUE(log.empty()) << log;
}

TEST(BiosHeapTable, AFullTableHandsOutTheWholeBlock) {
    psx::hle::BiosHeap heap;
    heap.init(0x80100000, 0x10000);
    // Each allocation splits the free block and adds one record, so kMaxBlocks - 1 of them fill
    // the table, with the last record still free.
    for (std::size_t i = 0; i + 1 < psx::hle::BiosHeap::kMaxBlocks; ++i) ASSERT_NE(heap.allocate(8), 0u);
    ASSERT_EQ(heap.blocks().size(), psx::hle::BiosHeap::kMaxBlocks);
    const std::uint32_t rest = 0x10000 - 8 * (psx::hle::BiosHeap::kMaxBlocks - 1);
    // No record is left for a split, so a request for 8 bytes takes the whole remainder, which
    // starts after the kMaxBlocks - 1 blocks of 8 bytes.
    EXPECT_EQ(heap.allocate(8), 0x80100000u + 0x10000 - rest);
    EXPECT_EQ(heap.blocks().back().size, rest);
    EXPECT_EQ(heap.blocks().size(), psx::hle::BiosHeap::kMaxBlocks);
}

}  // namespace
