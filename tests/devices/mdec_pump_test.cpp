// The MDEC on a machine: tables and a macroblock in through DMA channel 0, pixels out through
// channel 1, driven by the machine's own pump.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "devices/mdec/mdec.hpp"
#include "devices/mdec/device.hpp"
#include "devices/mdec/tables.hpp"
#include "machine/game_hardware.hpp"
#include "mdec_fixture.hpp"

namespace {

using namespace mdec_test;

constexpr std::uint32_t kMadr = 0x1F801080;  // + 0x10 x channel
constexpr std::uint32_t kBcr = 0x1F801084;
constexpr std::uint32_t kChcr = 0x1F801088;
constexpr std::uint32_t kChcrStart = 1u << 24;
constexpr std::uint32_t kFromRam = 1;
constexpr std::uint32_t kInputArea = 0x100000;
constexpr std::uint32_t kOutputArea = 0x180000;

class MdecMachineTest : public testing::Test {
protected:
    MdecMachineTest() : hw(psx::makeGameHardware()), core(hw->core), record(psx::mdec::allocState()) {
        psx::mdec::select(record);
        psx::mdec::power();
        hw->mdec = &device;
        write(kControl, psx::mdec::kControlDmaIn | psx::mdec::kControlDmaOut);
    }
    ~MdecMachineTest() override {
        psx::mdec::select(nullptr);
        psx::mdec::freeState(record);
    }

    void write(std::uint32_t address, std::uint32_t value) {
        core.write32(address, value, psx::InvalidationSource::MappedStore);
    }

    // Blocks of 16 words in, 32 out unless told otherwise.
    void startChannel(std::uint32_t channel, std::uint32_t address, std::uint32_t words, std::uint32_t direction,
                      std::uint32_t block = 0) {
        if (block == 0) block = channel == 0 ? 16 : 32;
        write(kMadr + 0x10 * channel, 0x80000000 | address);
        write(kBcr + 0x10 * channel, (words / block) << 16 | block);
        write(kChcr + 0x10 * channel, direction | kChcrStart);
    }
    bool channelRunning(std::uint32_t channel) { return (core.read32(kChcr + 0x10 * channel) & kChcrStart) != 0; }

    // Quantization tables of 1 (DC) and 8, and the standard scale matrix, through channel 0.
    void loadTables() {
        std::vector<std::uint32_t> quant(32, 0x08080808);
        quant[0] = 0x08080801;
        quant[16] = 0x08080801;
        sendByDma(kSetQuant | 1, quant);
        ASSERT_FALSE(channelRunning(0));
        psx::mdec::DefaultTables tables;
        psx::mdec::buildTables(tables);
        std::vector<std::uint32_t> scale;
        for (int i = 0; i < 64; i += 2)
            scale.push_back(static_cast<std::uint16_t>(tables.scale[i]) |
                            std::uint32_t{static_cast<std::uint16_t>(tables.scale[i + 1])} << 16);
        sendByDma(kSetScale, scale);
        ASSERT_FALSE(channelRunning(0));
        ASSERT_EQ(record->IDCTMatrix[0], 2896);
    }

    // A command through the data port and its words through channel 0.
    void sendByDma(std::uint32_t command, const std::vector<std::uint32_t>& words) {
        for (std::size_t i = 0; i < words.size(); ++i)
            core.poke32(kInputArea + 4 * static_cast<std::uint32_t>(i), words[i]);
        write(kData, command);
        startChannel(0, kInputArea, static_cast<std::uint32_t>(words.size()), kFromRam);
    }

