// The boot-prefix frame driver on the second title's synthetic executable, run by the real
// recompiler: the game's boot code field by field, then the update and draw of every frame, one
// presentation per step, the delta clamp, the boot code's field bound, warps' entry calls, the
// run-end report, the state a save carries and the payloads a load refuses.

#include "titles/orvik/boot_prefix/frame_driver.hpp"

#include <gtest/gtest.h>

#include <array>
#include <format>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/machine_state.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/support_mips/mips_assembler.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support_title/orvik_machine.hpp"
#include "titles/orvik/session.hpp"
#include "titles/orvik2/facts.hpp"
#include "titles/orvik2/runtime.hpp"

namespace {

using synthetic::orvik::LogEntry;
using synthetic::orvik::Machine;
using Driver = orvik::BootPrefixFrameDriver;

constexpr std::uint32_t kBoot = orvik2::facts::kBootPrefix.bootPrefixEntry;
constexpr std::uint32_t kUpdate = orvik2::facts::kBootPrefix.updateRoutine;
constexpr std::uint32_t kDraw = orvik2::facts::kBootPrefix.drawRoutine;

struct Title2 {
    explicit Title2(std::uint32_t bootFields = 3, std::uint32_t updateWaits = 0)
        : machine(catalog, 1, bootFields, updateWaits), runtime(catalog.second) {}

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
    title.core().poke32(synthetic::orvik::kUpdateWaits, 12);
    const std::uint64_t before = title.fields();
    title.step();
    // The clamp is 4: the fifth field of the waiting update ends the step.
    EXPECT_EQ(title.fields() - before, 5u);
    EXPECT_TRUE(title.driver().call().pending());
    EXPECT_EQ(title.driver().loopCall(), Driver::kFrameUpdate);
    title.step();
    EXPECT_EQ(title.fields() - before, 6u);
}

TEST(BootPrefixDriver, BootCodeThatNeverReturnsEndsTheRunAtItsFieldBound) {
    Title2 title(0xFFFFFFFF);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.step(1023);
    EXPECT_EQ(title.machine.game->runEnded, 0);
    const std::string log = title.step();
    EXPECT_NE(log.find("Orvik 2's boot prefix took 1024 field(s) without returning (bound 1024) at resume 0x"),
              std::string::npos)
        << log;
    EXPECT_EQ(title.machine.game->runEnded, 1);
    EXPECT_TRUE(title.driver().ended());
    EXPECT_TRUE(title.driver().call().pending());
    const std::vector<LogEntry> logged = title.machine.log();
    // The step after still presents, and runs no guest code.
    title.step();
    EXPECT_EQ(title.machine.log(), logged);
    EXPECT_EQ(title.driver().fieldClock().presentCount(), 1025u);
}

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
    warp->askAt = 4;
    orvik::Session::of(title.core()).warp = std::move(warp);
    title.step(5);
    const std::vector<LogEntry> log = title.machine.log();
    // Boot, frames of steps 2 and 3, then step 4: the entry, its update, its draw.
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(log[5], (LogEntry{0x1234ABCD, 3}));
    EXPECT_EQ(log[6], (LogEntry{kUpdate, 3}));
    EXPECT_EQ(log[7], (LogEntry{kDraw, 3}));
}

TEST(BootPrefixDriver, TheRunEndReportCountsDrawsThatWereNotReplayed) {
    Title2 title(1);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.step(6);
    const std::string log = machine_test::captureLog("", [&] { title.runtime.runEnded(title.core()); });
    EXPECT_NE(log.find("run-end: 5 drawn frame(s) not replayed: the title's draw section is not built yet"),
              std::string::npos)
        << log;
}

