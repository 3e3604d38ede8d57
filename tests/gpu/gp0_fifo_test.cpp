/*
 * Checks how words written to GP0 are queued, dropped, charged and run, and what the command table
 * says about each opcode. A word joins the FIFO, and the runner takes the command at the head once
 * all its words are there, the current phase permits it and the draw-time budget is not negative.
 * Tests that set the budget by hand write with rawGp0. Several tests put InCmd and InCmd_CC in
 * place directly, to enter a multi-part command halfway. The last tests read the table's rows
 * without sending any words.
 */
#include <gtest/gtest.h>

#include "gpu/command_fifo.hpp"
#include "gpu/command_runner.hpp"
#include "gpu/command_table.hpp"
#include "gpu_fixture.hpp"

namespace psx::gpu::test {
namespace {

class Gp0FifoTest : public GpuFixture {
protected:
    // Holds back every command that is not a state command.
    void stallBudget() { state().DrawTimeAvail = -1; }
    // Counts words, not commands.
    std::uint32_t queued() const { return processState().BlitterFIFO.in_count; }
};

struct FifoLimitCase {
    const char* what;
    std::uint32_t head;
    std::uint32_t accepted;  // words the FIFO holds when the next one is dropped
};

class FifoLimit : public Gp0FifoTest, public ::testing::WithParamInterface<FifoLimitCase> {};

// Beyond 16 words only the head command's fallback length more are taken.
TEST_P(FifoLimit, TakesFallbackLengthWordsBeyondSixteen) {
    const FifoLimitCase c = GetParam();
    stallBudget();
    rawGp0(c.head);
    // With the head stalled nothing leaves the queue, and 40 words in all exceed the largest limit
    // tested, 19.
    for (int i = 1; i < 40; ++i) rawGp0(0x00000000);
    EXPECT_EQ(queued(), c.accepted) << c.what;
}

// Each expected count is 16 plus the fallback length, such as 16 + 3 = 19 for a rectangle. The
// labels pass through caseName because googletest test names cannot hold spaces or commas.
INSTANTIATE_TEST_SUITE_P(HeadCommands, FifoLimit,
                         ::testing::Values(FifoLimitCase{"rectangle, fallback 3", 0x60000000, 19},
                                           FifoLimitCase{"textured rectangle, fallback 3", 0x64000000, 19},
                                           FifoLimitCase{"1x1 rectangle, fallback 2", 0x68000000, 18},
                                           FifoLimitCase{"polygon, fallback 1", 0x20000000, 17},
                                           FifoLimitCase{"copy, fallback 2", 0x80000000, 18}),
                         [](const ::testing::TestParamInfo<FifoLimitCase>& info) { return caseName(info.param.what); });

TEST_F(Gp0FifoTest, DroppedWordsCountEveryRefusal) {
    stallBudget();
    // The counter is compared as a difference, so drops counted earlier do not matter.
    const std::uint32_t before = state().DroppedWords;
    rawGp0(0x60000000);
    // Each word carries its own index, so the last queue slot shows which word was refused.
    for (int i = 1; i < 20; ++i) rawGp0(i);
    EXPECT_EQ(queued(), 19u);
    EXPECT_EQ(state().DroppedWords - before, 1u);
    // The 20th word was lost; the queue holds words 0-18.
    EXPECT_EQ(state().BlitterFIFO.data[18], 18u);
}

TEST_F(Gp0FifoTest, ReadBackHoldsSixteenWordsAndGp1ResetEndsIt) {
    gp0({0xC0000000, 0x00000000, 0x00010004});  // 4 x 1 pixels
    ASSERT_EQ(state().InCmd, kPhaseReadBack);
    const std::uint32_t before = state().DroppedWords;
    // These would run at once in the idle phase, but a read-back holds them. The limit is a plain
    // 16 here, with no fallback words on top, so 4 of the 20 are lost.
    for (int i = 0; i < 20; ++i) gp0({0xE3000000});
    EXPECT_EQ(queued(), 16u);
    EXPECT_EQ(state().DroppedWords - before, 4u);

    // The reset ends the read-back without its pixels being read, and throws away the queued
    // words.
    gp1(0x01000000);
    EXPECT_EQ(state().InCmd, kPhaseNone);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(Gp0FifoTest, WordsQueuedDuringReadBackRunOnePerLaterWrite) {
    gp0({0xC0000000, 0x00000000, 0x00010002});  // 2 x 1: one GPUREAD word
    gp0({0xE3000000 | 5, 0xE3000000 | 6, 0xE3000000 | 7});
    EXPECT_EQ(queued(), 3u);
    // Two 16-bit pixels fill one 32-bit word, so this single read completes the transfer.
    gpuRead();
    ASSERT_EQ(state().InCmd, kPhaseNone);
    // Finishing the read-back does not run the queue; the waiting words need another write to set
    // them going.
    EXPECT_EQ(state().ClipX0, 0);
    gp0({0xE4000000});  // queued behind the three; the runner takes the oldest
    EXPECT_EQ(state().ClipX0, 5);
    // One word came in and one was run: 3 + 1 - 1 = 3.
    EXPECT_EQ(queued(), 3u);
}

TEST_F(Gp0FifoTest, CommandRunsOnlyWhenWhole) {
    const std::uint32_t before = state().CommandsRun;
    // A fill takes three words: colour, position and size. With two of them nothing may be drawn
    // or counted.
    gp0({0x02FFFFFF, 0x00000000});
    EXPECT_EQ(state().CommandsRun, before);
    EXPECT_EQ(pixel(0, 0), 0);
    // The size word, 16 wide and 1 high, completes the command; white is stored as 0x7FFF, five
    // bits per channel.
    gp0({0x00010010});
    EXPECT_EQ(state().CommandsRun, before + 1);
    EXPECT_EQ(pixel(0, 0), 0x7FFF);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(Gp0FifoTest, NegativeBudgetHoldsDrawingButNotStateCommands) {
    stallBudget();
    rawGp0(0xE3000000 | 9);  // state command: runs, no charge
    EXPECT_EQ(state().ClipX0, 9);
    EXPECT_EQ(state().DrawTimeAvail, -1);
    rawGp0(0xE6000001);  // not a state command: waits
    EXPECT_EQ(state().MaskSetOR, 0u);
    EXPECT_EQ(queued(), 1u);

    state().DrawTimeAvail = 10;
    // Refilling the budget does not start the waiting command by itself, so the runner is called
    // here.
    runCommands(queued());
    EXPECT_EQ(state().MaskSetOR, 0x8000u);
    EXPECT_EQ(state().DrawTimeAvail, 8);  // the runner's 2
}

TEST_F(Gp0FifoTest, OpcodesWithoutHandlerTakeOneWordUncharged) {
    // Each of these is consumed even though it does nothing, otherwise it would block the queue
    // for good. The budget stays at 100 because no charge is made.
    for (std::uint32_t op : {0x00u, 0x03u, 0x1Eu, 0xE0u, 0xE7u, 0xFFu}) {
        state().DrawTimeAvail = 100;
        rawGp0(op << 24 | 0x123456);
        EXPECT_EQ(queued(), 0u) << op;
        EXPECT_EQ(state().DrawTimeAvail, 100) << op;
    }
}

TEST_F(Gp0FifoTest, PolylineContinuationsAndTerminator) {
    GpuState& s = state();
    // Enters the continuation phase by hand, so no first segment has to be drawn.
    s.InCmd = kPhasePolyline;
    s.InCmd_CC = 0x58;  // Gouraud: colour then position per vertex
    const std::uint32_t before = s.CommandsRun;
    gp0({0x00112233});
    EXPECT_EQ(s.CommandsRun, before);  // waits for the position
    gp0({0x00100010});
    EXPECT_EQ(s.CommandsRun, before + 1);
    EXPECT_EQ(s.InCmd, kPhasePolyline);
    // One word is enough to end the line; the runner must not wait for a position to go with it.
    gp0({0x55555555});  // the terminator sits in the colour slot
    EXPECT_EQ(s.InCmd, kPhaseNone);
    EXPECT_EQ(queued(), 0u);

    s.InCmd = kPhasePolyline;
    s.InCmd_CC = 0x48;  // flat: the position slot holds the terminator
    // Differs from the terminator above, yet both have 5 as the top digit of each half.
    gp0({0x50005000});
    EXPECT_EQ(s.InCmd, kPhaseNone);
}

TEST_F(Gp0FifoTest, QuadSecondHalfNeedsItsVertexWords) {
    GpuState& s = state();
    struct Case {
        std::uint8_t opcode;
        std::uint32_t words;
    };
    // One position word, plus one for texture coordinates and one for a colour: 0x28 needs 1, 0x2C
    // and 0x38 need 2, and 0x3C needs 3.
    for (const Case c : {Case{0x28, 1}, Case{0x2C, 2}, Case{0x38, 2}, Case{0x3C, 3}}) {
        s.InCmd = kPhaseQuadHalf;
        s.InCmd_CC = c.opcode;
        const std::uint32_t before = s.CommandsRun;
        // Sends all but the last word, to show that a partial vertex does not run.
        for (std::uint32_t i = 1; i < c.words; ++i) gp0({0});
        EXPECT_EQ(s.CommandsRun, before) << int{c.opcode};
        gp0({0});
        EXPECT_EQ(s.CommandsRun, before + 1) << int{c.opcode};
        EXPECT_EQ(queued(), 0u);
        gp1(0x01000000);
    }
}

TEST_F(Gp0FifoTest, TexturedPolygonAppliesItsTexturePageWithoutAHandler) {
    GpuState& s = state();
    // Flat textured triangle: the page is in the high half of word 4.
    gp0({0x24000000, 0, 0, 0, (0x01B3u << 16), 0, 0});
    // 0x01B3 splits into page x 3, the y bit, 1 in bits 5-6 and 3 in bits 7-8.
    EXPECT_EQ(s.TexPageX, 3u * 64);
    EXPECT_EQ(s.TexPageY, 256u);
    EXPECT_EQ(s.abr, 1u);
    EXPECT_EQ(s.TexMode, 3u);
    // Gouraud textured triangle: word 5.
    gp0({0x34000000, 0, 0, 0, 0, (0x0042u << 16), 0, 0, 0});
    // 0x0042 is page x 2 with 2 in bits 5-6. The y bit and mode are zero, so values left by the
    // first triangle would show.
    EXPECT_EQ(s.TexPageX, 2u * 64);
    EXPECT_EQ(s.TexPageY, 0u);
    EXPECT_EQ(s.abr, 2u);
    EXPECT_EQ(s.TexMode, 0u);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(Gp0FifoTest, RunnerChargesTwoPerNonStateCommand) {
    GpuState& s = state();
    s.DrawTimeAvail = 1000;
    rawGp0(0xE1000000);
    // 0xE1 is not a state command and costs 2; 0xE5 is one and costs nothing, so the total stays
    // at 998.
    EXPECT_EQ(s.DrawTimeAvail, 998);
    rawGp0(0xE5000000);
    EXPECT_EQ(s.DrawTimeAvail, 998);
    rawGp0(0x1F000000);
    EXPECT_EQ(s.DrawTimeAvail, 996);
    EXPECT_EQ(s.IRQPending, 1);
}

struct RowShapeCase {
    int opcode;
    int wordCount, fallbackLength, stateCommand;
};

TEST(CommandTable, RowShapes) {
    // Quads list only the words of their first triangle: 0x2C has 7, and the 2 words of its second
    // half arrive in the quad phase, 9 in all. Polylines likewise list only their first segment.
    const RowShapeCase cases[] = {
        {0x00, 1, 1, 1}, {0x01, 1, 2, 0}, {0x02, 3, 3, 0}, {0x10, 1, 1, 1}, {0x1F, 1, 1, 0},
        {0x20, 4, 1, 0}, {0x27, 7, 1, 0}, {0x2B, 4, 1, 0}, {0x2C, 7, 1, 0}, {0x33, 6, 1, 0},
        {0x34, 9, 1, 0}, {0x38, 6, 1, 0}, {0x3F, 9, 1, 0}, {0x40, 3, 1, 0}, {0x4F, 3, 1, 0},
        {0x50, 4, 1, 0}, {0x5F, 4, 1, 0}, {0x60, 3, 3, 0}, {0x64, 4, 3, 0}, {0x68, 2, 2, 0},
        {0x6C, 3, 3, 0}, {0x70, 2, 2, 0}, {0x77, 3, 3, 0}, {0x7B, 2, 2, 0}, {0x7C, 3, 3, 0},
        {0x80, 4, 2, 0}, {0x9F, 4, 2, 0}, {0xA0, 3, 2, 0}, {0xBF, 3, 2, 0}, {0xC0, 3, 2, 0},
        {0xDF, 3, 2, 0}, {0xE0, 1, 1, 1}, {0xE1, 1, 2, 0}, {0xE2, 1, 2, 0}, {0xE3, 1, 1, 1},
        {0xE4, 1, 1, 1}, {0xE5, 1, 1, 1}, {0xE6, 1, 2, 0}, {0xE7, 1, 1, 1}, {0xFF, 1, 1, 1},
    };
    const CommandTable& table = commandTable();
    for (const RowShapeCase& c : cases) {
        const CommandEntry& row = table[c.opcode];
        EXPECT_EQ(row.wordCount, c.wordCount) << std::hex << c.opcode;
        EXPECT_EQ(row.fallbackLength, c.fallbackLength) << std::hex << c.opcode;
        EXPECT_EQ(row.stateCommand, c.stateCommand) << std::hex << c.opcode;
    }
}

TEST(CommandTable, HandlerCells) {
    const CommandTable& table = commandTable();
    // 0xA0 and 0xC0 have no handler although their rows still ask for three words.
    for (int op : {0x00, 0x03, 0x10, 0x1E, 0xA0, 0xC0, 0xE0, 0xE7, 0xFF})
        for (const auto& mode : table[op].handlers)
            for (CommandHandler cell : mode) EXPECT_EQ(cell, nullptr) << std::hex << op;
    for (int op : {0x01, 0x02, 0x1F, 0x80, 0x9F, 0xE1, 0xE6}) {
        const CommandHandler first = table[op].handlers[0][0];
        // Without this check a row of null cells would pass the comparison below.
        ASSERT_NE(first, nullptr) << std::hex << op;
        for (const auto& mode : table[op].handlers)
            for (CommandHandler cell : mode) EXPECT_EQ(cell, first) << std::hex << op;
    }
    // Every row: TexMode 3 draws as 15-bit.
    for (int op = 0; op < 256; ++op)
        for (const auto& mode : table[op].handlers) {
            // The lower two bits of the column are the texture mode, and columns 4-7 repeat the
            // four modes. Rows without handlers pass as well, since null equals null.
            EXPECT_EQ(mode[3], mode[2]) << std::hex << op;
            EXPECT_EQ(mode[7], mode[6]) << std::hex << op;
        }
}

// The bodies are empty because the test compares only the addresses and never calls them.
void markerA(GpuState&, const std::uint32_t*) {}
void markerB(GpuState&, const std::uint32_t*) {}

TEST(CommandTable, SetHandlerFillsTheFifteenBitColumnPair) {
    CommandEntry row;
    // True selects columns 4-7 and mode 2 is the third of them, so this fills 6 and its twin 7.
    setHandler(row, 1, true, 2, markerA);
    setHandler(row, 1, false, 0, markerB);
    EXPECT_EQ(row.handlers[1][6], markerA);
    EXPECT_EQ(row.handlers[1][7], markerA);
    EXPECT_EQ(row.handlers[1][0], markerB);
    // The call for mode 2 was made with true, so the same mode in the other half must stay empty.
    EXPECT_EQ(row.handlers[1][2], nullptr);
    EXPECT_EQ(row.handlers[0][6], nullptr);
}

}  // namespace
}  // namespace psx::gpu::test
