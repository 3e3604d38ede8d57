// The boot-prefix frame driver on the second title's synthetic executable, run by the real
// recompiler: the game's boot code field by field, then the update and draw of every frame, one
// presentation per step, the delta clamp, the boot code's field bound, warps' entry calls, the
// run-end report, the state a save carries and the payloads a load refuses.

#include "titles/orvik/boot_prefix/frame_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <format>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/host_field_clock.hpp"
#include "app/machine_state.hpp"
#include "machine/code_images.hpp"
#include "state/core_sections.hpp"
#include "state/image.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/support_mips/mips_assembler.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/host/input_test_support.hpp"
#include "tests/machine/perf_log_lines.hpp"
#include "tests/support_title/orvik_machine.hpp"
#include "titles/orvik/session.hpp"
#include "titles/orvik2/facts.hpp"
#include "titles/orvik2/runtime.hpp"
#include "titles/orvik3/facts.hpp"
#include "titles/runtime/packet_attribution.hpp"

namespace {

using synthetic::orvik::LogEntry;
using synthetic::orvik::Machine;
using Driver = orvik::BootPrefixFrameDriver;

// The synthetic program logs these routine addresses, so an expected log entry pairs one of them
// with the number of fields that had passed when the routine logged.
constexpr std::uint32_t kBoot = orvik2::facts::kBootPrefix.bootPrefixEntry;
constexpr std::uint32_t kUpdate = orvik2::facts::kBootPrefix.updateRoutine;
constexpr std::uint32_t kDraw = orvik2::facts::kBootPrefix.drawRoutine;

// Runs the second title's synthetic program, catalog row 1, with the boot code's fields and the
// fields each update waits chosen by the test. The catalog is declared before the machine and the
// runtime because both are initialised from it; moving it below them would hand them an object not
// yet built.
struct Title2 {
    explicit Title2(std::uint32_t bootFields = 3, std::uint32_t updateWaits = 0)
        : machine(catalog, 1, bootFields, updateWaits), runtime(catalog.second) {}

    // A failed ASSERT leaves only this method, so a test wraps the call in ASSERT_NO_FATAL_FAILURE
    // to stop as well. The captured log is kept for the failure text and for tests that look for a
    // line in it.
    void boot() {
        ASSERT_FALSE(catalog.program(1).executable.empty());
        std::string why;
        bool booted = false;
        bootLog = machine_test::captureLog("", [&] { booted = machine.boot(why); });
        ASSERT_TRUE(booted) << why << bootLog;
    }
    std::string step(std::uint32_t count = 1, std::string_view channels = "") {
        return machine_test::captureLog(channels, [&] { machine.step(count); });
    }
    // A reference cast throws std::bad_cast when the machine runs another kind of driver, so a
    // wrong set-up fails the test instead of reading a foreign object.
    Driver& driver() { return dynamic_cast<Driver&>(machine.game->frameDriver()); }
    psx::Core& core() { return machine.game->core; }
    std::uint64_t fields() { return driver().fieldClock().fieldCount(); }

