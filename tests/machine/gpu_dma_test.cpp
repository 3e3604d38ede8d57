// Channel 2: block transfers to and from the GPU, and ordering tables handed to the renderers'
// walk.

#include "machine/gpu_dma.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "dma_fakes.hpp"
#include "machine/precise_shadow.hpp"

namespace {

using dma_test::kChcr;
using dma_test::Machine;

// Bits of the channel control register: bit 0 gives the direction, set for RAM to GPU, and bits 9
// and 10 hold the sync mode.
constexpr std::uint32_t kFromRam = 1;
constexpr std::uint32_t kSyncBlocks = 1u << 9;
constexpr std::uint32_t kSyncList = 2u << 9;
constexpr std::uint32_t kSyncMode3 = 3u << 9;

// Stands in for the renderer side and records each request the channel makes. The gpu pointer must
// be set before a transfer starts, because the poll reads the number of words sent through it.
class FakeServices final : public psx::GpuDmaServices {
public:
    std::vector<std::size_t> pollsAtWord;  // GP0 words sent when each poll ran
    std::vector<std::uint32_t> walks;
    std::vector<std::uint32_t> scenes;
    bool sceneDue = false;
    dma_test::FakeGpu* gpu = nullptr;

    std::uint32_t blockDmaWriter() override { return 0x42; }
    void pollPresentDue() override { pollsAtWord.push_back(gpu->gp0.size()); }
    bool sceneDumpDue() override { return sceneDue; }
    void logScene(psx::Core&, std::uint32_t head) override { scenes.push_back(head); }
    void walkOrderingTable(psx::Core&, psx::GpuPort& port, std::uint32_t head) override {
        EXPECT_EQ(&port, gpu);
        walks.push_back(head);
    }
    std::uint32_t ownerOf(std::uint32_t) override { return 0; }
    std::string describeNodeWriter(psx::Core&, std::uint32_t) override { return {}; }
    void latchDrawListCycle(psx::Core&, std::uint32_t, std::string_view, std::string_view) override {}
};

class GpuDmaTest : public testing::Test {
protected:
    GpuDmaTest() {
        services.gpu = &m.gpu();
        m.core.dma.gpuServices = &services;
        // 64 numbered words cover the longest transfer below (48 words), and the value of each
        // word tells its position.
        for (std::uint32_t i = 0; i < 64; ++i) m.setRamWord(0x10000 + 4 * i, 0xB000 + i);
    }

