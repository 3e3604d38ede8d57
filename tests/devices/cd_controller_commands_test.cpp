// The controller's ports, response ring and command sequencer, with the drive's own timings
// and replies as the oracle.

#include <gtest/gtest.h>

#include <optional>

#include "cd_fixture.hpp"

namespace {

using cdtest::CdcBench;
using Bytes = std::vector<std::uint8_t>;

// The due time is exact: written at 1,000, the command shows nothing at 21,814 and raises INT3 at
// 21,815. The 20,815 cycles are 12,315 for the first step plus 8,500 to the answer.
TEST(CdcSequencer, GetstatIsBusyFromTheWriteAndAnswersAfter20815Cycles) {
    CdcBench b;
    b.clock = 1'000;
    b.command(0x01);
    EXPECT_EQ(b.cdc.readRegister(0) & 0x80, 0x80);
    EXPECT_FALSE(b.at(1'000 + 20'814));
    EXPECT_EQ(b.interrupt(), 0);
    EXPECT_TRUE(b.at(1'000 + 20'815));
    EXPECT_TRUE(b.cdc.irqPending);
    EXPECT_EQ(b.cdc.readRegister(0) & 0x80, 0);
    EXPECT_EQ(b.interrupt(), 3);
    EXPECT_EQ(b.response(), Bytes{0x02});
    EXPECT_FALSE(b.cdc.seqActive);  // no second response
}

// Each step is timed from when the previous one was due, not from when it was polled. Three
// parameters give 12,315 + 3 * 1,815 = 17,760, and 8,500 more give 26,260.
TEST(CdcSequencer, EachParameterByteAdds1815CyclesOnAFixedChain) {
    CdcBench b;
    b.command(0x02, {0x00, 0x02, 0x00});
    EXPECT_EQ(b.cdc.nextEventTime(), 12'315u);
    // Polls that come late do not move the chain: the command is due at 26,260 all the same.
    b.at(13'000);
    // By now the steps due at 14,130 and 15,945 have passed, which leaves 17,760 as the next one.
    b.at(17'000);
    EXPECT_EQ(b.cdc.nextEventTime(), 12'315u + 3 * 1'815);
    EXPECT_FALSE(b.at(26'259));
    EXPECT_TRUE(b.at(26'260));
    EXPECT_EQ(b.take(), Bytes{0x02});
}

TEST(CdcSequencer, ParametersWrittenWhileTheSequencerRunsAreTaken) {
    CdcBench b;
    // Setmode is started without its parameter. The byte still counts if it arrives before the
    // sequencer collects parameters, and it adds its 1,815 cycles to the wait.
    b.command(0x0E);
    b.cdc.writeRegister(2, 0x80);  // Setmode's byte, after the command byte
    b.at(12'315 + 1'815 + 8'500);
    EXPECT_EQ(b.take(), Bytes{0x02});
    EXPECT_EQ(b.cdc.mode, 0x80);

    b.runCommand(0x0D, {0x01, 0x05});  // Setfilter
    EXPECT_EQ(b.take(), Bytes{0x02});
    EXPECT_EQ(b.cdc.filterFile, 1);
    EXPECT_EQ(b.cdc.filterChannel, 5);
}

// A position that is not BCD is refused with error 0x10 and the earlier target stays.
TEST(CdcCommands, SetlocConvertsBcdMinutesSecondsAndSectors) {
    // A target that no accepted row produces, so a refused Setloc that still changed it would be
    // noticed.
    constexpr std::int32_t kEarlier = 1'234;
    struct Case {
        std::uint8_t mm, ss, ff;
        std::optional<std::int32_t> lba;  // none: refused
    } cases[] = {
        {0x00, 0x02, 0x00, 0},
        {0x00, 0x01, 0x74, -1},  // the last frame of the lead-in: no position on the disc
        {0x01, 0x00, 0x00, 4'350},
        {0x12, 0x34, 0x56, (12 * 60 + 34) * 75 + 56 - 150},
        {0x99, 0x59, 0x74, (99 * 60 + 59) * 75 + 74 - 150},
        {0x00, 0x1A, 0x8F, std::nullopt},
        {0x0A, 0x02, 0x00, std::nullopt},
        {0xA0, 0x02, 0x00, std::nullopt},
        {0x00, 0x02, 0x0F, std::nullopt},
    };
    // The digits are decimal and 150 frames of lead-in are subtracted: 12:34:56 is 754 seconds *
    // 75 + 56 - 150 = 56,456. In the refused rows one hexadecimal digit above 9, high or low, is
    // enough.
    for (const Case& c : cases) {
        CdcBench b;
        b.cdc.targetLba = kEarlier;
        b.runCommand(0x02, {c.mm, c.ss, c.ff});
        EXPECT_EQ(b.cdc.targetLba, c.lba.value_or(kEarlier))
            << std::hex << int{c.mm} << ":" << int{c.ss} << ":" << int{c.ff};
        EXPECT_EQ(b.interrupt(), c.lba ? 3 : 5);
        // An error answer is the status with bit 0 set, 0x02 becoming 0x03, followed by the error
        // code.
        EXPECT_EQ(b.take(), c.lba ? Bytes{0x02} : (Bytes{0x03, 0x10}));
        EXPECT_FALSE(b.cdc.seqActive);
    }
}

// An unknown command and a known one with the wrong number of parameters get the same error code,
// and neither leaves the sequencer active.
TEST(CdcCommands, InvalidCommandsAndWrongParameterCountsAnswerError0x20) {
    struct Case {
        std::uint8_t command;
        std::initializer_list<std::uint8_t> params;
    } cases[] = {
        {0x02, {0x00, 0x02}},  // Setloc with two bytes
        {0x17, {}},
        {0x18, {}},
        {0x00, {}},
        {0x1F, {}},
        {0x01, {0x00}},              // Getstat takes none
        {0x03, {0x01, 0x02}},        // Play takes at most one
        {0x0E, {}},                  // Setmode needs one
        {0x1D, {0x00}},              // GetQ needs two
    };
    for (const Case& c : cases) {
        CdcBench b;
        b.runCommand(c.command, c.params);
        EXPECT_EQ(b.interrupt(), 5) << "command 0x" << std::hex << int{c.command};
        EXPECT_EQ(b.take(), (Bytes{0x03, 0x20}));
        EXPECT_FALSE(b.cdc.seqActive);
        // Far longer than the 30,000,000 cycles ReadTOC adds to its seek, so a second response
        // scheduled by mistake would have come by now.
        b.after(100'000'000);
        EXPECT_EQ(b.interrupt(), 0) << "no second response";
    }
}

TEST(CdcCommands, AcknowledgedOnlyCommandsAnswerTheStatus) {
    // Play is in this list without a parameter: its track byte is optional, so only two or more
    // are refused.
    for (std::uint8_t command : {0x03, 0x04, 0x05, 0x0B, 0x0C, 0x0F, 0x1C}) {
        CdcBench b;
        b.runCommand(command);
        EXPECT_EQ(b.interrupt(), 3);
        EXPECT_EQ(b.take(), Bytes{0x02}) << std::hex << int{command};
        EXPECT_FALSE(b.cdc.seqActive);
    }
    CdcBench b;
    b.runCommand(0x1D, {0x01, 0x02});  // GetQ with its two bytes
    EXPECT_EQ(b.take(), Bytes{0x02});
}

TEST(CdcCommands, TestAnswersTheVersionOnlyForSubcommand0x20) {
    CdcBench b;
    b.runCommand(0x19, {0x20});
    EXPECT_EQ(b.take(), (Bytes{0x94, 0x09, 0x19, 0xC0}));
    // Any other subcommand tried here is simply acknowledged with the status.
    b.runCommand(0x19, {0x04});
    EXPECT_EQ(b.take(), Bytes{0x02});
}

// The status bit 0x02 is the motor. It decides whether MotorOn is accepted and how long Stop
// takes.
TEST(CdcCommands, MotorOnIsRefusedWhileTheMotorRunsAndAcceptedAfterStop) {
    CdcBench b;
    b.runCommand(0x07);
    EXPECT_EQ(b.take(), (Bytes{0x03, 0x20}));

    b.runCommand(0x08);  // Stop: the motor was on, so the second response comes 33,868 cycles on
    EXPECT_EQ(b.take(), Bytes{0x02});
    // Waiting one cycle less and then one more pins the delay to exactly 33,868 cycles.
    EXPECT_FALSE(b.after(33'867));
    EXPECT_TRUE(b.after(1));
    EXPECT_EQ(b.interrupt(), 2);
    // The second response carries the status after the motor has stopped, while the first still
    // showed it on.
    EXPECT_EQ(b.take(), Bytes{0x00});

    b.runCommand(0x07);
    EXPECT_EQ(b.take(), Bytes{0x00});  // the status before the motor started
    EXPECT_EQ(b.cdc.stat, 0x02);
    // 3,386,879 + 1 cycles: the motor start completes after 3,386,880.
    EXPECT_FALSE(b.after(3'386'879));
    EXPECT_TRUE(b.after(1));
    EXPECT_EQ(b.take(), Bytes{0x02});

    // The motor bit is cleared by hand so that Stop finds nothing to stop and takes its short
    // path.
    b.cdc.stat = 0;
    b.runCommand(0x08);  // Stop with the motor off and no read: 5,000 cycles
    b.take();
    EXPECT_FALSE(b.after(4'999));
    EXPECT_TRUE(b.after(1));
}

// The second response waits until the program has acknowledged the first, and the head arrives
// only along with that response.
TEST(CdcCommands, SeekCompletesOnlyOnceTheRingIsEmpty) {
    for (std::uint8_t seek : {0x15, 0x16}) {  // SeekL, SeekP
        CdcBench b;
        // BCD 00:02:10 is 2 * 75 + 10 - 150 = sector 10.
        b.runCommand(0x02, {0x00, 0x02, 0x10});  // LBA 10
        b.take();
        b.cdc.headerLatched = true;
        b.runCommand(seek);
        EXPECT_EQ(b.interrupt(), 3);
        EXPECT_EQ(b.cdc.headerLatched, seek == 0x15);  // SeekP forgets the header
        // Read after the first response is out, so the clock is the moment from which the seek is
        // counted.
        const std::uint64_t due = b.clock + b.cdc.seekTime(10);
        EXPECT_EQ(b.cdc.nextEventTime(), due);
        b.at(due + 1'000'000);  // long past due, but INT3 is still unacknowledged
        EXPECT_EQ(b.interrupt(), 3);
        EXPECT_EQ(b.cdc.headLba, 0u);
        b.take();
        // The seek was due long ago, so one cycle after the acknowledgement is enough to deliver
        // it.
        EXPECT_TRUE(b.after(1));
        EXPECT_EQ(b.interrupt(), 2);
        EXPECT_EQ(b.take(), Bytes{0x02});
        EXPECT_EQ(b.cdc.headLba, 10u);
    }
}

TEST(CdcCommands, InitMovesTheHeadToZeroOnlyWithItsSecondResponse) {
    CdcBench b;
    b.cdc.headLba = 500;
    b.cdc.mode = 0xA0;
    b.runCommand(0x0A);
    EXPECT_EQ(b.take(), Bytes{0x02});
    // The mode is cleared with the first response already, unlike the head position, which changes
    // 4,100,000 cycles later.
    EXPECT_EQ(b.cdc.mode, 0);
    EXPECT_EQ(b.cdc.headLba, 500u);
    EXPECT_FALSE(b.after(4'099'999));
    EXPECT_TRUE(b.after(1));
    EXPECT_EQ(b.cdc.headLba, 0u);
    EXPECT_EQ(b.take(), Bytes{0x02});
}

// The long delay applies only if a read was running, which is why the test starts one first.
TEST(CdcCommands, PauseDelayGrowsWithTheHeadAndDoublesAtSingleSpeed) {
    CdcBench b;
    b.cdc.startReadAt(4'500);
    b.runCommand(0x09);
    EXPECT_EQ(b.take(), Bytes{0x22});  // motor on and reading, before the pause
    EXPECT_EQ(b.cdc.stat, 0x02);
    // Pausing also cancels the drive's read event.
    EXPECT_FALSE(b.cdc.eventArmed);
    // At sector 4,500 this is 42,596 + 1,124,584 = 1,167,180 cycles, doubled to 2,334,360 because
    // the mode is single speed.
    const std::uint64_t delay = (4'500ull * 42'596 / 4'500 + 1'124'584) * 2;
    EXPECT_EQ(b.cdc.nextEventTime(), b.clock + delay);

    b.runCommand(0x09);  // no read ran: 5,000 cycles
    b.take();
    EXPECT_EQ(b.cdc.nextEventTime(), b.clock + 5'000);
}

// Both commands use the same second-response delay as Stop with the motor on.
TEST(CdcCommands, GetIdAndSetSessionCompleteAfter33868Cycles) {
    CdcBench b;
    b.runCommand(0x1A);
    EXPECT_EQ(b.take(), Bytes{0x02});
    EXPECT_FALSE(b.after(33'867));
    EXPECT_TRUE(b.after(1));
    EXPECT_EQ(b.interrupt(), 2);
    EXPECT_EQ(b.take(), (Bytes{0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}));

    b.runCommand(0x12, {0x01});
    b.take();
    EXPECT_TRUE(b.after(33'868));
    EXPECT_EQ(b.take(), Bytes{0x02});
}

TEST(CdcCommands, ReadTocCompletesAfterASeekToZeroAnd30MillionCycles) {
    CdcBench b;
    // Set by hand to show that ReadTOC forgets a latched header, as SeekP does and SeekL does not.
    b.cdc.headerLatched = true;
    b.runCommand(0x1E);
    EXPECT_FALSE(b.cdc.headerLatched);
    b.take();
    EXPECT_EQ(b.cdc.nextEventTime(), b.clock + b.cdc.seekTime(0) + 30'000'000);
}

// With no sector header latched the command has nothing to report and fails; afterwards the eight
// latched bytes come back unchanged and without a status byte in front.
TEST(CdcCommands, GetlocLAnswersTheLatchedHeaderOrError0x80) {
    CdcBench b;
    b.runCommand(0x10);
    EXPECT_EQ(b.take(), (Bytes{0x03, 0x80}));
    b.cdc.latchedHeaderBytes = {0x00, 0x02, 0x16, 0x02, 0x01, 0x02, 0x64, 0x00};
    b.cdc.headerLatched = true;
    b.runCommand(0x10);
    EXPECT_EQ(b.take(), (Bytes{0x00, 0x02, 0x16, 0x02, 0x01, 0x02, 0x64, 0x00}));
}

// The two TOC commands fail with code 0x10 and the position command with 0x80, all with the error
// bit set in the status.
TEST(CdcCommands, WithoutADiscTheTocAndPositionCommandsAnswerErrors) {
    CdcBench b;
    b.runCommand(0x13);
    EXPECT_EQ(b.take(), (Bytes{0x03, 0x10}));
    b.runCommand(0x14, {0x01});
    EXPECT_EQ(b.take(), (Bytes{0x03, 0x10}));
    b.runCommand(0x11);
    EXPECT_EQ(b.take(), (Bytes{0x03, 0x80}));
}

// The result is travel time, at least 20,000 cycles, plus one extra that depends on the drive's
// state. The far seek travels 2,250 * 33,868,800 / 324,000 = 235,200 cycles and adds 10,160,640.
// While reading, distances of 3 and 11 sectors cost extra, but 2 and 12 do not.
TEST(CdcSeekTime, FollowsDistanceMotorAndReadState) {
    struct Case {
        const char* what;
        std::uint8_t stat;
        std::uint32_t reading;
        // Bit 0x80 selects double speed, which halves the extra for an idle drive and for a short
        // seek while reading: 2,475,904 becomes 1,237,952.
        std::uint8_t mode;
        // Ignored while the motor is off: from 5,000 the trip to 100 would exceed the floor, but
        // counted from zero it does not.
        std::uint32_t head;
        std::int64_t target;
        std::uint64_t cycles;
    } cases[] = {
        // 100 sectors take 3,386,880,000 / 324,000 = 10,453 cycles, below the 20,000 floor.
        {"motor off counts from zero", 0x00, 0, 0x00, 5'000, 100, 20'000 + 33'868'800},
        {"far seek", 0x02, 1, 0x00, 0, 2'250, 2'250ull * 33'868'800 / 324'000 + 10'160'640},
        {"idle drive, single speed", 0x02, 0, 0x00, 1'000, 1'100, 20'000 + 2'475'904},
        {"idle drive, double speed", 0x02, 0, 0x80, 1'100, 1'000, 20'000 + 1'237'952},
        {"reading, 3 sectors, single", 0x22, 1, 0x00, 1'000, 1'003, 20'000 + 1'806'336},
        {"reading, 11 sectors, double", 0x22, 1, 0x80, 1'000, 989, 20'000 + 903'168},
        {"reading, 2 sectors", 0x22, 1, 0x00, 1'000, 1'002, 20'000},
        {"reading, 12 sectors", 0x22, 1, 0x00, 1'000, 1'012, 20'000},
    };
    for (const Case& c : cases) {
        CdcBench b;
        b.cdc.stat = c.stat;
        b.cdc.reading = c.reading;
        b.cdc.mode = c.mode;
        b.cdc.headLba = c.head;
        EXPECT_EQ(b.cdc.seekTime(c.target), c.cycles) << c.what;
    }
}

TEST(CdcRing, HoldsSevenResponsesAndDropsTheEighth) {
    CdcBench b;
    for (std::uint8_t i = 1; i <= 8; ++i) b.cdc.queueResponse(3, &i, 1);
    // This counts responses that have become the current one, not those queued. The rest move up
    // one by one as each is taken, which is why it ends at 7.
    EXPECT_EQ(b.cdc.responsesPresented, 1u);
    for (std::uint8_t i = 1; i <= 7; ++i) {
        EXPECT_EQ(b.take(), Bytes{i});
    }
    // The eighth response was lost when it was queued and does not appear once room is free.
    EXPECT_EQ(b.interrupt(), 0);
    EXPECT_EQ(b.cdc.responsesPresented, 7u);
}

// Acknowledging clears the interrupt type but not the bytes, so a handler may acknowledge first
// and read afterwards. Past the last byte the port reads 0 and the response bit 0x20 goes off.
TEST(CdcRing, TheLastResponseStaysReadableAfterItsAcknowledgement) {
    CdcBench b;
    const std::uint8_t bytes[] = {0x11, 0x22};
    b.cdc.queueResponse(3, bytes, 2);
    b.acknowledge();
    EXPECT_EQ(b.interrupt(), 0);
    EXPECT_EQ(b.response(), (Bytes{0x11, 0x22}));
    EXPECT_EQ(b.cdc.readRegister(1), 0);
    EXPECT_EQ(b.cdc.readRegister(1), 0);
    EXPECT_EQ(b.cdc.readRegister(0) & 0x20, 0);
}

TEST(CdcRing, AcknowledgeBit6ClearsOnlyTheParameterFifo) {
    CdcBench b;
    // A response may have no bytes, in which case the pointer is null.
    b.cdc.queueResponse(3, nullptr, 0);
    b.cdc.writeRegister(2, 0x55);
    EXPECT_EQ(b.cdc.readRegister(0) & 0x08, 0);  // parameter FIFO not empty
    b.acknowledge(0x40);
    EXPECT_EQ(b.cdc.paramCount, 0);
    // 0x08 means the parameter FIFO is empty and 0x10 that it has room, so after the clear both
    // are set.
    EXPECT_EQ(b.cdc.readRegister(0) & 0x18, 0x18);
    EXPECT_EQ(b.interrupt(), 3);
}

TEST(CdcRing, InterruptEnableGatesTheLine) {
    CdcBench b;
    b.bank(1);
    // In bank 1 this register is the interrupt enable mask; zero lets a response be queued without
    // raising the line.
    b.cdc.writeRegister(2, 0x00);
    b.cdc.queueResponse(3, nullptr, 0);
    EXPECT_FALSE(b.cdc.irqPending);
    // The type is visible even while masked. The upper three bits read as ones, so type 3 gives
    // 0xE3; in bank 0 the same register gives the mask instead, here 0xE0.
    EXPECT_EQ(b.cdc.readRegister(3), 0xE3);
    b.bank(0);
    EXPECT_EQ(b.cdc.readRegister(3), 0xE0);
    b.bank(1);
    b.cdc.writeRegister(2, 0x1F);  // the head's type becomes enabled
    EXPECT_TRUE(b.cdc.irqPending);
    // Cleared by hand so that a second raise, caused by writing the same mask again, could be
    // seen.
    b.cdc.irqPending = false;
    b.cdc.writeRegister(2, 0x1F);  // already enabled: nothing new
    EXPECT_FALSE(b.cdc.irqPending);
    b.bank(0);
    EXPECT_EQ(b.cdc.readRegister(3), 0xFF);
    b.acknowledge();
    EXPECT_EQ(b.cdc.readRegister(3), 0xE0);  // index 1, empty ring
}

TEST(CdcPorts, StatusShowsIndexParameterFifoAndResponse) {
    CdcBench b;
    b.bank(2);
    // Index 2, FIFO empty and FIFO not full add up to 0x1A.
    EXPECT_EQ(b.cdc.readRegister(0), 0x02 | 0x08 | 0x10);
    b.bank(0);
    for (int i = 0; i < 17; ++i) b.cdc.writeRegister(2, static_cast<std::uint8_t>(i));
    EXPECT_EQ(b.cdc.paramCount, 16);  // the 17th byte is dropped
    // Index 0 with a full FIFO: neither the empty nor the has-room bit is set.
    EXPECT_EQ(b.cdc.readRegister(0), 0x00);
    b.bank(3);
    b.cdc.writeRegister(1, 0x01);  // ignored outside bank 0
    EXPECT_FALSE(b.cdc.seqActive);
}

TEST(CdcLibraryInterface, IssueCommandDropsAPendingSecondResponse) {
    CdcBench b;
    b.runCommand(0x1A);  // GetID: second response scheduled
    // The index is moved off 0 so the check below can show that issueCommand puts it back.
    b.bank(1);
    b.cdc.issueCommand(0x01);
    EXPECT_EQ(b.cdc.indexRegister, 0u);
    EXPECT_EQ(b.cdc.command, 0x01);
    // GetID's first response is still in the ring; only its second one was dropped, and this takes
    // the first.
    b.take();
    b.after(20'815);
    EXPECT_EQ(b.take(), Bytes{0x02});
    // GetID's second response would have been due after 33,868 cycles, so silence for this long
    // shows it is gone.
    b.after(1'000'000);
    EXPECT_EQ(b.interrupt(), 0);
}

TEST(CdcLibraryInterface, StartReadAtFinishesTheCommandInFlightAndReads) {
    CdcBench b;
    // This Setloc names sector 5 and is not yet answered when the read starts. The target ends at
    // 42, so the command is completed before startReadAt sets its own position.
    b.command(0x02, {0x00, 0x02, 0x05});
    b.cdc.startReadAt(42);
    EXPECT_EQ(b.cdc.targetLba, 42);
    EXPECT_EQ(b.cdc.headLba, 42u);
    EXPECT_EQ(b.cdc.reading, 1u);
    EXPECT_EQ(b.cdc.stat, 0x22);
    EXPECT_EQ(b.interrupt(), 3);  // Setloc answered at once
    std::uint8_t bytes[1] = {};
    // Returns the number of bytes copied: the one status byte first, then 0 when nothing is left.
    EXPECT_EQ(b.cdc.drainResponse(bytes, 1), 1);
    EXPECT_EQ(bytes[0], 0x02);
    EXPECT_EQ(b.cdc.drainResponse(bytes, 1), 0);
}

}  // namespace