    synthetic::orvik::Catalog catalog;
    Machine machine;
    orvik2::Runtime& runtime;
    std::string bootLog;
};

// The cycle the driver gives the synthetic program: the boot code logs before each of its
// fields, then every frame's update logs and the draw logs and waits one field.
std::vector<LogEntry> expectedCycle(std::uint32_t bootFields, std::uint32_t frames) {
    std::vector<LogEntry> log;
    for (std::uint32_t f = 0; f < bootFields; ++f) log.push_back({kBoot, f});
    // Update and draw of a frame share a field number because the draw logs before it waits. With
    // bootFields 3 and frames 2 the log is the boot entry at 0, 1 and 2, then update and draw at
    // 3, then both at 4.
    for (std::uint32_t f = 0; f < frames; ++f) {
        log.push_back({kUpdate, bootFields + f});
        log.push_back({kDraw, bootFields + f});
    }
    return log;
}

TEST(BootPrefixDriver, TheBootCodeRunsFieldByFieldThenEachFrameUpdatesAndDraws) {
    Title2 title(3);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    EXPECT_NE(title.bootLog.find("Orvik 2 enters the retail boot prefix 0x80011E9C"), std::string::npos);
    EXPECT_EQ(orvik::Session::of(title.core()).fieldOwner, &title.driver().fieldClock());
    // Each of these steps ends at one field of the boot code with the call suspended there. The
    // boot code gets past its third field only when the fourth step resumes it, so bootFinished
    // stays false through step 3.
    for (std::uint32_t step = 1; step <= 3; ++step) {
        title.step();
        EXPECT_FALSE(title.driver().bootFinished()) << step;
        EXPECT_EQ(title.fields(), step);
    }
    const std::string returned = title.step();
    EXPECT_NE(returned.find("Orvik 2's retail boot prefix returned after 3 field(s); the per-frame update 0x8001B140 "
                            "and draw 0x800156FC now own each step"),
              std::string::npos)
        << returned;
    EXPECT_TRUE(title.driver().bootFinished());
    // The step that saw the boot code return also ran the first frame, so 596 more steps make 597
    // frames, and 3 boot fields plus 597 frame fields give the 600 checked below.
    title.step(596);
    EXPECT_EQ(title.machine.log(), expectedCycle(3, 597));
    // One field per frame, and every step presented once (the shell aborts otherwise).
    EXPECT_EQ(title.fields(), 600u);
    EXPECT_EQ(title.driver().fieldClock().presentCount(), 600u);
    // The boot code left the title screen's words.
    EXPECT_TRUE(title.runtime.atTitleScreen(title.core()));
}

TEST(BootPrefixDriver, AStepEndsOnceMoreFieldsThanTheClampPassedInsideACall) {
    Title2 title(1);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.step(3);
    // The synthetic update takes its wait count from this guest word, so the next update waits
    // twelve fields inside a single call, far beyond the clamp.
    title.core().poke32(synthetic::orvik::kUpdateWaits, 12);
    const std::uint64_t before = title.fields();
    title.step();
    // The clamp is 4: the fifth field of the waiting update ends the step.
    EXPECT_EQ(title.fields() - before, 5u);
    EXPECT_TRUE(title.driver().call().pending());
    EXPECT_EQ(title.driver().loopCall(), Driver::kFrameUpdate);
    // The frame's field count is not reset while its update is suspended. Resumed at five fields,
    // the call is already past the clamp, so its very next field, the sixth, ends this step too.
    title.step();
    EXPECT_EQ(title.fields() - before, 6u);
}

TEST(BootPrefixDriver, BootCodeThatNeverReturnsEndsTheRunAtItsFieldBound) {
    Title2 title(0xFFFFFFFF);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    // One field passes per step, so 1023 steps stay just under the bound of 1024 and the next one
    // reaches it. The driver then ends the run but leaves the guest call suspended, which
    // pending() shows.
    title.step(1023);
    EXPECT_EQ(title.machine.game->runEnded, 0);
    const std::string log = title.step();
    EXPECT_NE(log.find("Orvik 2's boot prefix took 1024 field(s) without returning (bound 1024) at resume 0x"),
              std::string::npos)
        << log;
    EXPECT_EQ(title.machine.game->runEnded, 1);
    EXPECT_TRUE(title.driver().ended());
    EXPECT_TRUE(title.driver().call().pending());
    // Taken after the run has ended, so an equal log after one more step shows that the guest did
    // not move, while the present count still rises from 1024 to 1025.
    const std::vector<LogEntry> logged = title.machine.log();
    // The step after still presents, and runs no guest code.
    title.step();
    EXPECT_EQ(title.machine.log(), logged);
    EXPECT_EQ(title.driver().fieldClock().presentCount(), 1025u);
}

TEST(BootPrefixDriver, ALoadedBootPrefixEndsAtTheFieldBoundTheSavedRunWouldReach) {
    const knob_test::RuntimeKnob watchdogOff{"TANDREL_WATCHDOG", "0"};
    const ScratchDir cards("orvik-bound");
    std::optional<knob_test::RuntimeKnob> card;
    card.emplace("TANDREL_CARD", (cards / "saved.mcr").string());
    Title2 saved(0xFFFFFFFF);
    ASSERT_NO_FATAL_FAILURE(saved.boot());
    // At 1000 of 1024 fields the state has 24 left: 23 more steps must pass quietly and the one
    // after must end the run. The saved machine goes through this first, so the loaded ones are
    // held to a bound it really reached.
    saved.step(1000);
    std::string error;
    std::optional<std::vector<std::uint8_t>> image;
    machine_test::captureLog("", [&] { image = psx::state::buildImage(*saved.machine.game, error); });
    ASSERT_TRUE(image) << error;
    saved.step(23);
    ASSERT_EQ(saved.machine.game->runEnded, 0);
    saved.step();
    ASSERT_EQ(saved.machine.game->runEnded, 1);

    // Fresh machines whose clocks lag far behind the saved one's.
    for (const std::uint32_t stepsBefore : {0u, 5u}) {
        card.reset();
        card.emplace("TANDREL_CARD", (cards / std::format("loaded{}.mcr", stepsBefore)).string());
        Title2 loaded(0xFFFFFFFF);
        ASSERT_NO_FATAL_FAILURE(loaded.boot());
        // The loading machine's own clock stands at 0 or 5 here. Were the bound measured from it,
        // the run would end 1000 or 995 fields late, so the 1000 checked below must come from the
        // state.
        loaded.step(stepsBefore);
        std::optional<psx::state::ApplyReport> report;
        machine_test::captureLog("", [&] { report = psx::state::applyImage(*loaded.machine.game, *image, error); });
        ASSERT_TRUE(report) << error;
        EXPECT_EQ(loaded.driver().fieldsRun(), 1000u) << stepsBefore;
        loaded.step(23);
        EXPECT_EQ(loaded.machine.game->runEnded, 0) << stepsBefore;
        const std::string log = loaded.step();
        EXPECT_NE(log.find("Orvik 2's boot prefix took 1024 field(s) without returning (bound 1024)"),
                  std::string::npos)
            << stepsBefore << ": " << log;
        EXPECT_EQ(loaded.machine.game->runEnded, 1) << stepsBefore;
    }
}

// A warp whose entryCall asks for one guest call with an argument at the step in askAt. An askAt
// of 0 asks for nothing, since steps count from 1.
class EntryWarp final : public orvik::Warp {
public:
    void update(psx::Core&, std::uint64_t step) override {
        if (step != askAt) return;
        // Asked once: the service runs again before the update that follows the entry.
        askAt = 0;
        entryCall = {.pending = true, .entry = synthetic::orvik::kDebugEntry, .argument = 0x1234ABCD};
    }
    std::uint64_t askAt = 0;
};

TEST(BootPrefixDriver, AWarpsEntryRunsBeforeTheFramesUpdateWithItsArgument) {
    Title2 title(1);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    auto warp = std::make_unique<EntryWarp>();
    // Set before the move below, after which the session owns the warp and this pointer is empty.
    warp->askAt = 4;
    orvik::Session::of(title.core()).warp = std::move(warp);
    title.step(5);
    const std::vector<LogEntry> log = title.machine.log();
    // Boot, frames of steps 2 and 3, then step 4: the entry, its update, its draw.
    ASSERT_GE(log.size(), 8u);
    // The first log entry is the boot field, and steps 2 and 3 add an update and a draw each, so
    // step 4 starts at index 5. The debug entry logs its argument where the other routines log
    // their address, and it takes no field, which leaves the update after it at field 3 as well.
    EXPECT_EQ(log[5], (LogEntry{0x1234ABCD, 3}));
    EXPECT_EQ(log[6], (LogEntry{kUpdate, 3}));
    EXPECT_EQ(log[7], (LogEntry{kDraw, 3}));
}

TEST(BootPrefixDriver, TheRunEndReportCountsDrawsThatWereNotReplayed) {
    Title2 title(1);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    // The first step is the boot code's field, so six steps draw five frames, the number the
    // report must name.
    title.step(6);
    const std::string log = machine_test::captureLog("", [&] { title.runtime.runEnded(title.core()); });
    EXPECT_NE(log.find("run-end: 5 drawn frame(s) not replayed: the title's draw section is not built yet"),
              std::string::npos)
        << log;
}

TEST(BootPrefixDriver, TheFramesDrawIsChargedToThePresentPhase) {
    Title2 title(1);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.step(2);
    // The phases ask every 30 logic frames whether "perf" is on.
    const std::vector<std::string> lines = machine_test::linesOn(title.step(31, "perf,perfframe"), "perfframe");
    // The 31 steps outlast that interval, so a check that finds the channel on falls among them
    // and at least one line must follow.
    ASSERT_FALSE(lines.empty());
    EXPECT_GT(machine_test::phaseWork(lines.back(), "present"), 0) << lines.back();
    EXPECT_EQ(machine_test::phaseWork(lines.back(), "replay"), 0) << "no draw is replayed: " << lines.back();
}

TEST(BootPrefixDriver, EachDrawnFrameIsJudgedByTheSharedCutLog) {
    Title2 title(1);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    // The boot code's field and the step it returns in, which draws no frame yet.
    EXPECT_EQ(title.step(1, "cut").find("cut="), std::string::npos);
    EXPECT_FALSE(title.driver().lastSampleCut());
    // The first drawn frame has no earlier scene to be compared with, so it counts as a cut and
    // pairsFrames answers true. The frame after it finds the same scene, and both answers turn
    // false.
    const std::string first = title.step(1, "cut");
    EXPECT_NE(first.find("cut=true state="), std::string::npos) << first;
    EXPECT_TRUE(title.runtime.pairsFrames(title.core(), {}, 1));
    const std::string second = title.step(1, "cut");
    EXPECT_NE(second.find("cut=false state="), std::string::npos) << second;
    EXPECT_FALSE(title.runtime.pairsFrames(title.core(), {}, 1));
}

// What two machines that run alike agree on.
struct Observed {
    std::vector<std::uint8_t> ram;
    std::array<std::uint32_t, psx::kRegisterCount> regs{};
    std::vector<LogEntry> log;
    std::vector<std::uint8_t> driver;
    // Compares member by member, so a value added to the struct is held to the same agreement
    // without further code.
    bool operator==(const Observed&) const = default;
};

// The driver part is the payload of its own save, so two machines agree only if they would also
// write the same driver state. The check is an EXPECT because an ASSERT cannot be used in a
// function that returns a value.
Observed observe(Title2& title) {
    Observed o;
    o.ram.assign(title.core().ram.begin(), title.core().ram.end());
    o.regs = title.core().regs;
    o.log = title.machine.log();
    std::string error;
    EXPECT_TRUE(title.driver().save(o.driver, error));
    return o;
}

TEST(BootPrefixDriver, ALoadedStateContinuesAsTheSavedMachineDoes) {
    const knob_test::RuntimeKnob watchdogOff{"TANDREL_WATCHDOG", "0"};
    struct Case {
        const char* where;
        std::uint32_t bootFields;
        std::uint32_t updateWaits;
        std::uint32_t steps;  // before the save
        std::uint8_t phase;
        std::uint8_t loopCall;
    };
    // All with a call suspended: the boot code at a field, the update of a frame that has taken
    // more fields than the clamp, and the draw of such a frame.
    for (const Case& c : {Case{"mid-prefix", 6, 0, 3, Driver::kBootPrefix, Driver::kFrameUpdate},
                          Case{"mid-loop, the update waiting", 2, 7, 3, Driver::kMainLoop, Driver::kFrameUpdate},
                          Case{"mid-loop, the draw waiting", 2, 7, 6, Driver::kMainLoop, Driver::kFrameDraw}}) {
        // Each machine holds a card file of its own.
        const ScratchDir cards("orvik-state");
        std::optional<knob_test::RuntimeKnob> card;
        card.emplace("TANDREL_CARD", (cards / "saved.mcr").string());
        Title2 saved(c.bootFields, c.updateWaits);
        ASSERT_NO_FATAL_FAILURE(saved.boot());
        // With two boot fields and updates that wait seven, step 3 ends at the update's fifth
        // field and steps 4 and 5 at its sixth and seventh. Step 6 returns from the update, enters
        // the draw and ends at the draw's own field, because the frame is still past the clamp.
        // That is why 3 and 6 steps reach the two main-loop cases.
        saved.step(c.steps);
        EXPECT_EQ(saved.driver().phase(), c.phase) << c.where;
        EXPECT_EQ(saved.driver().loopCall(), c.loopCall) << c.where;
        EXPECT_TRUE(saved.driver().call().pending()) << c.where;
        std::string error;
        std::optional<std::vector<std::uint8_t>> image;
        machine_test::captureLog("", [&] { image = psx::state::buildImage(*saved.machine.game, error); });
        ASSERT_TRUE(image) << error;

        card.reset();
        card.emplace("TANDREL_CARD", (cards / "loaded.mcr").string());
        Title2 loaded(c.bootFields, c.updateWaits);
        ASSERT_NO_FATAL_FAILURE(loaded.boot());
        std::optional<psx::state::ApplyReport> report;
        const std::string log =
            machine_test::captureLog("", [&] { report = psx::state::applyImage(*loaded.machine.game, *image, error); });
        ASSERT_TRUE(report) << c.where << ": " << error << log;

        EXPECT_EQ(loaded.driver().phase(), c.phase) << c.where;
        EXPECT_EQ(loaded.driver().loopCall(), c.loopCall) << c.where;
        EXPECT_TRUE(loaded.driver().call().pending()) << c.where;
        // Both machines now run the same 300 steps, so a difference the load left in the suspended
        // call or the field counts has time to reach something that observe compares.
        saved.step(300);
        loaded.step(300);
        EXPECT_TRUE(observe(saved) == observe(loaded)) << c.where;
        // The comparison above yields a bare true or false; this one repeats the log part so that
        // a failure prints both logs.
        EXPECT_EQ(saved.machine.log(), loaded.machine.log()) << c.where;
    }
}

// A payload as the driver saves it, with one field changed.
struct Payload {
    std::vector<std::uint8_t> bytes;
    // Writes the value little-endian, so 139 becomes 8B 00 00 00. An offset past the end throws
    // from at() instead of writing outside the payload.
    void put32(std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
};

// Offsets in a payload whose guest-call label is "orvik2-step".
constexpr std::size_t kStepFields = 3;
// Bytes 0, 1 and 2 hold the phase, the loop call and the flag of an ended run. Two counts of eight
// bytes follow, the step's fields at 3 and the run's fields at 11.
constexpr std::size_t kFieldsRun = kStepFields + 8;
constexpr std::size_t kLabelLength = 11;
// Four bytes and the label's 11 characters stand before the entry, which puts it at 11 + 8 + 4 +
// 11 = 34. A label of another length would move this offset and those derived from it.
constexpr std::size_t kEntry = kFieldsRun + 8 + 4 + kLabelLength;
constexpr std::size_t kReturn = kEntry + 4;
constexpr std::size_t kResume = kEntry + 8;
constexpr std::size_t kTurnCap = kEntry + 12;
constexpr std::size_t kRegisterBlock = kEntry + 28;
// The register block begins with its four-byte size, and its 140 bytes end right before the active
// flag: 62 + 4 + 140 = 206. A payload therefore has 207 bytes, which the next test checks before
// it relies on these offsets.
constexpr std::size_t kActive = kRegisterBlock + 4 + 140;

TEST(BootPrefixDriver, ARefusedPayloadChangesNothing) {
    Title2 title(2, 5);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.step(4);
    std::string error;
    std::vector<std::uint8_t> running;
    ASSERT_TRUE(title.driver().save(running, error));
    ASSERT_EQ(running.size(), kActive + 1);
    ASSERT_EQ(running[kActive], 1);

    // A good payload kept aside: the main loop, the draw waiting.
    Payload kept{running};
    kept.bytes[1] = Driver::kFrameDraw;
    // load sets a payload aside without making it current, so save must go on returning the
    // running state until apply is called.
    psx::state::SectionReader keptReader(kept.bytes);
    ASSERT_TRUE(title.driver().load(keptReader, Driver::kVersion, error)) << error;

    struct Case {
        const char* what;
        std::function<void(Payload&)> change;
        const char* message;
    };
    // Each change starts from a payload that would load and breaks it in one respect. Where a
    // message names both phase and loop call, the change sets both bytes, so the expected text
    // does not depend on where the running machine stood. The messages are matched as substrings,
    // which lets some entries give just a part.
    const Case cases[] = {
        {"phase 2", [](Payload& p) { p.bytes[0] = 2; p.bytes[1] = 0; },
         "orvik.frame-driver: phase 2 and loop call 0 name no driver state"},
        {"loop call 3", [](Payload& p) { p.bytes[1] = 3; }, "orvik.frame-driver: phase 1 and loop call 3 name no"},
        {"debug entry without a call", [](Payload& p) { p.bytes[1] = 2; p.bytes[kActive] = 0; },
         "loop call 2 names a debug entry, but no call is suspended"},
        {"the boot prefix at the draw", [](Payload& p) { p.bytes[0] = 0; p.bytes[1] = 1; },
         "orvik.frame-driver: loop call 1 names a main-loop call, but the boot prefix still runs"},
        {"the boot prefix at a debug entry", [](Payload& p) { p.bytes[0] = 0; p.bytes[1] = 2; },
         "orvik.frame-driver: loop call 2 names a main-loop call, but the boot prefix still runs"},
        {"a byte after the payload", [](Payload& p) { p.bytes.push_back(0); }, "1 bytes after the section"},
        {"a register block of 139 bytes", [](Payload& p) { p.put32(kRegisterBlock, 139); },
         "a register snapshot of 139 bytes"},
        {"cut short", [](Payload& p) { p.bytes.resize(kActive); }, "ends early"},
        {"two bytes", [](Payload& p) { p.bytes.resize(2); }, "the payload ends before the driver state"},
        {"no field count", [](Payload& p) { p.bytes.resize(kStepFields + 4); },
         "the payload ends before the driver state"},
        {"no count of the run's fields", [](Payload& p) { p.bytes.resize(kFieldsRun + 4); },
         "the payload ends before the driver state"},
        {"a main loop whose run ended", [](Payload& p) { p.bytes[2] = 1; },
         "orvik.frame-driver: the state's run has ended; there is nothing to resume"},
        {"a boot prefix that could not be entered", [](Payload& p) {
             // Phase 0, loop call 0, the ended flag set and no active call: what a driver holds
             // when its boot code could not be entered. The ended flag must refuse it just as it
             // refuses a main loop whose run ended.
             p.bytes[0] = 0;
             p.bytes[1] = 0;
             p.bytes[2] = 1;
             p.bytes[kActive] = 0;
         },
         "orvik.frame-driver: the state's run has ended; there is nothing to resume"},
        {"a suspended call with a turn cap", [](Payload& p) { p.put32(kTurnCap, 1); },
         "orvik.frame-driver: the suspended call has a turn cap of 1; the driver's calls have none"},
        {"an active flag of 2", [](Payload& p) { p.bytes[kActive] = 2; },
         "guest call: active flag 2 is neither 0 nor 1"},
        {"a suspended call returning inside guest RAM", [](Payload& p) { p.put32(kReturn, 0x80012000); },
         "orvik.frame-driver: the suspended call returns to 0x80012000 inside guest RAM; the driver's calls return "
         "outside it"},
        {"a suspended call returning to the last word of guest RAM", [](Payload& p) { p.put32(kReturn, 0x801FFFFC); },
         "returns to 0x801FFFFC inside guest RAM"},
    };
    for (const Case& c : cases) {
        // Copied afresh from the running payload, so no case inherits another's change.
        Payload payload{running};
        c.change(payload);
        psx::state::SectionReader in(payload.bytes);
        // Emptied so that a message left by the case before cannot satisfy the search below.
        error.clear();
        EXPECT_FALSE(title.driver().load(in, Driver::kVersion, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        std::vector<std::uint8_t> after;
        ASSERT_TRUE(title.driver().save(after, error));
        // Saving again and comparing the bytes shows that nothing of the refused payload reached
        // the current state, whichever check turned it down.
        EXPECT_EQ(after, running) << c.what;
    }
    // A return address outside guest RAM, as the driver enters its calls with, loads.
    Payload outside{kept.bytes};
    // Guest RAM is 2 MiB from 0x80000000, so 0x801FFFFC, refused above, is its last word and
    // 0x80200000 the first address past it. The two values stand on either side of the rule.
    outside.put32(kReturn, 0x80200000);
    psx::state::SectionReader outsideReader(outside.bytes);
    EXPECT_TRUE(title.driver().load(outsideReader, Driver::kVersion, error)) << error;
    // The load just made set its own payload aside, so the kept one is loaded again to be the one
    // that apply makes current.
    psx::state::SectionReader keptAgain(kept.bytes);
    ASSERT_TRUE(title.driver().load(keptAgain, Driver::kVersion, error)) << error;
    // What the good load kept is what becomes current.
    title.driver().apply(title.core());
    std::vector<std::uint8_t> applied;
    ASSERT_TRUE(title.driver().save(applied, error));
    EXPECT_EQ(applied, kept.bytes);
}

// The file with one section's payload replaced.
std::vector<std::uint8_t> withSection(const std::vector<std::uint8_t>& file, std::string_view name,
                                      std::span<const std::uint8_t> payload) {
    // Rewrites the sections in their order and copies those with another name byte for byte. A
    // name that no section bears leaves the contents as they were, and a file that does not parse
    // fails the test and yields an empty one.
    std::string error;
    const std::optional<psx::state::ParsedImage> parsed = psx::state::ImageReader::parse(file, error);
    EXPECT_TRUE(parsed) << error;
    if (!parsed) return {};
    psx::state::ImageWriter writer;
    for (const psx::state::ImageSection& section : parsed->sections) {
        const auto bytes = section.name == name ? payload
                                                : std::span<const std::uint8_t>(parsed->bytes).subspan(section.offset,
                                                                                                       section.length);
        EXPECT_TRUE(writer.append(section.name, bytes));
    }
    return writer.bytes;
}

// Encoded by the images section's own writer, so the altered file still decodes and the refusal
// has to come from the check on the suspended call.
std::vector<std::uint8_t> imagesPayload(std::vector<psx::ImageRecord> records) {
    std::vector<std::uint8_t> payload;
    psx::state::ImagesSection{std::move(records)}.write(payload);
    return payload;
}

// What a refused load must leave exactly as it was.
struct Untouched {
    Observed machine;
    std::vector<psx::ImageRecord> images;
    std::uint64_t stepFields = 0;
    bool operator==(const Untouched&) const = default;
};

// Taken before and after a refused load; an unequal pair means that some part of the file was
// applied before another part refused it.
Untouched untouched(Title2& title) {
    return {observe(title), title.core().codeImages().exportActive(), title.driver().fieldClock().stepFieldCount()};
}

TEST(BootPrefixDriver, TheSuspendedCallMustLieInTheLoadedStatesCodeImages) {
    const knob_test::RuntimeKnob watchdogOff{"TANDREL_WATCHDOG", "0"};
    const ScratchDir cards("orvik-images");
    std::optional<knob_test::RuntimeKnob> card;
    card.emplace("TANDREL_CARD", (cards / "saved.mcr").string());
    Title2 saved(2, 7);
    ASSERT_NO_FATAL_FAILURE(saved.boot());
    // Two steps go to the boot fields, and the third ends at the fifth of the seven fields the
    // update waits. The suspended call is thus the update, whose entry 0x8001B140 is the address
    // the refusals for missing images name.
    saved.step(3);
    ASSERT_TRUE(saved.driver().call().pending());
    std::string error;
    std::optional<std::vector<std::uint8_t>> file;
    machine_test::captureLog("", [&] { file = psx::state::buildImage(*saved.machine.game, error); });
    ASSERT_TRUE(file) << error;
    const std::vector<psx::ImageRecord> savedImages = saved.core().codeImages().exportActive();
    std::vector<std::uint8_t> title;
    ASSERT_TRUE(saved.driver().save(title, error));
    // The title section puts five bytes before the driver's payload, among them its version, so
    // each driver offset is written five bytes further on: the entry at 34 lies at 39 of the
    // section.
    const auto titleSection = [&](std::size_t offset, std::uint32_t value) {
        Payload payload{{1, Driver::kVersion, 0, 0, 0}};
        payload.bytes.insert(payload.bytes.end(), title.begin(), title.end());
        payload.put32(5 + offset, value);
        return withSection(*file, "title", payload.bytes);
    };

    card.reset();
    card.emplace("TANDREL_CARD", (cards / "loaded.mcr").string());
    {
        // The running machine has none of the state's images: the state's own decide.
        Title2 loaded(2, 7);
        ASSERT_NO_FATAL_FAILURE(loaded.boot());
        loaded.core().codeImages().importActive({});
        std::optional<psx::state::ApplyReport> report;
        machine_test::captureLog("", [&] { report = psx::state::applyImage(*loaded.machine.game, *file, error); });
        ASSERT_TRUE(report) << error;
        EXPECT_EQ(loaded.core().codeImages().exportActive(), savedImages);
        EXPECT_TRUE(loaded.driver().call().pending());
    }

    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* message;
    };
    // The first two files lose the image that holds the update routine. The last two keep the
    // images but move one address of the call to where none is loaded, and entry and resume
    // address each get a case because either may lie outside while the other does not.
    const Case cases[] = {
        {"the state keeps no images", withSection(*file, "images", imagesPayload({})),
         "the suspended call's entry 0x8001B140 lies in no loaded code image"},
        {"the state keeps only the boot overlay",
         withSection(*file, "images", imagesPayload({savedImages.back()})),
         "the suspended call's entry 0x8001B140 lies in no loaded code image"},
        {"an entry in no image", titleSection(kEntry, 0x80190000),
         "the suspended call's entry 0x80190000 lies in no loaded code image"},
        {"a resume address in no image", titleSection(kResume, 0x801A0000),
         "the suspended call's resume address 0x801A0000 lies in no loaded code image"},
    };
    for (const Case& c : cases) {
        Title2 loaded(2, 7);
        ASSERT_NO_FATAL_FAILURE(loaded.boot());
        // Two steps further than the saved machine, so that guest or driver state taken over from
        // the file would show as a difference.
        loaded.step(5);
        const Untouched before = untouched(loaded);
        error.clear();
        std::optional<psx::state::ApplyReport> report;
        machine_test::captureLog("", [&] { report = psx::state::applyImage(*loaded.machine.game, c.file, error); });
        EXPECT_FALSE(report) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(untouched(loaded) == before) << c.what;
    }
}

TEST(BootPrefixDriver, OlderPayloadsLoadWithWhatTheyLackDerivedAsBefore) {
    Title2 title(2, 7);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.step(3);
    // Two steps of boot code, then an update that has waited five of its seven fields: a count
    // that differs from 0, so keeping it and resetting it can be told apart.
    ASSERT_EQ(title.driver().fieldClock().stepFieldCount(), 5u);
    std::string error;
    std::vector<std::uint8_t> current;
    ASSERT_TRUE(title.driver().save(current, error));
    // A version 2 state resumes with its frame just begun; both count the run's fields from the
    // loading machine's clock.
    for (const std::uint32_t version : {2u, 3u}) {
        const std::size_t lacks = version == 2 ? kStepFields : kFieldsRun;
        std::vector<std::uint8_t> older = current;
        // Version 2 lacks both counts, so the 16 bytes from offset 3 go; version 3 lacks just the
        // run's fields, the 8 bytes from offset 11.
        older.erase(older.begin() + lacks, older.begin() + kFieldsRun + 8);
        psx::state::SectionReader in(older);
        ASSERT_TRUE(title.driver().load(in, version, error)) << version << ": " << error;
        title.driver().apply(title.core());
        // The version 3 pass comes second, after version 2 has reset the count to 0, so its 5 can
        // only have come from the payload.
        EXPECT_EQ(title.driver().fieldClock().stepFieldCount(), version == 2 ? 0u : 5u) << version;
        EXPECT_EQ(title.driver().fieldsRun(), title.fields()) << version;
        std::vector<std::uint8_t> applied;
        ASSERT_TRUE(title.driver().save(applied, error));
        // The payload goes back into the machine that saved it, whose clock stands at 2 + 5 = 7
        // fields, the same as the run's saved count. The derived count therefore equals the one
        // cut out, and the sole difference is the step's count, which version 2 leaves at 0.
        std::vector<std::uint8_t> expected = current;
        if (version == 2) std::fill(expected.begin() + kStepFields, expected.begin() + kFieldsRun, 0);
        EXPECT_EQ(applied, expected) << version;
    }
}

// A title whose boot code holds its first logo, booted with one field before the hold.
struct LogoHoldTitle {
    // Takes the catalog row from the caller, unlike Title2, so that one test can drive the second
    // title at row 1 and the third at row 2.
    explicit LogoHoldTitle(std::size_t row) : machine(catalog, row, 1) {}
    synthetic::orvik::Catalog catalog;
    Machine machine;
};

TEST(BootPrefixDriver, StartDuringALogoHoldEndsItAfterThatField) {
    struct Title {
        std::size_t row;
        const orvik::BootPrefixDescription* description;
    };
    struct Press {
        const char* what;
        std::uint32_t step;  // whose field sees Start go down
        std::uint32_t holdFields;
    };
    for (const Title& t : {Title{1, &orvik2::facts::kBootPrefix}, Title{2, &orvik3::facts::kBootPrefix}}) {
        const orvik::BootPrefixDescription& d = *t.description;
        const std::uint32_t hold = d.logoHolds.holds.front().resumeAddress;
        // Step 1 is the boot field and the hold begins with step 2, so a press in step 6 falls on
        // the hold's fifth field and ends it there. A press in step 1 comes before there is a hold
        // to end; it is kept, and the hold ends after its first field.
        for (const Press& p : {Press{"at the hold's fifth field", 6, 5},
                               Press{"at the boot field before the hold, kept", 1, 1}}) {
            SCOPED_TRACE(std::format("{}: Start {}", d.displayName, p.what));
            LogoHoldTitle title(t.row);
            std::string why;
            std::string bootLog = machine_test::captureLog("", [&] { ASSERT_TRUE(title.machine.boot(why)) << why; });
            title.machine.game->core.poke32(synthetic::orvik::kLogoHold, 1);
            input_test::drainEvents();
            std::string log;
            // One boot field, the hold's fields and two frames take holdFields + 3 steps. With the
            // press at the fifth field that is 8 steps: the boot code returns after 6 fields, and
            // the two frames log at fields 6 and 7.
            for (std::uint32_t step = 1; step <= p.holdFields + 3; ++step) {
                // The key is down for a single step, so the field of that step sees the press and
                // the release is left for the next one.
                if (step == p.step) input_test::pushKey(SDL_SCANCODE_RETURN, true);
                log += machine_test::captureLog("", [&] { title.machine.step(); });
                if (step == p.step) input_test::pushKey(SDL_SCANCODE_RETURN, false);
            }
            EXPECT_NE(log.find(std::format("Start/Cross ends the logo hold at 0x{:08X}", hold)), std::string::npos)
                << log;
            EXPECT_NE(log.find(std::format("{}'s retail boot prefix returned after {} field(s)", d.displayName,
                                           p.holdFields + 1)),
                      std::string::npos)
                << log;
            // The boot field, the hold's fields up to the press, then the frames' updates and draws.
            std::vector<LogEntry> expected{{d.bootPrefixEntry, 0}};
            for (std::uint32_t f = 1; f <= p.holdFields; ++f) expected.push_back({hold, f});
            for (std::uint32_t frame = 0; frame < 2; ++frame) {
                expected.push_back({d.updateRoutine, p.holdFields + 1 + frame});
                expected.push_back({d.drawRoutine, p.holdFields + 1 + frame});
            }
            EXPECT_EQ(title.machine.log(), expected);
        }
    }
}

TEST(BootPrefixDriver, StartBeforeAnUpdateShortensTheActiveTransition) {
    Title2 title(1);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.step(2);
    ASSERT_TRUE(title.driver().bootFinished());
    const orvik::TransitionRecord& record = orvik2::facts::kBootPrefix.transitions;
    constexpr std::uint32_t kCounter = orvik2::facts::holds::kTransitionCounter;
    // The portal sky: state 7, sub-state 2, the counter at 100 of 139.
    title.core().poke32(record.gameStateWord, 7);
    title.core().poke32(record.subStateWord, 2);
    title.core().poke32(kCounter, 100);
    input_test::drainEvents();
    input_test::pushKey(SDL_SCANCODE_RETURN, true);
    title.step();  // the field of this frame's draw sees Start go down
    input_test::pushKey(SDL_SCANCODE_RETURN, false);
    // The press arrives with the draw's field, after this frame's update has run, so the counter
    // must still be at 100. The driver acts on it before the next update, which is why the message
    // is looked for one step later.
    EXPECT_EQ(title.core().read32(kCounter), 100u);
    const std::string log = title.step();
    EXPECT_NE(log.find("Start/Cross ends the portal sky: 100 -> 132"), std::string::npos) << log;
    // The synthetic update leaves this counter alone, as the 100 read above shows, so the word
    // holds exactly what the skip wrote.
    EXPECT_EQ(title.core().read32(kCounter), 132u);
}

TEST(BootPrefixDriver, AnUpdateUnderATransitionThatOnlyCoversALoadRunsAgainWithoutADraw) {
    Title2 title(1);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.step(2);
    ASSERT_TRUE(title.driver().bootFinished());
    const orvik::TransitionRecord& record = orvik2::facts::kBootPrefix.transitions;
    constexpr std::uint32_t kCounter = orvik2::facts::holds::kTransitionCounter;
    // The loading picture at 1 of 13, a load of kind 0 still pending: the first pass leaves the
    // steps from just below the threshold of 11, the second ends the picture.
    title.core().poke32(record.gameStateWord, 5);
    title.core().poke32(record.subStateWord, 0);
    title.core().poke32(kCounter, 1);
    title.core().poke32(orvik2::facts::holds::kLoadKindWord, 0);
    title.core().poke32(0x80063278, 1);
    // The log covers the whole run, so its size is noted here to cut out the entries of the one
    // step below.
    const std::size_t before = title.machine.log().size();
    const std::string log = title.step();
    EXPECT_NE(log.find("the loading picture (kind 0) only covers a load: 1 -> 10"), std::string::npos) << log;
    EXPECT_NE(log.find("the loading picture (kind 0) only covers a load: 10 -> 13"), std::string::npos) << log;
    EXPECT_EQ(title.core().read32(kCounter), 13u);
    const std::vector<LogEntry> all = title.machine.log();
    const std::vector<LogEntry> frame(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // The boot field and the first frame's draw have passed two fields. Neither update waits one,
    // so both log at field 2, and the single draw comes after the second update, once the picture
    // has ended.
    EXPECT_EQ(frame, (std::vector<LogEntry>{{kUpdate, 2}, {kUpdate, 2}, {kDraw, 2}}));
}

// The loading picture with a load of kind 0 that every update re-arms at 1 of 13: the transition
// keeps covering the load however often the skip ends it.
void holdTheLoadingPicture(Title2& title) {
    const orvik::TransitionRecord& record = orvik2::facts::kBootPrefix.transitions;
    constexpr std::uint32_t kCounter = orvik2::facts::holds::kTransitionCounter;
    title.core().poke32(record.gameStateWord, 5);
    title.core().poke32(record.subStateWord, 0);
    title.core().poke32(orvik2::facts::holds::kLoadKindWord, 0);
    title.core().poke32(0x80063278, 0);
    // Makes the synthetic update store 1 in the counter each time it runs, which undoes what the
    // skip had just written there. An address of 0 turns the store off again; the throttling test
    // uses that to let the load end.
    title.core().poke32(synthetic::orvik::kUpdateStoreAddress, kCounter);
    title.core().poke32(synthetic::orvik::kUpdateStoreValue, 1);
}

// The start must be a size taken earlier from the same title's log; a larger number would place it
// past the end.
std::vector<LogEntry> loggedSince(Title2& title, std::size_t from) {
    const std::vector<LogEntry> all = title.machine.log();
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

TEST(BootPrefixDriver, UpdatesUnderALoadThatNeverEndsRunUntilTheClampPassesNotForEver) {
    struct Case {
        const char* what;
        std::uint32_t updateWaits;
        std::vector<LogEntry> logged;  // in the step
        std::uint64_t fields;          // the step delivered
        bool updateSuspended;
        bool warned;
    };
    // Updates that wait their fields: the fields of the whole frame count toward the clamp of 4,
    // so the third update's fifth field ends the step. Updates that wait none: the ninth re-run
    // without a field ends it, with a warning.
    const Case cases[] = {
        {"each update waits two fields", 2, {{kUpdate, 4}, {kUpdate, 6}, {kUpdate, 8}}, 5, true, false},
        {"no update waits a field", 0, std::vector<LogEntry>(9, LogEntry{kUpdate, 2}), 0, false, true},
    };
    for (const Case& c : cases) {
        Title2 title(1, c.updateWaits);
        ASSERT_NO_FATAL_FAILURE(title.boot());
        title.step(2);
        ASSERT_TRUE(title.driver().bootFinished());
        holdTheLoadingPicture(title);
        const std::size_t before = title.machine.log().size();
        const std::uint64_t fields = title.fields();
        const std::uint64_t presents = title.driver().fieldClock().presentCount();
        const std::string log = title.step(1, "frameloop");
        EXPECT_EQ(loggedSince(title, before), c.logged) << c.what;
        EXPECT_EQ(title.fields() - fields, c.fields) << c.what;
        // The step presents once although it reached no draw, and in the second case although it
        // delivered no field either; the present does not depend on how the step ended.
        EXPECT_EQ(title.driver().fieldClock().presentCount() - presents, 1u) << c.what;
        EXPECT_EQ(title.driver().call().pending(), c.updateSuspended) << c.what;
        // The loop call stays at the update in both cases, so the next step resumes or repeats the
        // update and does not go on to a draw.
        EXPECT_EQ(title.driver().loopCall(), Driver::kFrameUpdate) << c.what;
        const std::string warning =
            "Orvik 2 step 3: the update returned 9 times without a field under a transition that only covers a load; "
            "the step ends without a draw (1 time(s))";
        EXPECT_EQ(log.find(warning) != std::string::npos, c.warned) << c.what << log;
    }
}

TEST(BootPrefixDriver, TheWarningOfUpdatesWithoutAFieldIsThrottled) {
    Title2 title(1);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.step(2);
    holdTheLoadingPicture(title);
    std::string log;
    for (int step = 0; step < 5; ++step) log += title.step(1, "frameloop");
    // Steps 1, 2 and 4 of the five warn.
    std::size_t warnings = 0;
    // Each search starts one character after the last hit, so the loop counts the separate
    // warnings and ends when none is left.
    for (std::size_t at = log.find("without a field under"); at != std::string::npos;
         at = log.find("without a field under", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 3u) << log;
    // The number in the message counts the steps that ended this way and not the lines printed:
    // the third was silent but still counted, so the last of the three warnings says 4.
    EXPECT_NE(log.find("(4 time(s))"), std::string::npos) << log;
    // Once the load is over, the frame draws again.
    title.core().poke32(synthetic::orvik::kUpdateStoreAddress, 0);
    const std::size_t before = title.machine.log().size();
    title.step();
    // The five held steps passed no field, so the frame still logs at field 2. One update followed
    // by one draw shows that the driver kept nothing of the earlier re-runs once the transition
    // was over.
    EXPECT_EQ(loggedSince(title, before), (std::vector<LogEntry>{{kUpdate, 2}, {kDraw, 2}}));
}

TEST(BootPrefixDriver, StartAtTheFadeOutWaitSiteShortensTheFadeCountedInTheSuspendedCall) {
    constexpr std::uint32_t kSite = orvik2::facts::kBootPrefix.fadeOutWaitSite;
    struct Case {
        const char* what;
        std::optional<std::uint32_t> pressAtField;  // of the fade, 0 first
        const char* message;
        std::size_t fadeFields;
    };
    // Left alone, the loop waits 16 fields, counting from 0 to 15. A Start in the fourth field
    // finds the count at 3 and sets it to 13. The resumed loop then goes on with 14 and 15, so 4
    // fields before the cut and 2 after it make the 6 expected.
    for (const Case& c : {Case{"no button", std::nullopt, nullptr, 16},
                          Case{"Start at the fourth field", 3, "Start/Cross ends the fade-out loop: 3 -> 13", 6}}) {
        Title2 title(1);
        ASSERT_NO_FATAL_FAILURE(title.boot());
        title.step(2);
        title.core().poke32(synthetic::orvik::kFadeOut, 1);
        input_test::drainEvents();
        std::string log;
        // One field of the fade per step: the driver ends the step at each of them.
        for (std::uint32_t field = 0; field < 16; ++field) {
            // An empty optional equals no field number, so the case without a button presses
            // nothing.
            const bool press = c.pressAtField == field;
            if (press) input_test::pushKey(SDL_SCANCODE_RETURN, true);
            log += title.step();
            if (press) input_test::pushKey(SDL_SCANCODE_RETURN, false);
            // While the fade lasts, the step leaves the call suspended at the wait site. From step
            // index fadeFields on the loop is over, and the call must no longer resume there;
            // checking both sides catches a fade that ends too early or too late.
            EXPECT_EQ(title.driver().call().resumePc() == kSite, field < c.fadeFields) << c.what << " " << field;
        }
        if (c.message != nullptr) EXPECT_NE(log.find(c.message), std::string::npos) << c.what << log;
        const std::vector<LogEntry> all = title.machine.log();
        // Counted by address alone, because the field numbers of these entries do not matter here.
        // The synthetic loop logs the site once per field, so the count is the length of the fade.
        EXPECT_EQ(std::ranges::count(all, kSite, &LogEntry::address), static_cast<std::ptrdiff_t>(c.fadeFields))
            << c.what;
    }
}

// A machine's own presses and scene stay with it: a state loaded over it resumes as the saved
// machine does, with no Start or Cross pending or kept and no previous scene to judge the next
// frame by.
TEST(BootPrefixDriver, ALoadKeepsNoButtonOrSceneOfTheMachineItReplaces) {
    const knob_test::RuntimeKnob watchdogOff{"TANDREL_WATCHDOG", "0"};
    const orvik::TransitionRecord& record = orvik2::facts::kBootPrefix.transitions;
    constexpr std::uint32_t kCounter = orvik2::facts::holds::kTransitionCounter;
    struct Case {
        const char* what;
        std::uint32_t loadedCounter;  // of the portal sky, in the machine loaded over
        std::uint32_t steps;          // of both machines before the load
    };
    // The saved machine's portal sky is at 100 of 139, which a Start shortens at the next update.
    // A Start at 100 waits on the field clock for that update; at 1, far from the skip point, the
    // update before the load keeps it latched.
    for (const Case& c : {Case{"Start pending on the field clock", 100, 4}, Case{"Start kept by the skip", 1, 5}}) {
        const ScratchDir cards("orvik-load-input");
        std::optional<knob_test::RuntimeKnob> card;
        // Leaves a title in the portal sky at the given counter, with or without a Start in the
        // field of its fourth step. Both machines go through the same steps, so they differ before
        // the load in just the press and the counter.
        const auto run = [&](Title2& title, std::uint32_t counter, bool pressStart) {
            ASSERT_NO_FATAL_FAILURE(title.boot());
            title.step(3);
            title.core().poke32(record.gameStateWord, 7);
            title.core().poke32(record.subStateWord, 2);
            title.core().poke32(kCounter, counter);
            input_test::drainEvents();
            if (pressStart) input_test::pushKey(SDL_SCANCODE_RETURN, true);
            title.step();
            if (pressStart) input_test::pushKey(SDL_SCANCODE_RETURN, false);
            // With 4 steps nothing more runs, and the press has met no update yet. With 5 steps
            // one update follows, which sees the press too early to use it and keeps it.
            title.step(c.steps - 4);
        };
        card.emplace("TANDREL_CARD", (cards / "saved.mcr").string());
        Title2 saved(1);
        ASSERT_NO_FATAL_FAILURE(run(saved, 100, false));
        std::string error;
        std::optional<std::vector<std::uint8_t>> image;
        machine_test::captureLog("", [&] { image = psx::state::buildImage(*saved.machine.game, error); });
        ASSERT_TRUE(image) << error;

        card.reset();
        card.emplace("TANDREL_CARD", (cards / "loaded.mcr").string());
        Title2 loaded(1);
        ASSERT_NO_FATAL_FAILURE(run(loaded, c.loadedCounter, true));
        // The counter has not moved, so the press has not been spent before the load. Had the skip
        // already used it, the checks below would pass without showing anything.
        ASSERT_EQ(loaded.core().read32(kCounter), c.loadedCounter) << c.what;
        std::optional<psx::state::ApplyReport> report;
        machine_test::captureLog("", [&] { report = psx::state::applyImage(*loaded.machine.game, *image, error); });
        ASSERT_TRUE(report) << error;

        const std::string next = loaded.step(1, "cut,transition");
        EXPECT_EQ(next.find("Start/Cross ends the portal sky"), std::string::npos) << c.what << next;
        // The saved counter was 100 and must still be so after the step. A Start left over from
        // the replaced machine would have taken it to 132, as it does in the test of the portal
        // sky.
        EXPECT_EQ(loaded.core().read32(kCounter), 100u) << c.what;
        EXPECT_NE(next.find("cut=true state=7"), std::string::npos) << c.what << next;
        // The saved machine judges its next frame by its own previous one.
        const std::string continued = saved.step(1, "cut");
        EXPECT_NE(continued.find("cut=false state=7"), std::string::npos) << c.what << continued;
        // The two verdicts on the cut differ as intended, but that difference must not reach the
        // game. After 21 steps each since the save, RAM, registers, log and driver payload have to
        // agree.
        saved.step(20);
        loaded.step(20);
        EXPECT_TRUE(observe(saved) == observe(loaded)) << c.what;
    }
}

TEST(BootPrefixDriver, ALoadKeepsNoStartTheLogoHoldSkipHeldForTheNextHold) {
    const knob_test::RuntimeKnob watchdogOff{"TANDREL_WATCHDOG", "0"};
    const ScratchDir cards("orvik-load-logo");
    std::optional<knob_test::RuntimeKnob> card;
    // The boot code's field before its first logo hold; a Start there is kept for the hold.
    const auto run = [](LogoHoldTitle& title, bool pressStart) {
        std::string why;
        machine_test::captureLog("", [&] { ASSERT_TRUE(title.machine.boot(why)) << why; });
        title.machine.game->core.poke32(synthetic::orvik::kLogoHold, 1);
        input_test::drainEvents();
        if (pressStart) input_test::pushKey(SDL_SCANCODE_RETURN, true);
        machine_test::captureLog("", [&] { title.machine.step(); });
        if (pressStart) input_test::pushKey(SDL_SCANCODE_RETURN, false);
    };
    card.emplace("TANDREL_CARD", (cards / "saved.mcr").string());
    LogoHoldTitle saved(1);
    ASSERT_NO_FATAL_FAILURE(run(saved, false));
    std::string error;
    std::optional<std::vector<std::uint8_t>> image;
    machine_test::captureLog("", [&] { image = psx::state::buildImage(*saved.machine.game, error); });
    ASSERT_TRUE(image) << error;

    card.reset();
    card.emplace("TANDREL_CARD", (cards / "loaded.mcr").string());
    LogoHoldTitle loaded(1);
    ASSERT_NO_FATAL_FAILURE(run(loaded, true));
    std::optional<psx::state::ApplyReport> report;
    machine_test::captureLog("", [&] { report = psx::state::applyImage(*loaded.machine.game, *image, error); });
    ASSERT_TRUE(report) << error;
    // The three steps fall inside the hold. A Start still kept from before the load would end it
    // after its first field, as in the earlier logo test, and the loaded log would then part from
    // the saved one.
    const std::string log = machine_test::captureLog("boot-native", [&] { loaded.machine.step(3); });
    EXPECT_EQ(log.find("Start/Cross ends the logo hold"), std::string::npos) << log;
    machine_test::captureLog("", [&] { saved.machine.step(3); });
    EXPECT_EQ(saved.machine.log(), loaded.machine.log());
}

// What the frame drivers tell the packet attribution.
class RecordedLogicFrames final : public psx::game::PacketAttribution {
public:
    void beginLogicFrame(std::int32_t frame) override { frames.push_back(frame); }
    std::vector<std::int32_t> frames;
};

TEST(BootPrefixDriver, EveryStepBeginsALogicFrameOfThePacketAttributionWithItsProductFrame) {
    Title2 title(3);
    auto recorded = std::make_unique<RecordedLogicFrames>();
    // The reference stays good after the move below, because just the owning pointer changes hands
    // and the machine keeps the object alive while the test reads it.
    const RecordedLogicFrames& frames = *recorded;
    title.machine.game->attribution = std::move(recorded);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    // Three steps of boot code, then the main loop.
    title.step(8);
    // The numbers run from 1 to 8 without a gap or repeat, also at step 4, where the boot code
    // returns and the first frame runs in the same step.
    EXPECT_EQ(frames.frames, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

using BootPrefixDriverDeathTest = testing::Test;

TEST(BootPrefixDriverDeathTest, BrokenInvariantsAbortWithTheirLine) {
    // In this style googletest starts the test program again for each death statement, so the
    // abort happens in a fresh process and not in a fork that has inherited the state of running
    // threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The machine is built but not booted, so the driver has no guest call to run and must stop at
    // the first step it is given.
    EXPECT_DEATH(
        {
            Title2 title;
            title.machine.game->frameDriver().step(title.core(), 7);
        },
        "Orvik 2 step 7 ran before boot initialization");
    // Nothing has been loaded, so apply has no state to make current and must abort instead of
    // carrying on with an empty one.
    EXPECT_DEATH(
        {
            Title2 title;
            title.driver().apply(title.core());
        },
        "orvik.frame-driver: restored without a loaded driver state");
    // boot has already initialised the driver, which makes the direct call the second one.
    EXPECT_DEATH(
        {
            Title2 title;
            title.boot();
            title.driver().initialize();
        },
        "Orvik 2 frame driver initialized twice");
}

TEST(BootPrefixDriverDeathTest, AFileRefusedAfterTheTitleSectionLeavesNothingStaged) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const knob_test::RuntimeKnob watchdogOff{"TANDREL_WATCHDOG", "0"};
    // A card of its own: a case run beside this one may hold the default card, which would then
    // be absent here and refuse the state before its sections are reached.
    const ScratchDir cards("boot-prefix-staged-state");
    const knob_test::RuntimeKnob card("TANDREL_CARD", (cards / "card.mcr").string());
    // Dying in apply is the proof. If the refused file left its title section staged, apply would
    // take it and the process would live on; if the file were accepted, apply would not be called
    // at all. Either way the expected death would be missing.
    EXPECT_DEATH(
        {
            Title2 title(2, 7);
            title.boot();
            title.step(3);
            std::string error;
            std::optional<std::vector<std::uint8_t>> file;
            machine_test::captureLog("", [&] { file = psx::state::buildImage(*title.machine.game, error); });
            // The title section stages; the images section does not decode.
            const std::vector<std::uint8_t> broken{0xFF};
            const std::vector<std::uint8_t> refused = withSection(*file, "images", broken);
            std::optional<psx::state::ApplyReport> report;
            machine_test::captureLog("", [&] { report = psx::state::applyImage(*title.machine.game, refused, error); });
            if (!report) title.driver().apply(title.core());
        },
        "orvik.frame-driver: restored without a loaded driver state");
}

TEST(BootPrefixDriverDeathTest, NineTurnsWithoutAFieldHoldTheHostClock) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The assembled words are a branch to itself and its delay slot, written over the start of the
    // boot code before the first step runs any of it. Step 1 therefore spins from its first
    // instruction, and the driver must abort after nine turns without a field, since waiting on
    // would hold the host for ever.
    EXPECT_DEATH(
        {
            Title2 title(1);
            title.boot();
            // The boot code spins inside a critical section, where no host turn delivers a field.
            title.machine.game->biosHle.irqEnabled = 0;
            const std::vector<std::uint32_t> spin = psx::testing::assembleMips(R"(
    .set noreorder
1:  b     1b
    nop
)",
                                                                            kBoot);
            for (std::size_t i = 0; i < spin.size(); ++i)
                title.core().poke32(kBoot + 4 * static_cast<std::uint32_t>(i), spin[i]);
            title.machine.step();
        },
        "Orvik 2 step 1 ran 9 full turns without a field at resume 0x");
}

}  // namespace
