// Channels 0 and 1: the MDEC pump against a decoder that takes 16 words at a time.

#include <gtest/gtest.h>

#include <utility>

#include "dma_fakes.hpp"
#include "machine/dma/dma.hpp"

namespace {

using dma_test::captureLog;
using dma_test::countOf;
using dma_test::kChcr;
using dma_test::kDicr;
using dma_test::kMadr;
using dma_test::kStart;
using dma_test::Machine;

constexpr std::uint32_t kMdecData = 0x1F801820;
constexpr std::uint32_t kMdecStatus = 0x1F801824;
constexpr std::uint32_t kOutputEmpty = 1u << 31;
constexpr std::uint32_t kCommandBusy = 1u << 29;

// An input FIFO of 16 words that the decoder empties when it runs (unless stalled), and an
// output queue of words with their word offsets.
class FakeMdec final : public psx::MdecPort {
public:
    // offset is counted in words relative to the word's own turn in the transfer, and 0xFFFFFFFF
    // stands for one word back.
    struct Output {
        std::uint32_t word, offset;
    };
    std::vector<std::uint32_t> fifo;
    std::vector<std::uint32_t> decoded;
    std::deque<Output> output;
    std::vector<std::string> events;
    // While set, run() is still recorded but leaves the FIFO full, so the pump can place only the
    // first 16 words.
    bool stalled = false;
    std::uint32_t status = kOutputEmpty | 0xFFFF;
    std::uint32_t overAnswerOnce = 0;  // words the next push claims beyond what it took

    bool dmaInReady() override { return fifo.size() < 16; }
    bool dmaOutReady(std::uint32_t) override { return !output.empty(); }
    // Calls front() on the queue, so it must be called only after dmaOutReady() has returned true.
    std::uint32_t dmaRead(std::uint32_t& wordOffset) override {
        const Output next = output.front();
        output.pop_front();
        wordOffset = next.offset;
        return next.word;
    }
    std::uint32_t pushInput(const std::uint32_t* words, std::uint32_t n) override {
        // Takes only what fits: with 10 words queued, an offer of 16 takes 6. The FIFO therefore
        // never exceeds 16 and the subtraction cannot go below zero.
        const auto taken = std::min<std::uint32_t>(n, 16 - static_cast<std::uint32_t>(fifo.size()));
        fifo.insert(fifo.end(), words, words + taken);
        events.push_back("push " + std::to_string(taken));
        // The exchange resets the surplus, so only one push gives an inflated answer.
        return taken + std::exchange(overAnswerOnce, 0);
    }
    void run(std::uint32_t cycles) override {
        // Each run must be requested with this same cycle budget. A mismatch fails the test but
        // does not stop the run.
        EXPECT_EQ(cycles, 0x40000000u);
        events.push_back("run");
        if (stalled) return;
        decoded.insert(decoded.end(), fifo.begin(), fifo.end());
        fifo.clear();
    }
    std::uint32_t readRegister(std::uint32_t address) override { return address == kMdecStatus ? status : 0; }
    void writeRegister(std::uint32_t, std::uint32_t) override {}
};

class MdecDmaTest : public testing::Test {
protected:
    // The body runs after both members are constructed, so the pointer refers to a finished object
    // although mdec is declared after m.
    MdecDmaTest() { m.hw->mdec = &mdec; }

    void fillInput(std::uint32_t words) {
        // Each word carries its own index, so a skipped or repeated word shows up as a wrong
        // value.
        for (std::uint32_t i = 0; i < words; ++i) m.setRamWord(0x100000 + 4 * i, 0xD0000 + i);
    }

