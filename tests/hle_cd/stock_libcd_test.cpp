// The stock CD library models on a machine with the fixture disc in its drive: positioning and
// the game's mirrored variables, the query commands, CdRead, CdGetSector and CdSearchFile, the
// host-run ready loop, and owed read completions delivered through the BIOS interrupt delivery.

#include <gtest/gtest.h>

#include <format>
#include <string>
#include <vector>

#include "cd_test_machine.hpp"
#include "hle/platform_services.hpp"

namespace cd_test {
namespace {

using bios_test::captureLog;

constexpr std::uint32_t kSector = 2048;
// The guest listing that starts a ReadS inside the custom exit builds this address by hand (lui
// 0x8003, ori 0x4000), so the constant and that listing have to change together.
constexpr std::uint32_t kParams = 0x80034000;
constexpr std::uint32_t kResult = 0x80034100;
constexpr std::uint32_t kDest = 0x80100000;
constexpr std::uint32_t kMirrors = 0x80033000;  // loc at +0, mode at +4, command at +5
constexpr std::uint32_t kReadySlot = 0x80033010;
constexpr std::uint32_t kCallbackTrace = 0x80030000;  // the BIOS machine's trace
constexpr std::uint32_t kReturnAddress = 0x8003F000;

// Library entries inside the program image, where the test's guest code can call them.
enum Entry : std::uint32_t {
    // The guest listings that issue commands jump to 0x80020000 (lui 0x8002, jalr) and expect the
    // command entry there. In this table that address is kRead, so the ready loop tests set
    // readEntry to 0 and move commandEntry to it before they install the library.
    kRead = 0x80020000, kReadSync = 0x80020010, kCommandStatus = 0x80020020, kCommand = 0x80020030,
    kCommandB = 0x80020040, kCommandNoResult = 0x80020050, kSync = 0x80020060, kSearchFile = 0x80020070,
    kGetSector = 0x80020080,
};

// Serves both library models, which share these fields. The ready slot and the completion settings
// are left at their defaults here; a test that needs them sets them on its member before calling
// install.
template <class Library>
Library configured() {
    Library library;
    library.readEntry = kRead;
    library.readSyncEntry = kReadSync;
    library.commandStatusEntry = kCommandStatus;
    library.commandEntry = kCommand;
    library.commandEntryB = kCommandB;
    library.commandNoResultEntry = kCommandNoResult;
    library.syncEntry = kSync;
    library.searchFileEntry = kSearchFile;
    library.getSectorEntry = kGetSector;
    library.locMirror = kMirrors;
    library.modeMirror = kMirrors + 4;
    library.commandMirror = kMirrors + 5;
    return library;
}

// Keeps a copy of each read reported as landed. A read cut short by an unreadable sector adds no
// entry, so an empty list after a CdRead tells a failed read from a served one.
struct LandingLog final : psx::cd::StockReadObserver {
    void stockCdReadLanded(psx::Core&, const psx::cd::StockRead& read) override { reads.push_back(read); }
    std::vector<psx::cd::StockRead> reads;
};

struct StockLibcdTest : CdMachineTest {
    psx::hle::PlatformServices platform;
    psx::cd::StockLibcd stock = configured<psx::cd::StockLibcd>();
    psx::cd::GuestInterruptLibcd guest = configured<psx::cd::GuestInterruptLibcd>();
    LandingLog landings;
    std::vector<std::uint8_t> raw;  // the disc's raw frames

    // The order matters: the disc goes in before its raw frames are copied for comparison, and the
    // platform is attached before a test installs a library into platform.hardware. The ra value
    // set last is the one the command log prints as the caller's address.
    void SetUp() override {
        psx::testing::DiscSpec spec;
        spec.files.push_back({"DATA/GAME.WAD", std::vector<std::uint8_t>(6 * kSector, 0x5A)});
        ASSERT_TRUE(insert(spec));
        raw = fixture.binBytes();
        platform.attach(*game);
        game->titleRuntime = &landings;
        core.regs[psx::kRegRa] = kReturnAddress;
    }

