// Reading: the sector grid, data-ready interrupts, the request register, the data FIFO by CPU
// and DMA, XA routing and owed completions, on a test disc.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cd_fixture.hpp"
#include "devices/cd/cd_controller_port.hpp"
#include "machine/game_hardware.hpp"
#include "machine/io_bus.hpp"
#include "support/log.hpp"

namespace {

using cdtest::CdcBench;
using psx::cd::Cdc;
using Bytes = std::vector<std::uint8_t>;

// Checks how the CD controller delivers sectors, by setting a cycle counter by hand, polling the
// controller and using its ports as a game would. A read starts with a command or startReadAt,
// at() or after() moves the clock to a sector boundary and polls, take() reads and acknowledges
// the response, and request(0x80) opens the data FIFO to the CPU or DMA. That order matters,
// because the FIFO yields zeros until it is requested. The CdcReading tests share one disc, while
// the owed-completion and machine tests build their own controllers and need none.
constexpr std::uint64_t kSingle = 451'584;
// Cycles from one sector to the next. Mode bit 0x80 selects this period, exactly half of kSingle.
constexpr std::uint64_t kDouble = 225'792;

// Each test gets a fresh controller and XA stream, but the disc is made once for the suite, so a
// test must leave it unchanged.
class CdcReading : public cdtest::TestDiscSuite<CdcReading> {
protected:
    // A disc that failed to build leaves disc_ null, and the fatal assertion then keeps the test
    // body from running and dereferencing it. Controller and stream point at each other: the
    // controller hands audio sectors over, and the stream reads its mode and filter from the
    // controller.
    void SetUp() override {
        ASSERT_NE(disc_, nullptr) << "the test disc could not be made";
        b.cdc.disc = disc_->disc.get();
        xa->reset();
        xa->disc = disc_->disc.get();
        xa->cdc = &b.cdc;
        b.cdc.xa = xa.get();
    }

    // A read from `lba` that begins at the current cycle.
    void readFrom(std::uint32_t lba) { b.cdc.startReadAt(lba); }