    std::unique_ptr<psx::GameHardware> hw;
    psx::Core& core;
    psx::mdec::Mdec* record;
    psx::mdec::MdecDevice device;
};

TEST_F(MdecMachineTest, MacroblockDecodesIntoSixteenPixelRowsInRam) {
    ASSERT_NO_FATAL_FAILURE(loadTables());

    // Cr, Cb, Y0-Y3 flat, padded with fillers to a whole number of DMA blocks.
    std::vector<std::uint16_t> halves;
    for (std::int32_t c : {40, -30, 200, -300, 100, 450}) {
        halves.push_back(dc(1, c));
        halves.push_back(kEndOfBlock);
    }
    halves.resize(32, kEndOfBlock);
    startChannel(1, kOutputArea, 128, 0);
    sendByDma(kDecode | kDepth15 | 16, packHalfwords(halves));

    EXPECT_FALSE(channelRunning(0));
    EXPECT_FALSE(channelRunning(1));
    const std::uint32_t quadrant[2][2] = {{0x4A744A74, 0x2D6C2D6C}, {0x46324632, 0x5AF85AF8}};
    for (std::uint32_t row = 0; row < 16; ++row)
        for (std::uint32_t column = 0; column < 8; ++column)
            ASSERT_EQ(core.read32(kOutputArea + 4 * (row * 8 + column)), quadrant[row / 8][column / 4])
                << "row " << row << " word " << column;
    EXPECT_EQ(core.read32(kOutputArea + 4 * 128), 0u) << "nothing beyond the macroblock";
}

// A public hardware test reads the MDEC with 8-word blocks: every block size must move the whole
// decode, its last words included, into the same picture.
TEST_F(MdecMachineTest, AWholeFrameReadsTheSameWithAnyOutputBlockSize) {
    ASSERT_NO_FATAL_FAILURE(loadTables());
    // 320 x 240 in 300 flat macroblocks of their own colour, padded to whole input blocks.
    constexpr std::uint32_t kMacroblocks = 20 * 15;
    constexpr std::uint32_t kPictureWords = kMacroblocks * 128;
    std::vector<std::uint16_t> halves;
    for (std::uint32_t mb = 0; mb < kMacroblocks; ++mb) {
        const auto shade = static_cast<std::int32_t>(mb % 50);
        for (std::int32_t c : {shade - 25, 25 - shade, 2 * shade - 40, 40 - shade, shade, 30})
            halves.insert(halves.end(), {dc(1, c), kEndOfBlock});
    }
    halves.resize((halves.size() + 31) / 32 * 32, kEndOfBlock);
    const std::vector<std::uint32_t> input = packHalfwords(halves);

    std::vector<std::uint32_t> reference;
    for (std::uint32_t block : {32u, 2u, 8u, 16u}) {
        for (std::uint32_t i = 0; i <= kPictureWords; ++i) core.poke32(kOutputArea + 4 * i, 0);
        startChannel(1, kOutputArea, kPictureWords, 0, block);
        sendByDma(kDecode | kDepth15 | static_cast<std::uint32_t>(input.size()), input);
        EXPECT_FALSE(channelRunning(0)) << block;
        EXPECT_FALSE(channelRunning(1)) << "blocks of " << block << ": the whole picture arrived";
        std::vector<std::uint32_t> picture(kPictureWords);
        for (std::uint32_t i = 0; i < kPictureWords; ++i) picture[i] = core.read32(kOutputArea + 4 * i);
        EXPECT_EQ(std::count(picture.begin(), picture.end(), 0u), 0) << "blocks of " << block << ": no black word";
        EXPECT_EQ(core.read32(kOutputArea + 4 * kPictureWords), 0u) << "nothing beyond the picture";
        if (reference.empty()) reference = picture;
        EXPECT_EQ(picture, reference) << "blocks of " << block;
    }
}

// Three 4-bit blocks are 24 words: read in blocks of 16, the second block holds the last 8,
// which go once the decode is over.
TEST_F(MdecMachineTest, TheLastWordsOfADecodeGoInAShortBlock) {
    ASSERT_NO_FATAL_FAILURE(loadTables());
    std::vector<std::uint16_t> halves;
    for (std::int32_t c : {-20, 30, 60}) halves.insert(halves.end(), {dc(1, c), kEndOfBlock});
    halves.resize(32, kEndOfBlock);
    const std::vector<std::uint32_t> input = packHalfwords(halves);
    std::vector<std::uint32_t> pictures[2];
    const std::uint32_t blocks[2][2] = {{8, 3}, {16, 2}};  // size, count
    for (int i = 0; i < 2; ++i) {
        for (std::uint32_t w = 0; w < 32; ++w) core.poke32(kOutputArea + 4 * w, 0);
        startChannel(1, kOutputArea, blocks[i][0] * blocks[i][1], 0, blocks[i][0]);
        sendByDma(kDecode | kDepth4 | static_cast<std::uint32_t>(input.size()), input);
        EXPECT_FALSE(channelRunning(1)) << "blocks of " << blocks[i][0];
        for (std::uint32_t w = 0; w < 24; ++w) pictures[i].push_back(core.read32(kOutputArea + 4 * w));
    }
    EXPECT_EQ(std::count(pictures[0].begin(), pictures[0].end(), 0u), 0);
    EXPECT_EQ(pictures[1], pictures[0]);
}

}  // namespace