    void install(psx::cd::StockLibcd& library) { library.install(*game, platform.hardware); }

    // Serves one library entry with its arguments; answers v0.
    std::uint32_t invoke(std::uint32_t entry, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
                         std::uint32_t a3 = 0) {
        const psx::hle::HostRoutine routine = platform.hardware.lookup(entry);
        EXPECT_NE(routine, nullptr) << std::hex << entry;
        core.regs[psx::kRegA0] = a0;
        core.regs[psx::kRegA1] = a1;
        core.regs[psx::kRegA2] = a2;
        core.regs[psx::kRegA3] = a3;
        // With no routine at the entry the check above has already failed, without ending the
        // test; the call is skipped and v0 is returned with whatever an earlier call left in it.
        if (routine != nullptr) routine(core);
        return core.regs[psx::kRegV0];
    }

    std::uint32_t params(std::initializer_list<std::uint8_t> bytes) {
        // Overwrites just the bytes given, so anything longer written here before stays behind
        // them. Strings therefore have to bring their own terminating zero.
        std::uint32_t at = kParams;
        for (const std::uint8_t byte : bytes) core.write8(at++, byte, psx::InvalidationSource::Debugger);
        return kParams;
    }

    // Holds for 0 to 99, one decimal digit per nibble: 74 gives 7 * 16 + 4 = 0x74.
    static std::uint8_t bcd(std::uint32_t value) { return static_cast<std::uint8_t>(value / 10 * 16 + value % 10); }
    void setloc(std::uint32_t lba) {
        // Disc time runs 150 frames (two seconds at 75 frames a second) ahead of the LBA, and 4500
        // frames make a minute. LBA 16 is frame 166, which is 0 minutes, 2 seconds and 16 frames,
        // sent as the bytes 00 02 16.
        const std::uint32_t frame = lba + 150;
        invoke(kCommand, 0x02, params({bcd(frame / 4500), bcd(frame / 75 % 60), bcd(frame % 75)}));
    }

    std::vector<std::uint8_t> ram(std::uint32_t address, std::uint32_t bytes) {
        std::vector<std::uint8_t> out(bytes);
        core.readBlock(address, out);
        return out;
    }
    // Frames past the track are the image's zero padding.
    std::vector<std::uint8_t> frameBytes(std::uint32_t lba, std::uint32_t offset, std::uint32_t count) const {
        // A raw frame is 2352 bytes. Offset 12 skips the sync pattern and starts at the header;
        // offset 24 also skips the header and subheader and starts at the user data.
        const std::size_t begin = std::size_t{lba} * 2352 + offset;
        // A range that ends past the copied image comes back as zeros in full, including any part
        // that would still lie inside it.
        if (begin + count > raw.size()) return std::vector<std::uint8_t>(count, 0);
        return {raw.begin() + static_cast<std::ptrdiff_t>(begin), raw.begin() + static_cast<std::ptrdiff_t>(begin + count)};
    }
    // Counts whole hunks, so it includes the padding frames behind the track. The last readable
    // LBA is one less than this, and this value itself is the first unreadable one.
    std::uint32_t storedFrames() const { return game->discImage.hunkCount * game->discImage.framesPerHunk; }

    void loadGuest(std::string_view source) { m.load(source, 0x80018000); }