    Machine m;
    FakeMdec mdec;
};

TEST_F(MdecDmaTest, InputAlternatesPushesAndDecoderRunsUntilComplete) {
    fillInput(0x100);
    m.write(kDicr, 0x00810000);  // channel 0 armed
    // BCR 0x00100010 is 16 blocks of 16 words, 256 in all, which is exactly 16 full FIFO loads.
    const std::string log = captureLog("mdecdma", [&] { m.start(0, 0x80100000, 0x00100010, 1); });
    std::vector<std::string> expected;
    for (int i = 0; i < 16; ++i) {
        // A run comes only between pushes: the first push finds an empty FIFO, and nothing is left
        // to make room for after the last one.
        if (i > 0) expected.push_back("run");
        expected.push_back("push 16");
    }
    EXPECT_EQ(mdec.events, expected);
    ASSERT_EQ(mdec.decoded.size() + mdec.fifo.size(), 0x100u);
    // The last 16 words are still in the FIFO because no run follows the final push, so they are
    // joined on before the order is checked.
    mdec.decoded.insert(mdec.decoded.end(), mdec.fifo.begin(), mdec.fifo.end());
    for (std::uint32_t i = 0; i < 0x100; ++i) EXPECT_EQ(mdec.decoded[i], 0xD0000 + i);
    EXPECT_NE(log.find("DMA0(in)  start madr=80100000 bcr=00100010 words=256"), std::string::npos) << log;
    EXPECT_EQ(countOf(log, "DMA0(in)  complete"), 1u) << log;
    EXPECT_EQ(m.read(kChcr), 1u);
    // Bit 0 stands for channel 0. The completion is only owed here, with pendingWork asking for
    // its delivery.
    EXPECT_EQ(m.core.dma.owed, 1u);
    EXPECT_EQ(m.core.pendingWork, psx::kPendingInterrupt);
    EXPECT_FALSE(psx::mdecTransferPending(m.core));
    EXPECT_EQ(m.read(kMadr), 0x80100000u) << "MADR0 itself never moves";
}

TEST_F(MdecDmaTest, APushCountsNoMoreWordsThanItOffered) {
    fillInput(32);
    // The first push takes 16 words but answers 20. Believing that answer would skip words 16 to
    // 19 of the source.
    mdec.overAnswerOnce = 4;
    m.start(0, 0x80100000, 32, 1);
    mdec.decoded.insert(mdec.decoded.end(), mdec.fifo.begin(), mdec.fifo.end());
    ASSERT_EQ(mdec.decoded.size(), 32u);
    for (std::uint32_t i = 0; i < 32; ++i) EXPECT_EQ(mdec.decoded[i], 0xD0000 + i) << "no word skipped";
    EXPECT_EQ(m.read(kChcr), 1u) << "complete";
}

TEST_F(MdecDmaTest, ForcedStopAbandonsWhatIsStillOwed) {
    fillInput(0x100);
    mdec.stalled = true;
    mdec.status = kCommandBusy | 0x0010;  // output FIFO holds data, channel 1 not running
    const std::string log = captureLog("mdecdma", [&] {
        m.start(0, 0x80100000, 0x100, 1);
        m.write(kChcr, 0);
        // The second stop finds nothing pending and must not log another abandoned transfer.
        m.write(kChcr, 0);
    });
    // The stalled decoder took one load of 16, so 256 - 16 = 240 words remain.
    EXPECT_EQ(countOf(log, "DMA0(in)  deferred: 240 word(s) pending, decoder blocked on output"), 1u) << log;
    EXPECT_EQ(countOf(log, "DMA0(in)  forced stop: 240 word(s) abandoned"), 1u) << log;
    EXPECT_FALSE(psx::mdecTransferPending(m.core));
    EXPECT_EQ(m.core.dma.owed, 0u) << "an abandoned transfer does not complete";
}

TEST_F(MdecDmaTest, OutputDeferralIsLoggedOnceUntilTheOwedCountChanges) {
    const std::string log = captureLog("mdecdma", [&] {
        m.start(1, 0x80120000, 0x00020008, 0);  // 2 blocks of 8 words
        // This read and the next one find the same 16 words owed, so neither may repeat the
        // deferral line.
        m.read(kMdecStatus);
        // Channel registers lie 0x10 bytes apart, so this is the CHCR of channel 1.
        m.read(kChcr + 0x10);
        // Half of the transfer becomes available, which lowers the owed count from 16 to 8 and
        // permits one new log line.
        for (std::uint32_t i = 0; i < 8; ++i) mdec.output.push_back({0xE000 + i, 0});
        m.read(kMdecData);
        m.read(kMdecStatus);
    });
    EXPECT_EQ(countOf(log, "DMA1(out) deferred: 16 word(s) pending, awaiting decoder output"), 1u) << log;
    EXPECT_EQ(countOf(log, "DMA1(out) deferred: 8 word(s) pending, awaiting decoder output"), 1u) << log;
    EXPECT_NE(log.find("DMA1(out) start madr=80120000 bcr=00020008 words=16 canread=false"), std::string::npos) << log;
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m.ramWord(0x120000 + 4 * i), 0xE000 + i);
    EXPECT_EQ(m.read(kChcr + 0x10), kStart) << "still running";
}

TEST_F(MdecDmaTest, OutputWordsLandAtTheirOffsetsAndComplete) {
    // The target is the word's turn plus its offset: 0xB goes to 1 + 1 = 2 (0x130008) and 0xC to 2
    // - 1 = 1 (0x130004). The offset must wrap in 32 bits for the step back to work.
    mdec.output = {{0xA, 0}, {0xB, 1}, {0xC, 0xFFFFFFFF}, {0xD, 0}};
    const std::uint64_t dropsBefore = m.dmaDrops();
    const std::string log = captureLog("mdecdma", [&] { m.start(1, 0x80130000, 0x00020002, 0); });
    EXPECT_EQ(m.ramWord(0x130000), 0xAu);
    EXPECT_EQ(m.ramWord(0x130008), 0xBu);  // one word further than its turn
    EXPECT_EQ(m.ramWord(0x130004), 0xCu);  // one word back
    EXPECT_EQ(m.ramWord(0x13000C), 0xDu);
    EXPECT_EQ(m.dmaDrops() - dropsBefore, 2u) << "one drop per block of BS words";
    EXPECT_EQ(countOf(log, "DMA1(out) complete"), 1u) << log;
    EXPECT_EQ(m.read(kChcr + 0x10), 0u);
}

