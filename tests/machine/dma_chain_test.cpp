// DMA linked lists: the measure that bounds a chain before any word moves, and the CD channel's
// chain transfer that follows it.

#include "machine/dma/chain.hpp"

#include <gtest/gtest.h>

#include "dma_fakes.hpp"

namespace {

using dma_test::countOf;
using dma_test::kChcr;
using dma_test::kMadr;
using dma_test::Machine;

// Bits 9 and 10 of the channel control register select the sync mode, and 2 means linked list.
constexpr std::uint32_t kChain = 2u << 9;

// The count takes the top eight bits and the link the lower 24, so a count above 255 or a longer
// link would spoil the header.
std::uint32_t header(std::uint32_t count, std::uint32_t link) { return count << 24 | link; }

// Nodes one after another from start, each linking to the next, the last ending the list.
// Answers the node addresses.
std::vector<std::uint32_t> layChain(Machine& m, std::uint32_t start, const std::vector<std::uint32_t>& counts) {
    std::vector<std::uint32_t> nodes;
    std::uint32_t node = start;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // A node is its header and its data: with 2 words at 0x10000 the next one starts at
        // 0x1000C.
        const std::uint32_t next = node + 4 + 4 * counts[i];
        m.setRamWord(node, header(counts[i], i + 1 == counts.size() ? psx::kDmaChainEnd : next));
        nodes.push_back(node);
        node = next;
    }
    return nodes;
}

TEST(DmaChainMeasure, EndMarkerEndsTheChain) {
    Machine m;
    m.setRamWord(0x10000, header(100, 0x20000));
    m.setRamWord(0x20000, header(50, psx::kDmaChainEnd));
    const psx::DmaChainMeasure measure = psx::measureDmaChain(m.core, 0xA0010000);
    EXPECT_EQ(measure.words, 150u);
    // The position after a chain is the physical address behind the last node's data, here
    // 0x200CC, although the start was given with segment bits.
    EXPECT_EQ(measure.after, 0x20000u + 4 * 50 + 4);
    EXPECT_FALSE(measure.refused);
}

TEST(DmaChainMeasure, SelfLinkEndsTheChainWithAWarning) {
    // Links are followed as RAM word addresses: a mirror alias or unaligned link of the node
    // itself is a self-link too.
    for (const std::uint32_t selfLink : {0x020000u, 0x220000u, 0x620000u, 0x020003u}) {
        SCOPED_TRACE(selfLink);
        Machine m;
        m.setRamWord(0x10000, header(3, 0x20000));
        m.setRamWord(0x20000, header(5, selfLink));
        testing::internal::CaptureStderr();
        const psx::DmaChainMeasure measure = psx::measureDmaChain(m.core, 0x80010000);
        const std::string log = testing::internal::GetCapturedStderr();
        // The aliases 0x220000 and 0x620000 fold to 0x20000 in 2 MiB of RAM, and so does 0x20003
        // without its low two bits. The node that links to itself still counts, giving 3 + 5
        // words.
        EXPECT_EQ(measure.words, 8u);
        EXPECT_EQ(measure.after, 0x20000u + 4 * 5 + 4);
        EXPECT_FALSE(measure.refused);
        EXPECT_EQ(
            countOf(log, "[dma:warn] chain at 0x80010000 links to itself at node 0x80020000; treating it as the end"), 1u)
            << log;
    }
}

TEST(DmaChainMeasure, LongerCycleIsCutOffAtTheNodeLimit) {
    struct Case {
        std::uint32_t count, words;
    };
    // Neither node links to itself, so only the limit of 65,536 nodes ends the walk. With one word
    // per node the total just reaches the word ceiling, which is still allowed.
    for (const Case c : {Case{0, 0}, Case{1, 65536}}) {
        Machine m;
        m.setRamWord(0x10000, header(c.count, 0x10100));
        m.setRamWord(0x10100, header(c.count, 0x10000));
        const psx::DmaChainMeasure measure = psx::measureDmaChain(m.core, 0x80010000);
        EXPECT_EQ(measure.words, c.words);
        EXPECT_EQ(measure.after, 0x10000u) << "no end was found";
        EXPECT_FALSE(measure.refused);
    }
}

TEST(DmaChainMeasure, ChainOverTheCeilingIsRefusedWhole) {
    Machine m;
    // 256 nodes of 255 words make 65,280, and 120 more give 65,400. The last 200 would bring
    // 65,600, over the ceiling of 65,536.
    std::vector<std::uint32_t> counts(256, 255);
    counts.push_back(120);  // 65,400 words so far
    counts.push_back(200);
    const std::vector<std::uint32_t> nodes = layChain(m, 0x10000, counts);
    testing::internal::CaptureStderr();
    const psx::DmaChainMeasure measure = psx::measureDmaChain(m.core, 0x80010000);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(measure.refused);
    EXPECT_EQ(measure.words, 0u);
    EXPECT_EQ(measure.after, 0x10000u);
    const std::string expected = std::format(
        "[dma:warn] chain at 0x80010000 declares 200 words at node 0x{:08X} with 65400 already walked, over the "
        "65536-word ceiling; REFUSING the whole transfer rather than completing a partial one",
        nodes.back() | 0x80000000);
    EXPECT_EQ(countOf(log, expected), 1u) << log;
}