    // What the callbacks recorded: one entry per call in the trace of `next_trace_slot`.
    std::uint32_t callbackCalls() { return core.read32(kCallbackTrace); }
    // Calls count from 1, because the word at offset 0 holds the count: the first call's a0 is at
    // 0x80030008, the second's at 0x80030010.
    std::uint32_t callbackA0(std::uint32_t call) { return core.read32(kCallbackTrace + 8 * call); }
};

TEST_F(StockLibcdTest, SetlocPositionsTheReadAndTheGameVariablesFollowTheCommands) {
    install(stock);
    const std::string command = captureLog("cdcmd", [&] {
        // 00:02:00 is frame 150 and so LBA 0. The last argument travels in a3, and the log prints
        // it as a signed number, hence mode=-1 below.
        EXPECT_EQ(invoke(kCommand, 0x02, params({0x00, 0x02, 0x00, 0x7F}), 0, 0xFFFFFFFF), 1u);
    });
    EXPECT_NE(command.find("[cdcmd] cmd=0x02 param=[00 02 00 7F] mode=-1 ra=0x8003F000\n"), std::string::npos)
        << command;
    EXPECT_EQ(game->stock.position, 0);
    // The mirror takes four parameter bytes, not just the three of the time: 00 02 00 7F read back
    // as a little-endian word is 0x7F000200.
    EXPECT_EQ(core.read32(kMirrors), 0x7F000200u);
    EXPECT_EQ(core.read8(kMirrors + 5), 0x02);

    invoke(kCommandNoResult, 0x0E, params({0xA0}));
    EXPECT_EQ(core.read8(kMirrors + 4), 0xA0);
    EXPECT_EQ(game->controller.mode, 0xA0);
    EXPECT_EQ(core.read8(kMirrors + 5), 0x0E);

    const std::string log = captureLog("", [&] {
        // Frame 1 * 75 + 74 = 149 lies one before LBA 0. The refused Setloc also drops the
        // position 0 set earlier, so the CdRead that follows has nowhere to start and answers 0.
        invoke(kCommand, 0x02, params({0x00, 0x01, 0x74}));
        EXPECT_EQ(invoke(kRead, 1, kDest, 0), 0u);
    });
    EXPECT_EQ(game->stock.position, -1);
    EXPECT_NE(log.find("[cd:error] setloc 00:01:74 is inside the lead-in; no position set\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[cd:error] CdRead(1 sectors) with no Setloc; the drive was never positioned\n"), std::string::npos)
        << log;
}

TEST_F(StockLibcdTest, CdReadLandsEverySectorInTheModesLayout) {
    install(stock);
    struct Case {
        std::uint32_t mode, offset, size;
    };
    // The mode picks which part of each raw frame lands, and sectors are packed at that size: with
    // mode 0x20 the second sector starts at kDest + 2340, not at the next multiple of 2048.
    for (const Case& c : {Case{0x00, 24, 2048}, Case{0x20, 12, 2340}, Case{0x30, 24, 2328}}) {
        // The previous round left the drive at LBA 19, so each layout positions again to compare
        // the same three frames.
        setloc(16);
        EXPECT_EQ(invoke(kRead, 3, kDest, c.mode), 1u);
        for (std::uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(ram(kDest + i * c.size, c.size), frameBytes(16 + i, c.offset, c.size)) << c.mode << " " << i;
        EXPECT_EQ(game->stock.position, 19);
        // Stops here on an empty list, since back() below needs an element.
        ASSERT_FALSE(landings.reads.empty());
        EXPECT_EQ(landings.reads.back().bytes, 3 * c.size);
        EXPECT_EQ(landings.reads.back().startLba, 16u);
    }
}

TEST_F(StockLibcdTest, AnUnreadableSectorEndsTheReadWithoutMovingOrOwing) {
    guest.readySlot = kReadySlot;
    // Completions are switched on so that the zero owedCount below shows that the failed read owes
    // none, rather than that the library owes none at all.
    guest.oweCompletions = 1;
    install(guest);
    // A two-sector read from the last stored frame gets its first sector and fails on the second.
    // The delivered sector stays in memory, yet the position remains at the start of the read.
    const std::uint32_t last = storedFrames() - 1;
    setloc(last);
    std::string log = captureLog("", [&] { EXPECT_EQ(invoke(kRead, 2, kDest, 0), 0u); });
    EXPECT_NE(log.find(std::format("CdRead: LBA {} unreadable at sector 1/2; 1 sector(s) delivered, the rest not written",
                                   last + 1)),
              std::string::npos)
        << log;
    EXPECT_EQ(ram(kDest, kSector), frameBytes(last, 24, kSector));
    EXPECT_EQ(game->stock.position, static_cast<std::int32_t>(last));
    EXPECT_EQ(game->controller.owedCount, 0);
    EXPECT_TRUE(landings.reads.empty());
}

TEST_F(StockLibcdTest, AtMostFourServedReadsOweTheirCompletion) {
    guest.readySlot = kReadySlot;
    guest.oweCompletions = 1;
    install(guest);
    // The guest model leaves the pacing to interrupts. The stock model with a ready slot sets this
    // flag instead and calls the callback from a loop of its own.
    EXPECT_FALSE(game->controller.hostPaced);
    setloc(16);
    // One Setloc serves all the reads, because each successful CdRead moves the position on by the
    // sectors it delivered.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(invoke(kRead, 1, kDest, 0), 1u);
    EXPECT_EQ(game->controller.owedCount, 4);
    // The fifth read still lands its data and answers 1; what is lost is its completion, and the
    // log line is the sign of that.
    const std::string log = captureLog("", [&] { EXPECT_EQ(invoke(kRead, 1, kDest, 0), 1u); });
    EXPECT_NE(log.find("[cd:error] stock CdRead of 1 sector(s) completed but its completion could NOT be queued: four "
                       "completions are already owed or the response queue is full, so the guest's ready callback will "
                       "not run for this read\n"),
              std::string::npos)
        << log;
}

TEST_F(StockLibcdTest, ReadNTakesItsOwnPositionBeforeTheControllerStartsReading) {
    install(stock);
    setloc(16);
    // The parameters 00:02:20 are BCD for frame 170, so ReadN replaces the Setloc position 16 with
    // 20 before the controller picks up its head position.
    invoke(kCommand, 0x06, params({0x00, 0x02, 0x20}));
    EXPECT_EQ(game->stock.position, 20);
    EXPECT_EQ(game->controller.headLba, 20u);
    EXPECT_EQ(game->controller.reading, 1u);
    EXPECT_FALSE(game->stream.isActive());  // a data read: the mode has no XA bit

    // Mode 0x40 sets the XA bit that the ReadN above lacked, which makes the next read command
    // start a stream.
    invoke(kCommand, 0x0E, params({0x40}));
    invoke(kCommand, 0x1B);  // ReadS without parameters streams from where the drive stands
    EXPECT_TRUE(game->stream.isActive());
    EXPECT_EQ(game->stock.position, 20);
    invoke(kCommand, 0x09);
    EXPECT_FALSE(game->stream.isActive());
}

TEST_F(StockLibcdTest, QueryCommandsAnswerFromTheDiscAndTheirEntriesByConvention) {
    install(stock);
    // The entries answer differently for the same outcome: this one gives 0 for accepted and 1 for
    // refused, while kCommand and kCommandB give 1 for accepted and 0 for refused.
    EXPECT_EQ(invoke(kCommandStatus, 0x13, 0, kResult), 0u);  // GetTN accepted
    EXPECT_EQ(ram(kResult, 8), (std::vector<std::uint8_t>{game->controller.stat, 0x01, 0x01, 0, 0, 0, 0, 0}));
    // The 0xFF bytes make a write visible: CdSync has to copy the answer kept from the GetTN
    // above, as no new command is issued.
    core.write32(kResult + 0x10, 0xFFFFFFFF, psx::InvalidationSource::Debugger);
    EXPECT_EQ(invoke(kSync, 0, kResult + 0x10), 2u);
    EXPECT_EQ(ram(kResult + 0x10, 3), (std::vector<std::uint8_t>{game->controller.stat, 0x01, 0x01}));

    core.write32(kResult, 0xFFFFFFFF, psx::InvalidationSource::Debugger);
    // GetTD needs a track number, and a null parameter address leaves it without one. The refusal
    // clears the result buffer and also drops the answer that GetTN had latched.
    std::string log = captureLog("", [&] { EXPECT_EQ(invoke(kCommandStatus, 0x14, 0, kResult), 1u); });
    EXPECT_NE(log.find("[cd:error] stock command 0x14 refused: the disc TOC, track or layout is unavailable\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(core.read32(kResult), 0u);
    EXPECT_EQ(game->stock.latchedValid, 0);

    log = captureLog("", [&] { EXPECT_EQ(invoke(kCommandB, 0x10, 0, kResult), 0u); });
    EXPECT_NE(log.find("stock command 0x10 refused: no sector header is latched"), std::string::npos) << log;
    EXPECT_EQ(invoke(kCommandB, 0x14, params({0x01}), kResult), 1u);  // GetTD of track 1: 00:02
    // The disc's only track starts at LBA 0, which is 00:02 in disc time. These nonzero bytes also
    // make the zeros written by the next command show.
    EXPECT_EQ(ram(kResult, 3), (std::vector<std::uint8_t>{game->controller.stat, 0x00, 0x02}));
    EXPECT_EQ(invoke(kCommand, 0x01, 0, kResult), 1u);  // nothing to answer: accepted with zeros
    EXPECT_EQ(core.read32(kResult), 0u);
}

TEST_F(StockLibcdTest, CdGetSectorHandsOutRawFramesFromTheirHeaderOn) {
    install(stock);
    setloc(16);
    // The length is in words: 600 words are 2400 bytes. A frame yields 2340 bytes from its header
    // on, so the last 60 come from the start of the next frame.
    EXPECT_EQ(invoke(kGetSector, kDest, 600), 0u);
    std::vector<std::uint8_t> expected = frameBytes(16, 12, 2340);
    const std::vector<std::uint8_t> next = frameBytes(17, 12, 60 + 40);
    expected.insert(expected.end(), next.begin(), next.begin() + 60);
    EXPECT_EQ(ram(kDest, 2400), expected);
    // Ten more words continue at byte 60 of frame 17's data, not at a new frame. The position
    // already reads 18 because frame 17 was taken from the disc whole and is now served from the
    // buffer.
    EXPECT_EQ(invoke(kGetSector, kDest + 2400, 10), 0u);
    EXPECT_EQ(ram(kDest + 2400, 40), std::vector<std::uint8_t>(next.begin() + 60, next.end()));
    EXPECT_EQ(game->stock.position, 18);
    EXPECT_EQ(game->stock.bufferedLba, 17);

    // Positioning also has to discard the rest of frame 17. Were it kept, these 16 bytes would
    // come from the buffer and the call would succeed.
    setloc(storedFrames());
    const std::string log = captureLog("", [&] { EXPECT_EQ(invoke(kGetSector, kDest, 4), 1u); });
    EXPECT_NE(log.find(std::format("CdGetSector: LBA {} unreadable; 0 of 16 bytes delivered", storedFrames())),
              std::string::npos)
        << log;
}

TEST_F(StockLibcdTest, CdSearchFileWritesTheFileRecordAndPositionsTheDrive) {
    install(stock);
    const psx::cd::FileExtent extent = *game->discImage.findFile("/DATA/GAME.WAD;1");
    // The path goes in with backslashes and comes back in the record with forward slashes, the
    // form the disc image is searched with.
    params({'\\', 'D', 'A', 'T', 'A', '\\', 'G', 'A', 'M', 'E', '.', 'W', 'A', 'D', ';', '1', 0});
    const std::uint32_t record = 0x80034200;
    EXPECT_EQ(invoke(kSearchFile, record, kParams), record);
    const std::uint32_t frame = extent.lba + 150;
    EXPECT_EQ(ram(record, 4), (std::vector<std::uint8_t>{bcd(frame / 4500), bcd(frame / 75 % 60), bcd(frame % 75), 0}));
    EXPECT_EQ(core.read32(record + 4), 6 * kSector);
    // The record is the BCD time in 4 bytes, the size in 4 and then the name. This name is exactly
    // 16 characters long and fills the compared bytes without a terminator.
    const std::string name = "/DATA/GAME.WAD;1";
    EXPECT_EQ(ram(record + 8, 16), std::vector<std::uint8_t>(name.begin(), name.end()));
    EXPECT_EQ(game->stock.position, static_cast<std::int32_t>(extent.lba));

    // The zero ends the name after NONE; behind it the rest of the earlier path is still in
    // memory.
    params({'N', 'O', 'N', 'E', 0});
    const std::string log = captureLog("", [&] { EXPECT_EQ(invoke(kSearchFile, record, kParams), 0u); });
    EXPECT_NE(log.find("[cd:error] CdSearchFile: 'NONE' not found on the disc image\n"), std::string::npos) << log;
}

// The game's ready callback: traces its calls with a0 and issues Pause on the third.
constexpr std::string_view kReadyCallback = R"(
    .set noreorder
    next_trace_slot
    sw    $a0, 0($t2)
    li    $t2, 3
    bne   $t1, $t2, done
    nop
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    li    $a0, 9
    move  $a1, $zero
    lui   $t3, 0x8002
    jalr  $t3
    nop
    lw    $ra, 4($sp)
    addiu $sp, $sp, 8
done:
    jr    $ra
    nop
)";

TEST_F(StockLibcdTest, TheReadyLoopRunsTheCallbackUntilTheGamePauses) {
    // Frees 0x80020000, which is also kRead, for the command entry on the next line.
    stock.readEntry = 0;
    stock.commandEntry = 0x80020000;  // the callback's Pause goes here
    stock.readySlot = kReadySlot;
    install(stock);
    EXPECT_TRUE(game->controller.hostPaced);
    loadGuest(kReadyCallback);
    core.write32(kReadySlot, 0x80018000, psx::InvalidationSource::Debugger);
    core.regs[psx::kRegSp] = 0x801FFF00;
    const auto before = core.regs;

    // The ReadS call does not return until the loop ends. On the third call the callback jumps to
    // the same command entry with Pause, so a command is served inside the one still running, and
    // that stops the loop.
    const std::string log = captureLog("cd", [&] { invoke(0x80020000, 0x1B, params({0x00, 0x02, 0x10})); });
    EXPECT_EQ(callbackCalls(), 3u);
    for (std::uint32_t call = 1; call <= 3; ++call) EXPECT_EQ(callbackA0(call), 1u) << call;  // data ready
    EXPECT_NE(log.find("[cd] stock read complete: 3 ready-callback invocation(s)\n"), std::string::npos) << log;
    EXPECT_EQ(game->stock.readyLoopBusy, 0u);
    EXPECT_EQ(game->stock.readyLoopReading, 0u);
    // The callback pushes ra and overwrites it with its jalr, so the loop has to hand the caller's
    // sp and ra back as they were.
    EXPECT_EQ(core.regs[psx::kRegSp], before[psx::kRegSp]);
    EXPECT_EQ(core.regs[psx::kRegRa], before[psx::kRegRa]);
    EXPECT_FALSE(core.runStop().posted());
}

// At 0x80018100, a custom exception exit that starts a ReadS through the library's command
// entry; its ready callback at 0x80018000 returns from the exception.
constexpr std::string_view kReadyLoopInsideTheCustomExit = R"(
    .set noreorder
    next_trace_slot
    sw    $a0, 0($t2)
    li    $t1, 0x17
    li    $t0, 0xB0
    jalr  $t0
    nop
spin:
    b     spin
    nop
    .org 0x100
    li    $a0, 0x1B
    lui   $a1, 0x8003
    ori   $a1, $a1, 0x4000
    lui   $t3, 0x8002
    jalr  $t3
    nop
spinExit:
    b     spinExit
    nop
)";

// The return from the exception unwinds through the ready loop to the interrupt delivery; the
// loop must be free for the game's next read.
TEST_F(StockLibcdTest, TheReadyLoopIsFreeAfterTheCustomExitReturnedThroughItsCallback) {
    constexpr std::uint32_t kExitBuffer = 0x80035000;
    stock.readEntry = 0;
    stock.commandEntry = 0x80020000;
    stock.readySlot = kReadySlot;
    install(stock);
    loadGuest(kReadyLoopInsideTheCustomExit);
    // The second callback sits at 0x80018400, beyond the first listing, whose exit code starts at
    // offset 0x100. Both stay loaded, and the ready slot decides which one runs.
    m.load(kReadyCallback, 0x80018400);
    core.write32(kReadySlot, 0x80018000, psx::InvalidationSource::Debugger);
    core.write32(kExitBuffer, 0x80018100, psx::InvalidationSource::Debugger);       // ra
    core.write32(kExitBuffer + 4, 0x801FF000, psx::InvalidationSource::Debugger);   // sp
    m.bios.customExit = kExitBuffer;
    // The guest's ReadS takes its position from these bytes at kParams.
    params({0x00, 0x02, 0x10});
    game->interrupts.mask = 1;
    core.raiseInterrupt(0);
    core.regs[psx::kRegSp] = 0x801FFF00;
    const auto before = core.regs;

    // Delivery enters the custom exit, which issues ReadS; the ready loop calls the callback, and
    // that leaves through B0(0x17) without returning to the loop. One trace entry is therefore all
    // it can leave.
    m.bios.deliverInterrupts(core);
    EXPECT_EQ(callbackCalls(), 1u);
    // The return from the exception restores the interrupted context, so the whole register file
    // has to match, not just sp and ra.
    EXPECT_EQ(core.regs, before);
    EXPECT_EQ(game->stock.readyLoopBusy, 0u);
    EXPECT_EQ(m.bios.customExitActive, 0u);
    EXPECT_FALSE(core.runStop().posted());

    m.bios.customExit = 0;
    core.write32(kReadySlot, 0x80018400, psx::InvalidationSource::Debugger);  // pauses on the third trace
    // The trace count carries on from 1, so the second callback reaches its third trace on its
    // second call. That is why the log counts 2 invocations while the trace holds 3.
    const std::string log = captureLog("cd", [&] { invoke(0x80020000, 0x1B, params({0x00, 0x02, 0x10})); });
    EXPECT_EQ(callbackCalls(), 3u) << "the next read ran no ready callback";
    EXPECT_EQ(callbackA0(2), 1u);
    EXPECT_NE(log.find("[cd] stock read complete: 2 ready-callback invocation(s)\n"), std::string::npos) << log;
}

// The game's read callback: traces its calls with a0.
constexpr std::string_view kReadCallback = R"(
    .set noreorder
    next_trace_slot
    jr    $ra
    sw    $a0, 0($t2)
)";

struct OwedCompletionTest : StockLibcdTest {
    void SetUp() override {
        StockLibcdTest::SetUp();
        guest.readySlot = kReadySlot;
        // The code the read callback receives in a0.
        guest.completionCode = 2;
        guest.oweCompletions = 1;
        // Lets a completion fall due without machine time passing, so a single advanceDrive after
        // a read is enough to announce it.
        guest.completionAtOnce = 1;
        install(guest);
        loadGuest(kReadCallback);
        core.write32(kReadySlot, 0x80018000, psx::InvalidationSource::Debugger);
        // Bit 2 is the CD interrupt line, the one the tests query with interruptPending(2).
        game->interrupts.mask = 1u << 2;
        setloc(16);
    }