TEST_F(MdecDmaTest, ChcrReadPumpsAStalledTransfer) {
    fillInput(32);
    mdec.stalled = true;
    mdec.status = 0x0010;  // no command busy, parameters still owed
    const std::string log = captureLog("mdecdma", [&] { m.start(0, 0x80100000, 32, 1); });
    EXPECT_EQ(countOf(log, "DMA0(in)  deferred: 16 word(s) pending, no decode command in flight"), 1u) << log;
    // Taken from the Core's field and not with m.read, because a bus read of CHCR pumps the
    // transfer and would disturb the state being checked.
    EXPECT_EQ(m.core.dma.channels[0].chcr, kStart | 1);
    mdec.stalled = false;
    // The read runs the decoder, which empties the FIFO, then pushes the last 16 words. The start
    // bit is therefore already gone from the value returned.
    EXPECT_EQ(m.read(kChcr), 1u) << "the guest's poll lets the transfer finish";
    EXPECT_EQ(mdec.decoded.size() + mdec.fifo.size(), 32u);
}

TEST_F(MdecDmaTest, WedgeIsReportedOnceUntilTheNextStart) {
    fillInput(32);
    mdec.stalled = true;
    // The decoder will not take input until it has run, and the status offers no output to drain,
    // so neither channel can move. These bits add up to the A0000010 in the report.
    mdec.status = kOutputEmpty | kCommandBusy | 0x0010;  // busy with nothing to give
    testing::internal::CaptureStderr();
    m.start(0, 0x80100000, 32, 1);
    m.read(kMdecStatus);
    m.read(kChcr);
    const std::string first = testing::internal::GetCapturedStderr();
    // Start and two polls all meet the same wedge, yet one report is allowed. The address is
    // 0x100000 + 16 * 4 = 0x100040, the first word not yet pushed.
    EXPECT_EQ(countOf(first,
                      "DMA pump wedged: no progress possible. DMA0 16 word(s) pending @00100040, DMA1 0 word(s) pending "
                      "@00000000, MDEC1 status=A0000010 (InCommand=1 outfifo_has_data=0)"),
              1u)
        << first;
    testing::internal::CaptureStderr();
    // A new start arms the report again, although the decoder is as stuck as before.
    m.start(0, 0x80100000, 32, 1);
    const std::string second = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(second, "DMA pump wedged"), 1u) << second;
}

TEST_F(MdecDmaTest, RetiredCommandWithInputOwedIsReportedOnce) {
    fillInput(32);
    mdec.stalled = true;
    // The busy bit is clear and the low half is 0xFFFF, which the report gives as InCommand clear
    // and InCounter=0xFFFF.
    mdec.status = kOutputEmpty | 0xFFFF;
    testing::internal::CaptureStderr();
    m.start(0, 0x80100000, 32, 1);
    m.read(kMdecStatus);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(log,
                      "DMA0 in: 16 word(s) pending @00100040 but the decode command has retired (InCommand clear, "
                      "InCounter=0xFFFF) — input remainder outlives the command; transfer cannot complete. MDEC1 "
                      "status=8000FFFF"),
              1u)
        << log;
}

TEST_F(MdecDmaTest, EmptyTransferCompletesAtOnce) {
    m.write(kDicr, 0x00820000);
    // With BCR 0 there are no words to move, so the start bit is already clear on return. Channel
    // 1 owes its completion as bit 1, hence the 2 below.
    m.start(1, 0x80100000, 0, 0);
    EXPECT_EQ(m.read(kChcr + 0x10), 0u);
    EXPECT_EQ(m.core.dma.owed, 2u);
    EXPECT_TRUE(mdec.events.empty()) << "nothing to move, no decoder run";
}

TEST(MdecDmaWithoutMdec, TransferWaitsWithoutReachingADevice) {
    Machine m;
    // No decoder is attached in this test. The transfer has to stay pending with its start bit set
    // instead of completing or calling through a missing device.
    m.start(0, 0x80100000, 16, 1);
    EXPECT_TRUE(psx::mdecTransferPending(m.core));
    EXPECT_EQ(m.read(kChcr), kStart | 1);
}

}  // namespace