TEST(BootPrefixDriver, EachDrawnFrameIsJudgedByTheSharedCutLog) {
    Title2 title(1);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    // The boot code's field and the step it returns in, which draws no frame yet.
    EXPECT_EQ(title.step(1, "cut").find("cut="), std::string::npos);
    EXPECT_FALSE(title.driver().lastSampleCut());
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
    bool operator==(const Observed&) const = default;
};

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
    // Both with a call suspended: the boot code at a field, and the draw of a frame whose update
    // took more fields than the clamp.
    for (const Case& c : {Case{"mid-prefix", 6, 0, 3, Driver::kBootPrefix, Driver::kFrameUpdate},
                          Case{"mid-loop, the draw waiting", 2, 7, 6, Driver::kMainLoop, Driver::kFrameDraw}}) {
        // Each machine holds a card file of its own.
        const ScratchDir cards("orvik-state");
        std::optional<knob_test::RuntimeKnob> card;
        card.emplace("TANDREL_CARD", (cards / "saved.mcr").string());
        Title2 saved(c.bootFields, c.updateWaits);
        ASSERT_NO_FATAL_FAILURE(saved.boot());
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
        saved.step(300);
        loaded.step(300);
        EXPECT_TRUE(observe(saved) == observe(loaded)) << c.where;
        EXPECT_EQ(saved.machine.log(), loaded.machine.log()) << c.where;
    }
}

// A payload as the driver saves it, with one field changed.
struct Payload {
    std::vector<std::uint8_t> bytes;
    void put32(std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
};

// Offsets in a payload whose guest-call label is "orvik2-step".
constexpr std::size_t kLabelLength = 11;
constexpr std::size_t kEntry = 3 + 4 + kLabelLength;
constexpr std::size_t kResume = kEntry + 8;
constexpr std::size_t kRegisterBlock = kEntry + 28;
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
    psx::state::SectionReader keptReader(kept.bytes);
    ASSERT_TRUE(title.driver().load(keptReader, error)) << error;

    struct Case {
        const char* what;
        std::function<void(Payload&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"phase 2", [](Payload& p) { p.bytes[0] = 2; p.bytes[1] = 0; },
         "orvik.frame-driver: phase 2 and loop call 0 name no driver state"},
        {"loop call 3", [](Payload& p) { p.bytes[1] = 3; }, "orvik.frame-driver: phase 1 and loop call 3 name no"},
        {"entry in no code image", [](Payload& p) { p.put32(kEntry, 0x80190000); },
         "the suspended call's entry 0x80190000 lies in no loaded code image"},
        {"resume in no code image", [](Payload& p) { p.put32(kResume, 0x801A0000); },
         "the suspended call's resume address 0x801A0000 lies in no loaded code image"},
        {"debug entry without a call", [](Payload& p) { p.bytes[1] = 2; p.bytes[kActive] = 0; },
         "loop call 2 names a debug entry, but no call is suspended"},
        {"a byte after the payload", [](Payload& p) { p.bytes.push_back(0); }, "1 bytes after the section"},
        {"a register block of 139 bytes", [](Payload& p) { p.put32(kRegisterBlock, 139); },
         "a register snapshot of 139 bytes"},
        {"cut short", [](Payload& p) { p.bytes.resize(kActive); }, "ends early"},
        {"two bytes", [](Payload& p) { p.bytes.resize(2); }, "the payload ends before the driver state"},
    };
    for (const Case& c : cases) {
        Payload payload{running};
        c.change(payload);
        psx::state::SectionReader in(payload.bytes);
        error.clear();
        EXPECT_FALSE(title.driver().load(in, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        std::vector<std::uint8_t> after;
        ASSERT_TRUE(title.driver().save(after, error));
        EXPECT_EQ(after, running) << c.what;
    }
    // What the good load kept is what becomes current.
    title.driver().apply(title.core());
    std::vector<std::uint8_t> applied;
    ASSERT_TRUE(title.driver().save(applied, error));
    EXPECT_EQ(applied, kept.bytes);
}

using BootPrefixDriverDeathTest = testing::Test;

TEST(BootPrefixDriverDeathTest, BrokenInvariantsAbortWithTheirLine) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            Title2 title;
            title.machine.game->frameDriver().step(title.core(), 7);
        },
        "Orvik 2 step 7 ran before boot initialization");
    EXPECT_DEATH(
        {
            Title2 title;
            title.driver().apply(title.core());
        },
        "orvik.frame-driver: restored without a loaded driver state");
    EXPECT_DEATH(
        {
            Title2 title;
            title.boot();
            title.driver().initialize();
        },
        "Orvik 2 frame driver initialized twice");
}

TEST(BootPrefixDriverDeathTest, NineTurnsWithoutAFieldHoldTheHostClock) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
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
