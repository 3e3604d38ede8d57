// The DMA controller's registers, channel completion, and the channels that run whole inside
// the CHCR write: ordering-table clear (6), SPU (4) and CD block transfers (3).

#include "machine/dma/dma.hpp"

#include <gtest/gtest.h>

#include "dma_fakes.hpp"

namespace {

using dma_test::countOf;
using dma_test::kBcr;
using dma_test::kChcr;
using dma_test::kDicr;
using dma_test::kMadr;
using dma_test::kStart;
using dma_test::Machine;

constexpr std::uint32_t kDpcr = 0x1F8010F0;

// ---- DICR ----

struct DicrWrite {
    // Printed when the stored result differs, because the generated test names carry just an
    // index.
    const char* what;
    // Put straight into the stored register, so a case can start with flags already raised.
    std::uint32_t before;
    std::uint32_t address;
    // Cut to the low `width` bytes before the write. The address alone decides which byte lanes it
    // lands in.
    std::uint32_t value;
    // In bytes: 1 and 2 pick the narrow bus writes, and any other value does a full word write.
    std::uint32_t width;
    std::uint32_t after;
};

class DicrWriteTest : public testing::TestWithParam<DicrWrite> {};

// Each case seeds the stored register, does one bus write of the given width and compares the
// whole word, so a bit changed outside the written lanes fails as well.
TEST_P(DicrWriteTest, FollowsTheAcknowledgeAndEnableRules) {
    const DicrWrite& c = GetParam();
    Machine m;
    m.core.dma.dicr = c.before;  // flags cannot be set by a write
    switch (c.width) {
        case 1: m.core.write8(c.address, static_cast<std::uint8_t>(c.value), psx::InvalidationSource::Cpu); break;
        case 2: m.core.write16(c.address, static_cast<std::uint16_t>(c.value), psx::InvalidationSource::Cpu); break;
        default: m.write(c.address, c.value); break;
    }
    EXPECT_EQ(m.core.dma.dicr, c.after) << c.what;
    EXPECT_EQ(m.core.pendingWork, 0u) << "a DICR write raises nothing";
}

// Bits 24-30 are flags that a written 1 clears and a written 0 leaves. Bits 16-23 and 0-5 and bit
// 15 take the value written. For 0x0403801F, byte 0x84 at 0xF6 replaces bits 16-23 (0x03) and
// gives 0x0484801F: flag 26 survives because its byte was not written. In the 0xF7 case the byte
// 0xFF clears all seven flags of 0x7F848000 and leaves 0x00848000.
INSTANTIATE_TEST_SUITE_P(
    Dma, DicrWriteTest,
    testing::Values(DicrWrite{"arms channel 2", 0, kDicr, 0x00840000, 4, 0x00840000},
                    DicrWrite{"acknowledges flag 26, channel 2 stays armed", 0x04840000, kDicr, 0x04840000, 4,
                              0x00840000},
                    DicrWrite{"acknowledges flag 26 and disarms everything", 0x04840000, kDicr, 0x04000000, 4, 0},
                    DicrWrite{"byte at 0xF6 replaces only the enables", 0x0403801F, 0x1F8010F6, 0x84, 1, 0x0484801F},
                    DicrWrite{"byte at 0xF7 acknowledges flags", 0x7F848000, 0x1F8010F7, 0xFF, 1, 0x00848000},
                    DicrWrite{"halfword at 0xF4 leaves the upper half", 0x04840000, kDicr, 0x803F, 2, 0x0484803F},
                    DicrWrite{"all ones: bits 6-14 stay 0, no flag is set", 0, kDicr, 0xFFFFFFFF, 4, 0x00FF803F}),
    [](const testing::TestParamInfo<DicrWrite>& info) { return "case" + std::to_string(info.index); });

// Bit 31 of the view is computed: it is set if bit 15 is set, or if master enable bit 23 is set
// and some flag 24+n meets its enable 16+n.
TEST(DicrReadView, SummaryBitIsForcedOrFlaggedArmedChannel) {
    struct Case {
        std::uint32_t stored, view;
    };
    for (const Case c : {Case{0x04840000, 0x84840000},   // flag 26 with enable 18 and master
                         Case{0x04040000, 0x04040000},   // no master enable
                         Case{0x04880000, 0x04880000},   // flag of a channel not enabled
                         Case{0x00008000, 0x80008000},   // bit 15 forces it
                         Case{0x00FF0000, 0x00FF0000}})  // armed, but nothing flagged
        EXPECT_EQ(psx::dicrReadView(c.stored), c.view) << std::hex << c.stored;
}

// Narrow reads must take their byte from the computed view. The stored top byte is 0x04, so a read
// that skipped the view would return that instead of 0x84.
TEST(DicrReadView, BusReadsShiftTheViewByByte) {
    Machine m;
    m.core.dma.dicr = 0x04840000;
    EXPECT_EQ(m.read(kDicr), 0x84840000u);
    EXPECT_EQ(m.core.read8(0x1F8010F7), 0x84u);  // the summary bit in bit 7
    EXPECT_EQ(m.core.read8(0x1F8010F6), 0x84u);
    EXPECT_EQ(m.core.dma.dicr, 0x04840000u) << "bit 31 is never stored";
}

// ---- completion ----

TEST(DmaCompletion, ArmedOnlyUnderTheMasterEnable) {
    struct Case {
        std::uint32_t dicr, after, owed, pending;
    };
    // Only the first case has both bit 23 and channel 2's enable, bit 18, so it alone gains flag
    // 26, an owed bit and pending work. The other two each lack one of the bits and must leave all
    // three as they were.
    for (const Case c : {Case{0x00840000, 0x04840000, 1u << 2, psx::kPendingInterrupt},
                         Case{0x00040000, 0x00040000, 0, 0},
                         Case{0x00800000, 0x00800000, 0, 0}}) {
        Machine m;
        m.write(kDicr, c.dicr);
        m.start(2, 0x80100000, 0, 0);  // a GPU block transfer of no words
        EXPECT_EQ(m.core.dma.dicr, c.after) << std::hex << c.dicr;
        EXPECT_EQ(m.core.dma.owed, c.owed) << std::hex << c.dicr;
        EXPECT_EQ(m.core.pendingWork, c.pending) << std::hex << c.dicr;
        // Channel registers lie 0x10 apart, so 0x20 selects channel 2.
        EXPECT_EQ(m.read(kChcr + 0x20), 0u) << "the start bit reads 0 after a synchronous transfer";
    }
}

// Joins the two halves: completion stores flag 26, giving 0x04840000, and the bus read then adds
// the summary bit.
TEST(DmaCompletion, ReadViewAfterArmedCompletion) {
    Machine m;
    m.write(kDicr, 0x00840000);
    m.start(2, 0, 0, 0);
    EXPECT_EQ(m.read(kDicr), 0x84840000u);
}

TEST(DmaCompletion, RefusesAChannelThatDoesNotExist) {
    Machine m;
    // Every enable bit is set, so the refusal can only come from the channel number. For channel
    // 7, bit 16+7 is the master enable itself, which an unchecked completion would take for the
    // channel's own enable.
    m.core.dma.dicr = 0x00FF0000 | psx::kDicrMasterEnable;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(psx::completeDmaChannel(m.core, 7));
    EXPECT_FALSE(psx::completeDmaChannel(m.core, 0xFFFFFFFF));
    const std::string log = testing::internal::GetCapturedStderr();
    // One log line for each of the two calls.
    EXPECT_EQ(countOf(log, "refused: completion of DMA channel"), 2u);
    EXPECT_EQ(m.core.dma.dicr, 0x00FF0000u | psx::kDicrMasterEnable);
    EXPECT_EQ(m.core.dma.owed, 0u);
}

// ---- register decoding ----

TEST(DmaRegisters, ChannelRegistersKeepTheirWords) {
    Machine m;
    // Channel 5 is left out because its registers are not claimed, as the next test checks.
    for (std::uint32_t channel : {0u, 1u, 2u, 3u, 4u, 6u}) {
        m.write(kMadr + 0x10 * channel, 0x80010000 + channel);
        m.write(kBcr + 0x10 * channel, 0x00100000 + channel);
        m.write(kChcr + 0x10 * channel, 0x00000200 + channel);  // no start bit
    }
    // Reads start only after every channel is written, and each word carries its channel number,
    // so two channels sharing storage would show up.
    for (std::uint32_t channel : {0u, 1u, 2u, 3u, 4u, 6u}) {
        EXPECT_EQ(m.read(kMadr + 0x10 * channel), 0x80010000 + channel);
        EXPECT_EQ(m.read(kBcr + 0x10 * channel), 0x00100000 + channel);
        EXPECT_EQ(m.read(kChcr + 0x10 * channel), 0x00000200 + channel);
    }
}

TEST(DmaRegisters, ClaimsOnlyExactChannelWordsAndTheControlRegisters) {
    Machine m;
    std::uint32_t value = 0;
    // 0xD0 and 0xD8 would be channel 5's MADR and CHCR, 0x8C is the unused fourth word of channel
    // 0's block, 0x81 and 0x8A fall inside a register, and the last two lie just outside the
    // range.
    for (std::uint32_t unclaimed : {0x1F8010D0u, 0x1F8010D8u, 0x1F80108Cu, 0x1F801081u, 0x1F80108Au, 0x1F8010F8u,
                                    0x1F80107Cu}) {
        EXPECT_FALSE(psx::readDmaRegister(m.core, unclaimed, 4, value)) << std::hex << unclaimed;
        EXPECT_FALSE(psx::writeDmaRegister(m.core, unclaimed, 1, 4)) << std::hex << unclaimed;
    }
    // The two control registers accept any byte offset, such as 0xF3 and 0xF5, while a channel
    // register answers only at its first address.
    for (std::uint32_t claimed : {0x1F801080u, 0x1F8010C8u, 0x1F8010E8u, 0x1F8010F0u, 0x1F8010F3u, 0x1F8010F5u})
        EXPECT_TRUE(psx::readDmaRegister(m.core, claimed, 1, value)) << std::hex << claimed;
    // The refused writes above must not have reached the storage that channel 5 still has.
    EXPECT_EQ(m.core.dma.channels[5].madr, 0u);
}

TEST(DmaRegisters, DpcrMergesNarrowWrites) {
    Machine m;
    EXPECT_EQ(m.read(kDpcr), 0x07654321u);
    // Byte lane 1 is bits 8-15, so 0x43 becomes 0xAB and the other three bytes stay.
    m.core.write8(0x1F8010F1, 0xAB, psx::InvalidationSource::Cpu);
    EXPECT_EQ(m.core.dma.dpcr, 0x0765AB21u);
    m.core.write16(0x1F8010F2, 0x1234, psx::InvalidationSource::Cpu);
    EXPECT_EQ(m.core.dma.dpcr, 0x1234AB21u);
    EXPECT_EQ(m.core.read8(0x1F8010F3), 0x12u);
    m.write(kDpcr, 0x00000001);
    EXPECT_EQ(m.core.dma.dpcr, 0x00000001u);
}

// ---- channel 6: ordering-table clear ----

TEST(OrderingTableClear, BuildsTheListDownwardsFromTheTop) {
    Machine m;
    m.write(kDicr, 0x00C00000);  // channel 6 armed
    // Four words from 0x100010 downwards: each holds the address of the word 4 below it, and the
    // last, at 0x100004, holds the end marker 0xFFFFFF. The words on either side must stay 0.
    m.start(6, 0x80100010, 4, 0);
    EXPECT_EQ(m.ramWord(0x100010), 0x10000Cu);
    EXPECT_EQ(m.ramWord(0x10000C), 0x100008u);
    EXPECT_EQ(m.ramWord(0x100008), 0x100004u);
    EXPECT_EQ(m.ramWord(0x100004), 0xFFFFFFu);
    EXPECT_EQ(m.ramWord(0x100000), 0u);
    EXPECT_EQ(m.ramWord(0x100014), 0u);
    EXPECT_EQ(m.dmaDrops(), 1u) << "recompiled code is dropped once per transfer";
    EXPECT_EQ(m.read(kChcr + 0x60), 0u);
    EXPECT_EQ(m.core.dma.owed, 1u << 6);
}

TEST(OrderingTableClear, TableBelowAddressZeroStillDropsTheRamItWrote) {
    Machine m;
    m.start(6, 0x80000008, 4, 0);
    EXPECT_EQ(m.ramWord(0x8), 0x4u);
    EXPECT_EQ(m.ramWord(0x4), 0x0u);
    // The link is cut to 24 bits: 0 - 4 gives 0xFFFFFC.
    EXPECT_EQ(m.ramWord(0x0), 0xFFFFFCu);  // the last word went to unmapped I/O
    EXPECT_EQ(m.dmaDrops(), 1u);
}

TEST(OrderingTableClear, CountZeroMeansSixtyFourKWords) {
    Machine m;
    m.start(6, 0x80100000, 0, 0);
    EXPECT_EQ(m.ramWord(0x100000), 0x0FFFFCu);
    // The table's last word, 0xFFFF words below the top, is at 0xC0004. The word at 0xC0000 is
    // already outside it.
    EXPECT_EQ(m.ramWord(0x100000 - 4 * 0xFFFF), 0xFFFFFFu);
    EXPECT_EQ(m.ramWord(0x100000 - 4 * 0x10000), 0u);
}

// ---- channel 4: SPU ----

TEST(SpuDma, WordCountFollowsTheBlockRules) {
    struct Case {
        std::uint32_t bcr, words;
    };
    // The low half of BCR is the block size and the high half the block count, a count of 0
    // standing for 1: 0x00030010 is 3 x 16 = 48 words. A block size of 0 moves no words, unlike
    // channel 6, yet the transfer still completes and delivers its event.
    for (const Case c : {Case{0x00000000, 0}, Case{0x00000010, 16}, Case{0x00030010, 48}, Case{0x00050000, 0}}) {
        Machine m;
        for (std::uint32_t i = 0; i < 64; ++i) m.setRamWord(0x40000 + 4 * i, 0xA000 + i);
        m.write(kDicr, 0x00900000);  // channel 4 armed
        m.start(4, 0x80040000, c.bcr, 1);
        // Must be an ASSERT, since the loop below indexes the vector by the expected count.
        ASSERT_EQ(m.spu.written.size(), c.words) << std::hex << c.bcr;
        for (std::uint32_t i = 0; i < c.words; ++i) EXPECT_EQ(m.spu.written[i], 0xA000 + i);
        EXPECT_EQ(m.read(kChcr + 0x40), 1u) << "completes with the start bit cleared";
        EXPECT_EQ(m.core.dma.owed, 1u << 4);
        ASSERT_EQ(m.bios.events.size(), 1u);
        EXPECT_EQ(m.bios.events[0].eventClass, 0xF0000009u);
        EXPECT_EQ(m.bios.events[0].spec, 0xFFFFFFFFu);
    }
}

TEST(SpuDma, StagesLongTransfersInChunks) {
    Machine m;
    // The total of 0x10002 words exceeds one chunk of 0x10000, which leaves 2 for the second.
    m.start(4, 0x80000000, 0x00020000 | 0x8001, 1);  // 2 x 0x8001 words
    EXPECT_EQ(m.spu.writeChunks, (std::vector<std::uint32_t>{0x10000, 2}));
}

TEST(SpuDma, SpuToRamStoresWhatTheSpuReturnsAndNoMore) {
    // The second round makes the fake SPU answer with more than the 3 words asked for. The
    // sentinel at 0x20010 shows whether the surplus reaches RAM.
    for (const std::uint32_t overAnswer : {0u, 5u}) {
        SCOPED_TRACE(overAnswer);
        Machine m;
        m.spu.overAnswer = overAnswer;
        m.setRamWord(0x20010, 0xEEEEEEEE);
        m.start(4, 0x80020004, 3, 0);
        EXPECT_EQ(m.ramWord(0x20004), 0x5000u);
        EXPECT_EQ(m.ramWord(0x20008), 0x5001u);
        EXPECT_EQ(m.ramWord(0x2000C), 0x5002u);
        EXPECT_EQ(m.ramWord(0x20010), 0xEEEEEEEEu) << "the word after the transfer";
        EXPECT_EQ(m.dmaDrops(), 1u);
        EXPECT_EQ(m.bios.events.size(), 1u);
    }
}

TEST(SpuDma, TracesTheTransferAndTheCallerChainOfLargeOnes) {
    Machine m;
    // Leaves exactly four stack words before the end of the 2 MB of RAM. A scan that wrapped round
    // would pick up the plausible address stored at 0.
    m.core.regs[psx::kRegSp] = 0x801FFFF0;
    m.setRamWord(0x1FFFF0, 0x80012340);  // below the code pages
    m.setRamWord(0x1FFFF4, 0x80020000);
    m.setRamWord(0x1FFFF8, 0x80040001);  // not aligned
    m.setRamWord(0x1FFFFC, 0x8007E000);
    m.setRamWord(0x000000, 0x80030000);  // past the end of RAM: not scanned
    m.core.regs[psx::kRegPc] = 0x80012345;
    m.core.dma.spuTransferAddress = 0x1010 * 8;
    // 20001 words is one more than the next test uses, so the two together pin the size above
    // which the caller chain is logged.
    const std::string log = dma_test::captureLog("spudma", [&] { m.start(4, 0x80100000, 0x00010000 | 20001, 1); });
    EXPECT_NE(log.find("RAM 0x80100000 -> SPU 0x008080  20001 words (80004 B)  pc=80012345"), std::string::npos) << log;
    EXPECT_NE(log.find("[spudma]   [vab-caller-chain] 80020000 8007E000\n"), std::string::npos) << log;
}

TEST(SpuDma, SmallTransferHasNoCallerChain) {
    Machine m;
    const std::string log = dma_test::captureLog("spudma", [&] { m.start(4, 0x80100000, 20000, 1); });
    EXPECT_EQ(countOf(log, "RAM 0x80100000 -> SPU"), 1u);
    EXPECT_EQ(countOf(log, "vab-caller-chain"), 0u);
}

// ---- channel 3: CD block ----

TEST(CdDma, BlockFillsFromTheFifoThenZeros) {
    Machine m;
    // The sentinels prove that the tail is actively zeroed and not just left alone.
    for (std::uint32_t i = 0; i < 32; ++i) m.setRamWord(0x80000 + 4 * i, 0xEEEEEEEE);
    for (std::uint32_t i = 0; i < 20; ++i) m.cd.fifo.push_back(0xC000 + i);
    m.cd.lba = 1234;
    m.cd.latch = true;  // a sector interrupt that became due meanwhile
    m.write(kDicr, 0x00880000);
    // 2 blocks of 16 make 32 words: 20 from the FIFO and 12 zeros.
    const std::string log = dma_test::captureLog("cdc", [&] { m.start(3, 0x80080000, 0x00020010, 0); });
    for (std::uint32_t i = 0; i < 20; ++i) EXPECT_EQ(m.ramWord(0x80000 + 4 * i), 0xC000 + i);
    for (std::uint32_t i = 20; i < 32; ++i) EXPECT_EQ(m.ramWord(0x80000 + 4 * i), 0u);
    EXPECT_NE(log.find("DMA3 32 words -> 0x80080000: FIFO 20 + controller-zero 12 (head LBA 1234)"), std::string::npos)
        << log;
    EXPECT_EQ(m.read(kMadr + 0x30), 0x80080000u) << "a block transfer leaves MADR";
    EXPECT_EQ(m.dmaDrops(), 1u);
    EXPECT_EQ(m.hw->interrupts.stat & 4, 4u) << "interrupts are polled after the transfer";
    EXPECT_EQ(m.core.dma.owed, 1u << 3);
    EXPECT_EQ(m.read(kChcr + 0x30), 0u);
}

TEST(CdDma, FifoWordsAreCountedUpToWhatWasAsked) {
    Machine m;
    m.cd.fifo = {1, 2};
    m.cd.overAnswer = 5;  // a controller that claims more words than it was asked for
    const std::string log = dma_test::captureLog("cdc", [&] { m.start(3, 0x80080000, 2, 0); });
    // The zero count is what was asked minus what the FIFO gave, so the controller's claim has to
    // be capped at 2 for it to come out as 0.
    EXPECT_NE(log.find("DMA3 2 words -> 0x80080000: FIFO 2 + controller-zero 0"), std::string::npos) << log;
}

TEST(CdDma, OnlyTheFirstChunkComesFromTheFifo) {
    Machine m;
    m.setRamWord(0x40000 + 4 * 0x10000, 0xEEEEEEEE);
    // The FIFO holds enough for the whole transfer, so zeros after the first chunk cannot come
    // from it running dry.
    m.cd.fifo.assign(0x10002, 7);
    m.start(3, 0x80040000, 0x00028001, 0);  // 2 x 0x8001 words
    // A single request: the remaining 2 words are stored as zeros without asking the controller
    // again.
    EXPECT_EQ(m.cd.requests, (std::vector<std::uint32_t>{0x10000}));
    EXPECT_EQ(m.ramWord(0x40000 + 4 * 0xFFFF), 7u);
    EXPECT_EQ(m.ramWord(0x40000 + 4 * 0x10000), 0u);
}

TEST(CdDma, MachineWithoutCdControllerStoresZeros) {
    Machine m;
    // The transfer must still store its words and clear the start bit, or a guest that polls CHCR
    // would wait for ever.
    m.hw->cd = nullptr;
    m.setRamWord(0x1000, 0xEEEEEEEE);
    m.start(3, 0x1000, 1, 0);
    EXPECT_EQ(m.ramWord(0x1000), 0u);
    EXPECT_EQ(m.read(kChcr + 0x30), 0u);
}

}  // namespace