TEST(CdChainDma, MovesEveryNodeAndAdvancesMadr) {
    Machine m;
    m.setRamWord(0x10000, header(100, 0x20000));
    m.setRamWord(0x20000, header(50, psx::kDmaChainEnd));
    // Fills the second node's data with a nonzero value, so that zeros supplied by the controller
    // can be told from words never written.
    for (std::uint32_t i = 0; i < 50; ++i) m.setRamWord(0x20004 + 4 * i, 0xEEEEEEEE);
    // Only 120 of the 150 words are queued: the first node takes 100, the second takes 20 and gets
    // 30 zeros.
    for (std::uint32_t i = 0; i < 120; ++i) m.cd.fifo.push_back(0xF000 + i);
    m.cd.lba = 77;
    // Bit 23 enables DMA interrupts as a whole and bit 19 those of channel 3, so the completion
    // shows up as owed bit 3.
    m.write(0x1F8010F4, 0x00880000);
    const std::string log = dma_test::captureLog("cdc", [&] { m.start(3, 0x80010000, 0, kChain); });
    for (std::uint32_t i = 0; i < 100; ++i) EXPECT_EQ(m.ramWord(0x10004 + 4 * i), 0xF000 + i);
    for (std::uint32_t i = 0; i < 20; ++i) EXPECT_EQ(m.ramWord(0x20004 + 4 * i), 0xF000 + 100 + i);
    for (std::uint32_t i = 20; i < 50; ++i) EXPECT_EQ(m.ramWord(0x20004 + 4 * i), 0u);
    EXPECT_EQ(m.ramWord(0x20000), header(50, psx::kDmaChainEnd)) << "headers are not written";
    EXPECT_EQ(m.read(kMadr + 0x30), 0x200CCu);
    EXPECT_EQ(m.dmaDrops(), 2u) << "one drop per node";
    EXPECT_EQ(m.core.dma.owed, 1u << 3);
    // The start bit that start() added is gone once the transfer is complete.
    EXPECT_EQ(m.read(kChcr + 0x30), kChain);
    for (const char* line : {"DMA3 chain node 0x80010000: 100 words, FIFO 100 + controller-zero 0 (head LBA 77)",
                             "DMA3 chain node 0x80020000: 50 words, FIFO 20 + controller-zero 30 (head LBA 77)",
                             "DMA3 chain 150 words, MADR advanced to 0x800200CC"})
        EXPECT_EQ(countOf(log, line), 1u) << line << "\n" << log;
}

TEST(CdChainDma, RefusedChainMovesNothingButCompletes) {
    Machine m;
    // The two nodes link to each other. After 257 visits the total is 65,535 words, and the next
    // 255 break the ceiling.
    m.setRamWord(0x10000, header(255, 0x10000 + 4 * 256));
    m.setRamWord(0x10000 + 4 * 256, header(255, 0x10000));  // a cycle that keeps declaring words
    m.cd.fifo.assign(100, 1);
    m.write(0x1F8010F4, 0x00880000);
    testing::internal::CaptureStderr();
    m.start(3, 0x80010000, 0, kChain);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(log, "REFUSING the whole transfer"), 1u) << log;
    // The chain is measured before the first request, so a refusal takes nothing from the FIFO and
    // leaves MADR as written. The channel still finishes, so a guest waiting for it is not left
    // hanging.
    EXPECT_TRUE(m.cd.requests.empty());
    EXPECT_EQ(m.read(kMadr + 0x30), 0x80010000u);
    EXPECT_EQ(m.core.dma.owed, 1u << 3);
    EXPECT_EQ(m.read(kChcr + 0x30), kChain);
}

TEST(CdChainDma, SelfLinkedNodeIsMovedOnce) {
    Machine m;
    m.setRamWord(0x10000, header(3, 0x20000));
    m.setRamWord(0x20000, header(5, 0x20000));
    testing::internal::CaptureStderr();
    m.start(3, 0x80010000, 0, kChain);
    testing::internal::GetCapturedStderr();
    // The CD is asked once per node, for that node's count.
    EXPECT_EQ(m.cd.requests, (std::vector<std::uint32_t>{3, 5}));
    EXPECT_EQ(m.read(kMadr + 0x30), 0x20000u + 4 * 5 + 4);
}

TEST(CdChainDma, UndetectedCycleMovesNoMoreThanTheMeasuredTotal) {
    Machine m;
    m.setRamWord(0x10000, header(1, 0x10100));
    m.setRamWord(0x10100, header(1, 0x10000));
    m.start(3, 0x80010000, 0, kChain);
    std::uint64_t asked = 0;
    for (std::uint32_t n : m.cd.requests) asked += n;
    // The transfer follows the same endless links as the measure, so the measured total is what
    // stops it, after 65,536 requests of one word.
    EXPECT_EQ(asked, 65536u);
    EXPECT_EQ(m.read(kMadr + 0x30), 0x10000u) << "MADR goes to the head: no end was found";
}

}  // namespace