    // The expected bytes come straight from the disc image, bypassing the controller under test.
    Bytes userData(std::uint32_t lba) {
        Bytes bytes(2'048);
        EXPECT_TRUE(disc_->disc->readSector(lba, bytes.data()));
        return bytes;
    }

    // Does not request the FIFO itself; without an earlier request(0x80) the bytes are all zero.
    Bytes cpuRead(int count) {
        Bytes bytes;
        for (int i = 0; i < count; ++i) bytes.push_back(b.cdc.readRegister(2));
        return bytes;
    }

    CdcBench b;
    std::unique_ptr<psx::cd::XaStream> xa = std::make_unique<psx::cd::XaStream>();
};

TEST_F(CdcReading, ReadNAnnouncesSectorsOnAFixedGridFromTheCommand) {
    // 00:02:00 is LBA 0, since disc addresses start 150 frames before it. The target is then
    // overwritten directly, which saves converting dataLba to BCD minutes, seconds and frames.
    b.runCommand(0x02, {0x00, 0x02, 0x00});
    b.take();
    b.cdc.targetLba = static_cast<std::int32_t>(disc_->dataLba);
    b.runCommand(0x06);
    const std::uint64_t c = b.clock;  // the command executed here
    EXPECT_EQ(b.take(), Bytes{0x02});
    EXPECT_EQ(b.cdc.nextEventTime(), c + kSingle);
    EXPECT_FALSE(b.at(c + kSingle - 1));
    // Polling 100,000 cycles late must not shift the grid: the next event is still due at c + 2 *
    // kSingle, not one period after this poll.
    EXPECT_TRUE(b.at(c + kSingle + 100'000));  // a late poll
    EXPECT_EQ(b.interrupt(), 1);
    EXPECT_EQ(b.take(), Bytes{0x22});
    EXPECT_EQ(b.cdc.nextEventTime(), c + 2 * kSingle);
    b.request(0x80);
    EXPECT_EQ(cpuRead(2'048), userData(disc_->dataLba));
    EXPECT_FALSE(b.at(c + 2 * kSingle - 1));
    EXPECT_TRUE(b.at(c + 2 * kSingle));
    EXPECT_EQ(b.interrupt(), 1);
}

// A seek ends the read: the status loses its reading bit with the first response, and no sector
// is announced while the head moves or after it has arrived, until the next read command.
TEST_F(CdcReading, ASeekStopsTheRunningRead) {
    // A fresh bench for each seek command keeps the state left by the first from helping the
    // second pass.
    for (const std::uint8_t seek : {0x15, 0x16}) {  // SeekL, SeekP
        CdcBench d;
        d.cdc.disc = disc_->disc.get();
        d.cdc.xa = xa.get();
        d.cdc.targetLba = static_cast<std::int32_t>(disc_->dataLba);
        d.runCommand(0x06);
        d.take();
        EXPECT_TRUE(d.after(kSingle));
        EXPECT_EQ(d.take(), Bytes{0x22});
        d.cdc.targetLba = static_cast<std::int32_t>(disc_->dataLba + 20);
        const std::uint64_t seekTime = d.cdc.seekTime(d.cdc.targetLba);  // with the read still running
        d.runCommand(seek);
        const std::uint64_t executed = d.clock;
        // The first response still carries the status from before the seek, 0x22, while stat
        // itself has already dropped the reading bit 0x20.
        EXPECT_EQ(d.take(), Bytes{0x22}) << "seek 0x" << std::hex << int{seek};
        EXPECT_EQ(d.cdc.stat, 0x02);  // a command now would drop the seek's second response
        EXPECT_FALSE(d.at(executed + seekTime - 1));
        EXPECT_TRUE(d.at(executed + seekTime));
        EXPECT_EQ(d.interrupt(), 2);
        EXPECT_EQ(d.take(), Bytes{0x02});
        EXPECT_EQ(d.cdc.headLba, disc_->dataLba + 20);
        for (int period = 0; period < 4; ++period) EXPECT_FALSE(d.after(kSingle)) << "sector after the seek";
        EXPECT_EQ(d.interrupt(), 0);
        EXPECT_EQ(d.cdc.reading, 0u);

        d.runCommand(0x06);
        d.take();
        EXPECT_TRUE(d.after(kSingle));
        EXPECT_EQ(d.take(), Bytes{0x22});
        d.request(0x80);
        Bytes bytes(2'048);
        for (std::uint8_t& byte : bytes) byte = d.cdc.readRegister(2);
        // Sector 20 of DATA.BIN is filled with 21, so a read that resumed near its old position
        // would give different bytes.
        EXPECT_EQ(bytes, userData(disc_->dataLba + 20));
    }
}

// The first event loads its sector into the FIFO. The second finds that sector still there, so it
// only marks the next one pending. From the third on, each event moves the head over the pending
// sector and announces the one after it.
TEST_F(CdcReading, AnUntakenSectorIsReadPastOneSectorPerEvent) {
    vantor::log::set_channels("cdcpace");
    readFrom(disc_->dataLba);
    const std::uint32_t first = disc_->dataLba;
    b.at(kSingle);
    EXPECT_EQ(b.cdc.headLba, first);
    EXPECT_EQ(b.cdc.dataSize, 2'048);  // the first sector is loaded
    EXPECT_FALSE(b.cdc.sectorPending);
    b.take();
    b.at(2 * kSingle);
    EXPECT_TRUE(b.cdc.sectorPending);  // the next one is announced, not read
    EXPECT_EQ(b.cdc.headLba, first);
    b.take();
    for (std::uint32_t event = 3; event <= 5; ++event) {
        ::testing::internal::CaptureStderr();
        b.at(event * kSingle);
        const std::string log = ::testing::internal::GetCapturedStderr();
        // At event 3 the skipped sector is first + 1, at event 4 first + 2 and at event 5 first +
        // 3. INT0 appears because take() acknowledged the previous announcement, leaving no
        // interrupt current.
        EXPECT_THAT(log, ::testing::HasSubstr("sector @ " + std::to_string(first + event - 2) +
                                              " was left untaken (INT0 current); the head reads past it"));
        EXPECT_EQ(b.cdc.headLba, first + event - 2);
        EXPECT_TRUE(b.cdc.sectorPending);
        EXPECT_EQ(b.interrupt(), 1);
        b.take();
    }
    vantor::log::set_channels("");
}

TEST_F(CdcReading, HostPacedDriveHoldsAtTheFirstUntakenSector) {
    b.cdc.hostPaced = true;
    readFrom(disc_->dataLba);
    b.at(kSingle);
    b.take();
    b.at(2 * kSingle);
    b.take();
    EXPECT_TRUE(b.cdc.sectorPending);
    EXPECT_FALSE(b.at(3 * kSingle));
    EXPECT_FALSE(b.cdc.nextEventTime().has_value());  // held: nothing armed
    EXPECT_EQ(b.cdc.headLba, disc_->dataLba);

    b.at(3 * kSingle + 5'000);
    // The FIFO still holds the unread first sector, so this request only enables it and the
    // pending sector stays where it is.
    b.request(0x80);
    std::uint32_t words[512];
    EXPECT_EQ(b.cdc.dmaRead(words, 512), 512u);  // the first sector, emptied
    b.request(0x80);                              // now the announced one loads
    EXPECT_EQ(b.cdc.headLba, disc_->dataLba + 1);
    EXPECT_EQ(b.cdc.dataSize, 2'048);
    // Taking the pending sector restarts the drive with a full period from this request, at cycle
    // 1,811,336. The old grid would have put the event at 1,806,336.
    EXPECT_EQ(b.cdc.nextEventTime(), 3 * kSingle + 5'000 + kSingle);
    b.cdc.dmaRead(words, 512);
    EXPECT_EQ(words[0], 0x02020202u);  // DATA.BIN's second sector holds 2s
}

// Mode bit 0x20 delivers 2,340 bytes: the raw 2,352 without the 12 leading sync bytes. A request
// replaces the sector once 2,060 of them have been read, so a game may leave the last 280 unread.
TEST_F(CdcReading, WholeSectorModeCountsTheSectorTakenAfter2060Bytes) {
    b.cdc.setMode(0x20);
    readFrom(disc_->dataLba);
    b.at(kSingle);
    b.take();
    b.request(0x80);
    Bytes raw(2'352);
    ASSERT_TRUE(disc_->disc->readRaw(disc_->dataLba, raw.data(), 2'352));
    const Bytes head = cpuRead(2'048);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), raw.begin() + 12));
    b.at(2 * kSingle);
    b.take();
    b.request(0x80);  // 2,048 read: not yet consumed, only enables the FIFO again
    EXPECT_EQ(b.cdc.headLba, disc_->dataLba);
    EXPECT_TRUE(b.cdc.sectorPending);
    EXPECT_EQ(b.cdc.dataPos, 2'048);
    // Brings the position from 2,048 to 2,060, exactly the threshold, so the next request loads
    // the pending sector.
    cpuRead(12);
    b.request(0x80);
    EXPECT_EQ(b.cdc.headLba, disc_->dataLba + 1);
    EXPECT_FALSE(b.cdc.sectorPending);
    EXPECT_EQ(b.cdc.dataSize, 2'340);
    EXPECT_EQ(b.cdc.dataPos, 0);
}

TEST_F(CdcReading, DmaReadSizesFollowTheMode) {
    // The sizes in bytes are 2,048, 2,340 and 2,328. The last runs from raw byte 24 to the
    // sector's end at 2,352, and with both bits set 0x10 wins over 0x20.
    struct Case {
        std::uint8_t mode;
        std::uint32_t words;
        std::uint32_t firstRawByte;
    } cases[] = {{0x00, 512, 24}, {0x20, 585, 12}, {0x10, 582, 24}, {0x30, 582, 24}};
    Bytes raw(2'352);
    ASSERT_TRUE(disc_->disc->readRaw(disc_->dataLba, raw.data(), 2'352));
    for (const Case& c : cases) {
        CdcBench bench;
        bench.cdc.disc = disc_->disc.get();
        bench.cdc.setMode(c.mode);
        bench.cdc.startReadAt(disc_->dataLba);
        bench.at(kSingle);
        // The fill pattern shows which words were written. Asking for 600, more than any mode
        // supplies, checks that the words past the sector's end are zeroed.
        std::vector<std::uint32_t> words(600, 0xDEADBEEF);
        // A transfer before the request counts no words, yet still overwrites the buffer with
        // zeros.
        EXPECT_EQ(bench.cdc.dmaRead(words.data(), 600), 0u) << "not requested yet";
        EXPECT_EQ(words[0], 0u);
        bench.request(0x80);
        EXPECT_EQ(bench.cdc.dmaRead(words.data(), 600), c.words) << "mode 0x" << std::hex << int{c.mode};
        std::uint32_t expected = 0;
        std::memcpy(&expected, raw.data() + c.firstRawByte, 4);
        EXPECT_EQ(words[0], expected);
        EXPECT_TRUE(std::all_of(words.begin() + c.words, words.end(), [](std::uint32_t w) { return w == 0; }));
        EXPECT_EQ(bench.cdc.dataSize, 0);
        EXPECT_FALSE(bench.cdc.dataEnabled);
    }
}

// The clock stays at the first sector's event, so no other sector is pending and every request
// here acts on the same 2,048 bytes.
TEST_F(CdcReading, CpuReadsAndTheRequestRegisterKeepOrDropTheFifo) {
    readFrom(disc_->dataLba);
    b.at(kSingle);
    EXPECT_EQ(b.cdc.readRegister(2), 0) << "the FIFO is not enabled yet";
    b.request(0x80);
    EXPECT_EQ(b.cdc.readRegister(0) & 0x40, 0x40);
    EXPECT_EQ(cpuRead(3), (Bytes{1, 1, 1}));
    b.request(0x40);  // paused, contents kept
    // A read while paused gives 0 and must not advance the position, which is still 3 after the
    // FIFO is enabled again.
    EXPECT_EQ(b.cdc.readRegister(2), 0);
    b.request(0x80);
    EXPECT_EQ(b.cdc.dataPos, 3);
    // Dropping moves the position to the end but keeps the sector loaded, which is why the next
    // request can rewind it. Reading the last byte, further down, sets the size to 0 instead.
    b.request(0x00);  // the unread rest is dropped
    EXPECT_EQ(b.cdc.dataPos, 2'048);
    b.request(0x80);  // read to its end: the same bytes can be read again
    EXPECT_EQ(b.cdc.dataPos, 0);
    cpuRead(2'047);
    EXPECT_EQ(b.cdc.readRegister(2), 1);  // the last byte empties the FIFO
    EXPECT_EQ(b.cdc.dataSize, 0);
    EXPECT_FALSE(b.cdc.dataEnabled);
    EXPECT_EQ(b.cdc.readRegister(2), 0);
}

// Mode 0x48 combines XA playback (0x40) with the file and channel filter (0x08). From channel3Lba
// the disc holds two channel-3 sectors, one data sector and then channel 2, so each event meets
// the next case in turn.
TEST_F(CdcReading, XaModeRoutesAudioAndFiltersOtherChannels) {
    b.cdc.setFilter(1, 2);
    b.cdc.setMode(0x48);
    readFrom(disc_->channel3Lba);
    EXPECT_FALSE(b.at(kSingle));  // channel 3: dropped, no interrupt
    // A filtered sector raises no interrupt, but its header is still latched.
    EXPECT_TRUE(b.cdc.headerLatched);
    EXPECT_EQ(b.cdc.headLba, disc_->channel3Lba);
    EXPECT_FALSE(b.at(2 * kSingle));  // the second channel-3 sector moves the head on
    EXPECT_EQ(b.cdc.headLba, disc_->channel3Lba + 1);
    // The filter applies to audio only: this sector has file 0 and channel 0, yet it is announced.
    EXPECT_TRUE(b.at(3 * kSingle));  // the data sector in between
    EXPECT_EQ(b.interrupt(), 1);
    EXPECT_TRUE(b.cdc.sectorPending);
    EXPECT_EQ(xa->sectorsDecoded, 0u);
    b.take();
    EXPECT_FALSE(b.at(4 * kSingle));  // left untaken, the head reads past it; channel 2 plays
    EXPECT_EQ(b.cdc.headLba, disc_->channel2Lba);
    EXPECT_EQ(xa->sectorsDecoded, 1u);
    EXPECT_TRUE(xa->isActive());
    // The controller pushed this sector into the stream, which marks it live.
    EXPECT_EQ(xa->live, 1);

    b.cdc.setMode(0x08);  // XA-ADPCM off stops the stream
    EXPECT_FALSE(xa->isActive());
}

TEST_F(CdcReading, AReadPastTheEndStopsTheDriveAndSaysSo) {
    // The first LBA past the image, as sectors are numbered from 0.
    const std::uint32_t end = disc_->disc->framesPerHunk * disc_->disc->hunkCount;
    readFrom(end);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(b.at(kSingle));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("read: no data for LBA " + std::to_string(end) + "; data FIFO left empty"));
    // The end arrives as an ordinary sector interrupt, so a game can tell it from data only by the
    // missing reading bit in the status.
    EXPECT_EQ(b.interrupt(), 1);
    EXPECT_EQ(b.take(), Bytes{0x02});  // the status lacks the reading bit
    EXPECT_EQ(b.cdc.reading, 0u);
    EXPECT_FALSE(b.cdc.nextEventTime().has_value());
}

TEST_F(CdcReading, AReadFromTheLeadInFindsNoDataAndStops) {
    // 00:01:74 is frame 1 * 75 + 74 = 149, and 149 - 150 gives LBA -1. The log prints it unsigned,
    // as 4294967295.
    b.runCommand(0x02, {0x00, 0x01, 0x74});
    b.take();
    b.runCommand(0x1B);  // ReadS, at LBA -1
    EXPECT_EQ(b.take(), Bytes{0x02});
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(b.after(kSingle));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("read: no data for LBA 4294967295"));
    EXPECT_EQ(b.take(), Bytes{0x02});
    EXPECT_EQ(b.cdc.reading, 0u);
    EXPECT_EQ(b.cdc.dmaRead(nullptr, 0), 0u);
}

TEST_F(CdcReading, ADriveStopWithAFullRingIsLoggedAndNotAnnounced) {
    readFrom(disc_->dataLba);
    for (int i = 0; i < 7; ++i) b.cdc.queueResponse(3, nullptr, 0);
    ::testing::internal::CaptureStderr();
    // Called directly rather than through a poll. False means that nothing was announced, but the
    // read has ended all the same.
    EXPECT_FALSE(b.cdc.stopQueueFull(true));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("the drive stopped at LBA " + std::to_string(disc_->dataLba) +
                                     " with the response queue full; the guest will not learn the read ended"));
    EXPECT_EQ(b.cdc.reading, 0u);
}

TEST_F(CdcReading, SetmodeWhileArmedRestartsThePeriodFromNow) {
    readFrom(disc_->dataLba);
    b.at(100'000);
    b.cdc.setMode(0x80);
    // The new period counts in full from cycle 100,000, giving 325,792; the time already waited at
    // the old speed is not credited.
    EXPECT_EQ(b.cdc.nextEventTime(), 100'000 + kDouble);
}

TEST_F(CdcReading, PositionAndTableOfContentsComeFromTheDisc) {
    b.runCommand(0x13);
    EXPECT_EQ(b.take(), (Bytes{0x02, 0x01, 0x01}));
    b.runCommand(0x14, {0x01});
    EXPECT_EQ(b.take(), (Bytes{0x02, 0x00, 0x02}));
    // The low digit A makes the track number invalid. The reply then has the error bit 0x01 added
    // to the status, followed by an error code.
    b.runCommand(0x14, {0x1A});  // not BCD
    EXPECT_EQ(b.take(), (Bytes{0x03, 0x10}));
    b.runCommand(0x11);
    EXPECT_EQ(b.take(), (Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}));
    std::uint8_t out[8] = {};
    EXPECT_TRUE(b.cdc.positionQuery(out));

    readFrom(disc_->dataLba);
    // The commands above have moved the clock, so the sector is due one period after the present
    // cycle rather than at kSingle.
    b.after(kSingle);
    b.take();
    b.runCommand(0x10);  // GetlocL: the first sector's header and subheader
    Bytes raw(2'352);
    ASSERT_TRUE(disc_->disc->readRaw(disc_->dataLba, raw.data(), 2'352));
    EXPECT_EQ(b.take(), Bytes(raw.begin() + 12, raw.begin() + 20));
}

TEST(CdcOwedCompletions, AtOnceIsAnnouncedWhenTheRingEmpties) {
    CdcBench b;
    b.cdc.queueResponse(3, nullptr, 0);
    EXPECT_TRUE(b.cdc.oweReadCompletion(100, 4, 0x80, true));
    // The head moves when the completion is owed, not when it is announced: 100 + 4 sectors leaves
    // it at 104.
    EXPECT_EQ(b.cdc.headLba, 104u);
    // The unacknowledged response still occupies the ring, so even a completion due at once has to
    // wait.
    EXPECT_FALSE(b.at(10));
    b.take();
    // With the ring now empty, owedHold alone keeps the completion back.
    b.cdc.owedHold = true;
    EXPECT_FALSE(b.at(11));
    b.cdc.owedHold = false;
    EXPECT_TRUE(b.at(12));
    EXPECT_EQ(b.interrupt(), 1);
    EXPECT_EQ(b.cdc.owedCount, 0);
}

TEST(CdcOwedCompletions, DueTimesChainAndAFifthIsRefused) {
    CdcBench b;
    b.clock = 1'000;
    const std::uint64_t first = 1'000 + b.cdc.seekTime(100) + 4 * kDouble;
    EXPECT_TRUE(b.cdc.oweReadCompletion(100, 4, 0x80, false));
    EXPECT_EQ(b.cdc.owedDue[0], first);
    // Must be computed before the next call, because the call above has left the head at 104 and
    // the following one moves it again. The second completion starts from the first one's due
    // time, not from the present clock.
    const std::uint64_t second = first + b.cdc.seekTime(50) + 2 * kSingle;
    EXPECT_TRUE(b.cdc.oweReadCompletion(50, 2, 0x00, false));
    EXPECT_EQ(b.cdc.owedDue[1], second);
    EXPECT_TRUE(b.cdc.oweReadCompletion(0, 1, 0x00, true));
    EXPECT_TRUE(b.cdc.oweReadCompletion(0, 1, 0x00, true));
    // Four completions are already owed, which is the limit.
    EXPECT_FALSE(b.cdc.oweReadCompletion(0, 1, 0x00, true));
    EXPECT_FALSE(b.cdc.oweReadCompletion(0, 0, 0x00, true));
    EXPECT_EQ(b.cdc.nextEventTime(), first);
    EXPECT_FALSE(b.at(first - 1));
    EXPECT_TRUE(b.at(first));
    // One poll announces one completion. The two that need no delay stay behind the second, since
    // completions are served in order.
    EXPECT_EQ(b.cdc.owedCount, 3);
}

// No setClock call is made here, so there is no time to wait for: the interrupt is queued directly
// and nothing is left owed, even though the completion was not asked for at once.
TEST(CdcOwedCompletions, WithoutAClockTheCompletionIsQueuedAtOnce) {
    Cdc cdc;
    cdc.reset();
    EXPECT_TRUE(cdc.oweReadCompletion(10, 1, 0, false));
    EXPECT_EQ(cdc.currentInterrupt(), 1);
    EXPECT_EQ(cdc.owedCount, 0);
}

TEST(CdcMachine, TheIoBusAndMachineTimingReachTheController) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    Cdc cdc;
    cdc.reset();
    psx::cd::CdcPort port{cdc};
    hw->cd = &port;
    // As the time source's owner the port is driven by advance(), so this test never polls the
    // controller itself.
    hw->timing.attachTimeSource(&port);
    psx::Core& core = hw->core;
    psx::ioWrite(core, 0x1F801800, 0, 1);
    psx::ioWrite(core, 0x1F801801, 0x01, 1);  // Getstat
    const std::uint64_t start = hw->timing.now();
    EXPECT_EQ(*hw->timing.nextCdEvent(), 12'315u);
    // A command without parameters answers after 12,315 + 8,500 = 20,815 cycles, so this stops one
    // cycle short and the interrupt bit must still be clear.
    hw->timing.advance(20'814);
    EXPECT_EQ(hw->interrupts.stat & 4, 0u);
    hw->timing.advance(1);
    EXPECT_EQ(hw->timing.now(), start + 20'815);
    EXPECT_EQ(hw->interrupts.stat & 4, 4u);
    EXPECT_FALSE(cdc.irqPending);  // taken into I_STAT
    EXPECT_EQ(psx::ioRead(core, 0x1F801801, 1), 0x02u);
    psx::ioWrite(core, 0x1F801800, 1, 1);
    // The low three bits hold interrupt type 3, and the top three bits read as ones: 0xE0 + 3.
    EXPECT_EQ(psx::ioRead(core, 0x1F801803, 1), 0xE3u);
    EXPECT_EQ(port.indexRegister(), 1);
}

}  // namespace