    // The drive announces what fell due, as the machine timing does between slices.
    void advanceDrive() { game->timing.pollCd(); }
};

TEST_F(OwedCompletionTest, TheBiosDeliveryRunsTheReadCallbackWithTheCompletionCode) {
    invoke(kRead, 1, kDest, 0);
    advanceDrive();
    ASSERT_TRUE(core.interruptPending(2));
    const std::string log = captureLog("cdirq", [&] { m.bios.deliverInterrupts(core); });
    EXPECT_EQ(callbackCalls(), 1u);
    EXPECT_EQ(callbackA0(1), 2u);
    EXPECT_NE(log.find("[cdirq] CD data-ready -> callback 0x80018000 (slot 0x80033010, controller status 0x02, a0=2 "
                       "a1=0); 1 of 1 delivered\n"),
              std::string::npos)
        << log;
    // Delivery has to clear both the interrupt line and the controller's own pending interrupt;
    // with either left standing the same completion could be announced again.
    EXPECT_FALSE(core.interruptPending(2));
    EXPECT_EQ(game->controller.currentInterrupt(), 0);
    EXPECT_EQ(m.bios.inHandler, 0u);
}

TEST_F(OwedCompletionTest, ACompletionDueDuringAGuestHandlerIsWithheldAndDeliveredLater) {
    invoke(kRead, 1, kDest, 0);
    advanceDrive();
    m.bios.inHandler = 1;
    // Called directly to reach the withheld case. The completion stays with the controller, so the
    // later BIOS delivery can still run the callback.
    std::string log = captureLog("cdirq", [&] { EXPECT_EQ(psx::cd::deliverReadyCompletion(core, kReadySlot, 2), 1); });
    EXPECT_NE(log.find("CD data-ready owed, deferred (a guest interrupt handler is running); 0 of 1 delivered"),
              std::string::npos)
        << log;
    m.bios.inHandler = 0;
    log = captureLog("cdirq", [&] { m.bios.deliverInterrupts(core); });
    // The second number counts attempts, not completions: the withheld try was the first and this
    // one the second, for a single callback call.
    EXPECT_NE(log.find("; 1 of 2 delivered"), std::string::npos) << log;
    EXPECT_EQ(callbackCalls(), 1u);
}

TEST_F(OwedCompletionTest, ACompletionThatFallsDueDuringTheDeliveryIsAnnouncedAfterIt) {
    invoke(kRead, 1, kDest, 0);
    invoke(kRead, 1, kDest + kSector, 0);
    // One poll announces just the first completion, as the controller presents one interrupt at a
    // time.
    advanceDrive();
    m.bios.deliverInterrupts(core);
    EXPECT_EQ(callbackCalls(), 1u);
    // The second became due while the first callback ran, and was raised once the hold ended.
    EXPECT_EQ(game->controller.currentInterrupt(), 1);
    // No further advanceDrive was needed: ending the hold raised the line for the second
    // completion by itself.
    EXPECT_TRUE(core.interruptPending(2));
    EXPECT_FALSE(game->controller.owedHold);
    m.bios.deliverInterrupts(core);
    EXPECT_EQ(callbackCalls(), 2u);
}

TEST_F(OwedCompletionTest, NoCallbackInstalledMeansNothingIsDelivered) {
    core.write32(kReadySlot, 0, psx::InvalidationSource::Debugger);
    invoke(kRead, 1, kDest, 0);
    advanceDrive();
    const std::string log =
        captureLog("cdirq", [&] { EXPECT_EQ(psx::cd::deliverReadyCompletion(core, kReadySlot, 2), 1); });
    EXPECT_NE(log.find("CD data-ready owed, nothing installed: slot 0x80033010 holds 0x00000000 (0 of 1 delivered)"),
              std::string::npos)
        << log;
    EXPECT_EQ(game->controller.currentInterrupt(), 1);  // still owed to the game
}

}  // namespace
}  // namespace cd_test