    Machine m;
    FakeServices services;
};

TEST_F(GpuDmaTest, BlockModesCountWordsAndPollThePresentClockPerBlock) {
    struct Case {
        const char* what;
        std::uint32_t chcr, bcr;
        std::size_t words;
        std::vector<std::size_t> polls;
    };
    // The low half of BCR is the block size in words and the high half the block count. Mode 1
    // multiplies them, 3 * 16 = 48, and polls before each block, at 0, 16 and 32 words. Modes 0
    // and 3 ignore the count, so 0x00030008 sends 8 words and not 24, and a transfer of no words
    // does not poll at all.
    const Case cases[] = {
        {"mode 1, BA 0 sends nothing", kSyncBlocks, 0x00000010, 0, {}},
        {"mode 0, same BCR sends BS words", 0, 0x00000010, 16, {0}},
        {"mode 1, 3 blocks of 16", kSyncBlocks, 0x00030010, 48, {0, 16, 32}},
        {"mode 0, block size 0", 0, 0x00030000, 0, {}},
        {"mode 3 counts like mode 0", kSyncMode3, 0x00030008, 8, {0}},
    };
    for (const Case& c : cases) {
        m.gpu().gp0.clear();
        services.pollsAtWord.clear();
        m.start(2, 0x80010000, c.bcr, c.chcr | kFromRam);
        ASSERT_EQ(m.gpu().gp0.size(), c.words) << c.what;
        for (std::size_t i = 0; i < c.words; ++i) EXPECT_EQ(m.gpu().gp0[i].word, 0xB000 + i) << c.what;
        EXPECT_EQ(services.pollsAtWord, c.polls) << c.what;
        // Channel registers are 0x10 apart, so 0x20 past the first one is channel 2. The start bit
        // must also clear when no word was sent, or a guest waiting for it would hang.
        EXPECT_EQ(m.read(kChcr + 0x20) & dma_test::kStart, 0u) << c.what;
    }
}

TEST_F(GpuDmaTest, WordsCarryTheirGuestAddressAndTheBlockDmaWriter) {
    // The address is given in the uncached segment, but the origins name the same RAM through
    // 0x80000000. It begins two words into the numbered area, hence 0xB002.
    m.start(2, 0xA0010008, 0x00010002, kSyncBlocks | kFromRam);
    ASSERT_EQ(m.gpu().gp0.size(), 2u);
    EXPECT_EQ(m.gpu().gp0[0].word, 0xB002u);
    EXPECT_EQ(m.gpu().gp0[0].origin.guestAddress, 0x80010008u);
    EXPECT_EQ(m.gpu().gp0[1].origin.guestAddress, 0x8001000Cu);
    EXPECT_EQ(m.gpu().gp0[1].origin.writerId, 0x42u);
    EXPECT_EQ(m.gpu().gp0[1].origin.nodeAddress, 0u) << "a block is no ordering-table node";
    EXPECT_EQ(m.gpu().recordStartLines.size(), 1u) << "the field count is noted once per transfer";
}

// The companion travels only while the word still holds the value its record was made for.
TEST_F(GpuDmaTest, WordsCarryTheirVertexShadowCompanion) {
    psx::PreciseShadow& shadow = m.core.preciseShadow;
    shadow.setEnabled(true);
    psx::PrecisePayload payload;
    payload.x = 12.25f;
    payload.y = -3.5f;
    payload.depth = 100.0f;
    payload.depthOffset = 1.5f;
    payload.extra = -2.0f;
    payload.provenance = 0x80012340;
    // Of the three words sent, this record matches what RAM holds, the next was made for 0xDEAD
    // while RAM holds 0xB001, and the third word has no record at all.
    shadow.setWord(0x80010000, 0xB000, payload);
    shadow.setWord(0x80010004, 0xDEAD, payload);  // made for another value
    m.start(2, 0x80010000, 0x00010003, kSyncBlocks | kFromRam);
    ASSERT_EQ(m.gpu().gp0.size(), 3u);
    const psx::Gp0Companion& c = m.gpu().gp0[0].origin.companion;
    EXPECT_TRUE(c.present);
    EXPECT_EQ(c.x, 12.25f);
    EXPECT_EQ(c.y, -3.5f);
    EXPECT_EQ(c.depth, 100.0f);
    // The depth offset and the extra value travel as raw float bits, so they are compared as bit
    // patterns and not as numbers.
    EXPECT_EQ(c.depthOffsetBits, std::bit_cast<std::uint32_t>(1.5f));
    EXPECT_EQ(c.extraBits, std::bit_cast<std::uint32_t>(-2.0f));
    EXPECT_EQ(c.writerPc, 0x80012340u);
    EXPECT_FALSE(m.gpu().gp0[1].origin.companion.present) << "the word no longer holds its record's value";
    EXPECT_FALSE(m.gpu().gp0[2].origin.companion.present);
}

TEST_F(GpuDmaTest, GpuToRamGoesThroughTheNormalStorePath) {
    // The counters run from the machine's start, so the checks below compare differences and not
    // totals.
    const auto stores = [&] { return m.core.executor().invalidations(psx::InvalidationSource::MappedStore); };
    const std::uint64_t before = stores();
    const std::uint64_t dmaBefore = m.dmaDrops();
    // Without kFromRam the words flow from the GPU to RAM. The fake GPU delivers 0x7000, 0x7001
    // and so on.
    m.start(2, 0x80020000, 0x00010004, kSyncBlocks);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.ramWord(0x20000 + 4 * i), 0x7000 + i);
    EXPECT_EQ(stores() - before, 4u) << "every word is a mapped store";
    EXPECT_EQ(m.dmaDrops(), dmaBefore) << "the read-back drops nothing as DMA";
    EXPECT_TRUE(m.gpu().recordStartLines.empty());
}

TEST_F(GpuDmaTest, LinkedListGoesToTheRenderersWalk) {
    // DICR with the master enable (bit 23) and the enable for channel 2 (bit 16 + 2), so the
    // completed list leaves bit 2 set in owed.
    m.write(0x1F8010F4, 0x00840000);
    // The head loses its segment bits and its two lowest bits: 0x80123457 becomes 0x123454.
    m.start(2, 0x80123457, 0, kSyncList | kFromRam);
    EXPECT_EQ(m.core.gpuListHead, 0x123454u);
    EXPECT_EQ(services.walks, (std::vector<std::uint32_t>{0x123454}));
    EXPECT_TRUE(services.scenes.empty()) << "no scene dump unless the frame matches";
    // The channel sends no list words itself. Reading the nodes is left to the walk.
    EXPECT_TRUE(m.gpu().gp0.empty());
    EXPECT_EQ(m.core.dma.owed, 1u << 2);

    services.sceneDue = true;
    m.start(2, 0x80100000, 0, kSyncList | kFromRam);
    EXPECT_EQ(services.scenes, (std::vector<std::uint32_t>{0x100000}));
    // A due scene dump comes on top of the walk and does not replace it.
    EXPECT_EQ(services.walks.size(), 2u);
}

TEST(GpuDmaWithoutServices, BlocksStillReachTheGpuAndListsOnlyKeepTheirHead) {
    Machine m;
    m.setRamWord(0x100, 0x1234);
    // Sync mode 0 with a block size of 1 sends a single word.
    m.start(2, 0x80000100, 1, kFromRam);
    ASSERT_EQ(m.gpu().gp0.size(), 1u);
    EXPECT_EQ(m.gpu().gp0[0].word, 0x1234u);
    // With no services attached there is nobody to name a writer, so the id stays 0.
    EXPECT_EQ(m.gpu().gp0[0].origin.writerId, 0u);
    m.start(2, 0x80000200, 0, kSyncList | kFromRam);
    EXPECT_EQ(m.core.gpuListHead, 0x200u);
    // The control register reads back without its start bit, so the list counts as finished
    // although nothing walked it.
    EXPECT_EQ(m.read(kChcr + 0x20), kSyncList | kFromRam);
}

}  // namespace
