// The two ports: status bits, reset, FIFO limits, the table commands and the DMA handshakes.

#include <climits>

#include "mdec_fixture.hpp"

namespace {

using namespace mdec_test;
namespace mdec = psx::mdec;

// Drives the decoder through its command and control ports, then checks the status word and the
// decoder's record. A command word goes in first, then the data words it asks for, and the decoder
// advances only with input and a positive cycle budget, which mdec::run tops up. Finished blocks
// wait for room in the output, so reading the output can in turn free the input.
TEST_F(MdecTest, StatusAfterPowerShowsOnlyAnEmptyOutput) { EXPECT_EQ(status(), 0x80000000u); }

TEST_F(MdecTest, StatusOfADecodeInFlightCarriesCommandBitsAndWordsOwed) {
    control(mdec::kControlDmaIn | mdec::kControlDmaOut);
    write(kDecode | kDepth15 | kSigned | kMaskBit | 2);  // bits 28-25 all set
    mdec::run(1);
    // Command bits 28-25 appear two places lower, 0x1E000000 >> 2 = 0x07800000, and the low half
    // holds the words owed less one: 1 for two words, 0xFFFF once none are left.
    EXPECT_EQ(status(), 0x80000000u | 0x20000000u | 0x10000000u | 0x07800000u | 1u);
    write(0xFE00FE00);
    write(0xFE00FE00);
    EXPECT_FALSE(m().InCommand);
    EXPECT_EQ(status() & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(status() & (mdec::kStatusBusy | mdec::kStatusDmaIn), 0u);
}

TEST_F(MdecTest, DmaInNeedsEnableCommandEmptyInputAndWordsOwed) {
    write(kDecode | 4);
    EXPECT_FALSE(mdec::dmaInReady()) << "input DMA not enabled";
    control(mdec::kControlDmaIn);
    EXPECT_TRUE(mdec::dmaInReady());
    EXPECT_EQ(status() & mdec::kStatusDmaIn, mdec::kStatusDmaIn);
    write(0xFE00FE00);  // waits in the input: the command has no cycles left to take it
    EXPECT_FALSE(mdec::dmaInReady()) << "input not empty";
}

TEST_F(MdecTest, InputBeyondThirtyTwoWordsIsDroppedAndFullIsReported) {
    write(kDecode | 100);  // suspended before it starts: no cycles
    for (std::uint32_t i = 0; i < 33; ++i) write(0x1000 + i);
    EXPECT_EQ(m().InFIFO.in_count, 32u);
    EXPECT_EQ(status() & mdec::kStatusInFull, mdec::kStatusInFull);
    // The command word took slot 0, so the ring wrapped there with the 32nd word.
    EXPECT_EQ(m().InFIFO.data[0], 0x1000u + 31);
    // The dropped 33rd word, 0x1020, must not move the write position.
    EXPECT_EQ(m().InFIFO.write_pos, 1u);
}

TEST_F(MdecTest, EmptyOutputReadsZero) {
    EXPECT_EQ(readData(), 0u);
    // Starts nonzero so that a read which left the offset alone would fail.
    std::uint32_t offset = 77;
    EXPECT_EQ(mdec::dmaRead(offset), 0u);
    EXPECT_EQ(offset, 0u);
}

TEST_F(MdecTest, ControlResetClearsTheDecoderButKeepsTables) {
    setQuantTables(7, 9);
    write(kDecode | kDepth15 | 10);
    write(dc(3, 5));
    m().PixelBufferCount32 = 32;
    control(mdec::kControlReset | mdec::kControlDmaOut | 0x1234);
    // The reset bit acts but is not kept; the other bits are stored as written.
    EXPECT_EQ(m().Control, mdec::kControlDmaOut | 0x1234u);
    EXPECT_FALSE(m().InCommand);
    EXPECT_EQ(m().Command, 0u);
    EXPECT_EQ(m().InCounter, 0u);
    EXPECT_EQ(m().MDRPhase, 0);
    EXPECT_EQ(m().ClockCounter, 0);
    EXPECT_EQ(m().CoeffIndex, 0u);
    EXPECT_EQ(m().QScale, 0u);
    EXPECT_EQ(m().Coeff[0], 0);
    EXPECT_EQ(m().PixelBufferCount32, 0u);
    EXPECT_EQ(m().InFIFO.in_count, 0u);
    EXPECT_EQ(m().OutFIFO.in_count, 0u);
    EXPECT_EQ(m().QMatrix[0][0], 7u);
    EXPECT_EQ(m().QMatrix[1][5], 9u);
}

TEST_F(MdecTest, QuantCommandWithoutBitZeroFillsOnlyTheLuminanceTable) {
    std::vector<std::uint32_t> words;
    // Four entries to a word, lowest byte first: word 1 is 0x07060504, so entry i holds i and any
    // misplaced byte shows.
    for (std::uint32_t i = 0; i < 16; ++i) words.push_back(0x03020100u + 0x04040404u * i);
    send(kSetQuant, words);
    EXPECT_FALSE(m().InCommand) << "16 words end the command";
    for (int i = 0; i < 64; ++i) EXPECT_EQ(m().QMatrix[0][i], i);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(m().QMatrix[1][i], 0);
    write(kSetQuant);  // the next word is a command again
    EXPECT_TRUE(m().InCommand);
}

TEST_F(MdecTest, QuantCommandWithBitZeroFillsBothTables) {
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i < 32; ++i) words.push_back(0x03020100u + 0x04040404u * i);
    write(kSetQuant | 1);
    // The command needs a cycle to start and set its count; 32 words owed then read as 31.
    mdec::run(1);
    EXPECT_EQ(status() & 0xFFFF, 31u);
    for (std::size_t i = 0; i < 31; ++i) write(words[i]);
    EXPECT_TRUE(m().InCommand) << "one word still owed";
    write(words[31]);
    EXPECT_FALSE(m().InCommand);
    for (int i = 0; i < 128; ++i) EXPECT_EQ((&m().QMatrix[0][0])[i], i);
}

TEST_F(MdecTest, ScaleMatrixIsStoredTransposedAndDividedByEight) {
    std::vector<std::uint32_t> words(32, 0);
    words[0] = 0xFFF8u | 0xFFF9u << 16;  // entries 0 and 1: -8 and -7
    words[4] = 0x0010u | 0x7FFFu << 16;  // entries 8 and 9: 16 and 32767
    words[31] = 0x8000u | 0x0007u << 16;  // entries 62 and 63
    send(kSetScale, words);
    EXPECT_FALSE(m().InCommand);
    EXPECT_EQ(m().IDCTMatrix[0], -1);
    // -7 becomes -1, not 0, so the division by eight rounds down as an arithmetic shift does.
    EXPECT_EQ(m().IDCTMatrix[8], -1) << "entry 1 goes to row 1, column 0";
    EXPECT_EQ(m().IDCTMatrix[1], 2) << "entry 8 goes to row 0, column 1";
    EXPECT_EQ(m().IDCTMatrix[9], 4095);
    // Entry 62 is row 7, column 6, so it lands at 6 * 8 + 7 = 55, and -32768 / 8 = -4096.
    EXPECT_EQ(m().IDCTMatrix[55], -4096) << "entry 62";
    EXPECT_EQ(m().IDCTMatrix[63], 0);
}

TEST_F(MdecTest, UnknownCommandLeavesItsLowBitsAsWordsOwedAndEndsAtOnce) {
    write(0x00001234);
    mdec::run(1);
    EXPECT_FALSE(m().InCommand);
    // Here the low half is the command's own, not one less as for a known command.
    EXPECT_EQ(status() & 0xFFFF, 0x1234u);
    write(0xE0000000 | 0xFFFF);
    mdec::run(1);
    EXPECT_EQ(status() & 0xFFFF, 0xFFFFu);
}

TEST_F(MdecTest, DecodeOfZeroWordsOwesNothing) {
    write(kDecode);
    mdec::run(1);
    EXPECT_FALSE(m().InCommand);
    EXPECT_EQ(m().InCounter, mdec::kNoWordsOwed);
}

TEST_F(MdecTest, RunSaturatesTheCycleBudget) {
    // The budget is signed, so a sum past INT_MAX that wrapped would turn negative and stall the
    // decoder; it must stick at the top instead.
    for (int i = 0; i < 3; ++i) mdec::run(mdec::kPumpCycles);
    EXPECT_EQ(m().ClockCounter, INT_MAX);
}

TEST_F(MdecTest, PushInputTakesNothingWithoutACommand) {
    const std::uint32_t words[4] = {1, 2, 3, 4};
    control(mdec::kControlDmaIn);
    EXPECT_EQ(psx::pushMdecInput(words, 4), 0u);
    EXPECT_EQ(m().InFIFO.in_count, 0u);
}

TEST_F(MdecTest, PushInputStopsWhenOutputMustDrainFirst) {
    setQuantTables(1, 8);
    setStandardScale();
    control(mdec::kControlDmaIn | mdec::kControlDmaOut);
    // Five one-word 8-bit blocks of 16 output words each: after two the output is full, the
    // third waits in the decoder, the fourth in the input, and the fifth must wait for the reader.
    std::vector<std::uint16_t> halves;
    for (std::int32_t i = 0; i < 5; ++i) {
        halves.push_back(dc(1, 10 * i));
        halves.push_back(kEndOfBlock);
    }
    const std::vector<std::uint32_t> input = packHalfwords(halves);
    write(kDecode | kDepth8 | static_cast<std::uint32_t>(input.size()));
    EXPECT_EQ(psx::pushMdecInput(input.data(), 5), 4u);
    EXPECT_TRUE(mdec::dmaOutReady(32));
    EXPECT_EQ(m().InFIFO.in_count, 1u);
    std::uint32_t offset = 0;
    // Emptying the output lets the third and fourth blocks through, which fills it again and frees
    // the input for the fifth word. The next 32 reads then leave only the fifth block's 16 words.
    for (int i = 0; i < 32; ++i) mdec::dmaRead(offset);
    EXPECT_EQ(psx::pushMdecInput(input.data() + 4, 1), 1u);
    for (int i = 0; i < 32; ++i) mdec::dmaRead(offset);
    EXPECT_FALSE(m().InCommand);
    EXPECT_EQ(m().OutFIFO.in_count, 16u);
}

TEST_F(MdecTest, LoadedStateIsBoundedBeforeUse) {
    m().InFIFO.in_count = 40;
    m().InFIFO.read_pos = 37;
    m().OutFIFO.write_pos = 0xFFFFFFFF;
    m().PixelBufferCount32 = 60;
    mdec::boundLoadedState(m());
    // Counts run from 0 to 32, both valid, so they are reduced modulo 33 (40 - 33 = 7), while
    // positions wrap modulo 32 (37 - 32 = 5).
    EXPECT_EQ(m().InFIFO.in_count, 7u);
    EXPECT_EQ(m().InFIFO.read_pos, 5u);
    EXPECT_EQ(m().OutFIFO.write_pos, 31u);
    // 60 modulo 49, which keeps counts up to 48 as they are.
    EXPECT_EQ(m().PixelBufferCount32, 11u);
}

TEST_F(MdecTest, SelectingNoRecordFallsBackToTheDefault) {
    mdec::Mdec* mine = &m();
    // current() returns a reference, so there must be a record behind it even after a null
    // selection.
    mdec::select(nullptr);
    EXPECT_NE(&mdec::current(), mine);
    mdec::select(mine);
    EXPECT_EQ(&mdec::current(), mine);
}

TEST_F(MdecTest, PowerKeepsFifoWordsAndClearsEverythingElse) {
    write(kDecode | 5);
    write(0xABCD1234);
    m().QMatrix[1][3] = 9;
    mdec::power();
    // Slot 0 held the command. The old word stays in slot 1, but with a count of 0 it is no longer
    // queued.
    EXPECT_EQ(m().InFIFO.data[1], 0xABCD1234u);
    EXPECT_EQ(m().InFIFO.in_count, 0u);
    EXPECT_FALSE(m().InCommand);
    EXPECT_EQ(m().QMatrix[1][3], 0u);
}

TEST_F(MdecTest, DecoderWaitsForTheCyclesOfACompletedBlock) {
    setQuantTables(1, 8);
    setStandardScale();
    control(mdec::kControlReset);  // keeps the tables, empties the cycle budget
    write(kDecode | kDepth8 | 2);  // the command word costs the one cycle it was given
    EXPECT_EQ(m().MDRPhase, 2);
    mdec::run(1);
    write(dc(1, 10) | std::uint32_t{kEndOfBlock} << 16);  // a block: 512 cycles
    // The whole block is charged at once, taking the budget to -511. Its pixels come out only when
    // the budget is above zero again, after 512 more cycles.
    EXPECT_EQ(m().ClockCounter, 1 - 512);
    EXPECT_EQ(m().MDRPhase, 6);
    EXPECT_EQ(m().OutFIFO.in_count, 0u);
    mdec::run(511);
    EXPECT_EQ(m().OutFIFO.in_count, 0u) << "budget at 0 is not enough";
    mdec::run(1);
    EXPECT_EQ(m().OutFIFO.in_count, 16u);
    EXPECT_EQ(m().MDRPhase, 4);
}

}  // namespace
