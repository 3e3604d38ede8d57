// The frame contract around a title's frame driver: prepared before the first step, exactly one
// presented frame per step, and the device selections following the bound machine.

#include "app/frame_loop_shell.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/game.hpp"
#include "devices/cd/cd_xa_stream.hpp"
#include "devices/spu/spu.hpp"
#include "hle/hardware_services.hpp"
#include "tests/app/headless_game.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support_title/stateless_driver.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace {

// Presents `presents` frames per step.
class CountingDriver final : public psx::testing::StatelessDriver {
public:
    CountingDriver(psx::Game& game, int presents) : game_(game), presents_(presents) {}
    void step(psx::Core&, std::uint32_t frame) override {
        frames.push_back(frame);
        // Each commit moves the presentation fence on by one, so presents_ decides whether a step
        // keeps the contract: 1 satisfies it, while 0 or 2 makes stepProduct abort.
        for (int i = 0; i < presents_; ++i) game_.presentation->commit(game_.core, 1);
    }
    bool bootFinished() const override { return true; }
    std::vector<std::uint32_t> frames;

private:
    psx::Game& game_;
    int presents_;
};

// Supplies a CountingDriver as the title's frame driver and leaves the rest of the runtime empty,
// so whatever a test sees comes from the shell and not from title code.
class DriverRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    explicit DriverRuntime(int presents) : presents_(presents) {}
    void install(psx::game::TitleMachine&) override {}
    std::unique_ptr<psx::game::FrameDriver> makeFrameDriver(psx::game::TitleMachine& machine) override {
        // The cast is unchecked. It holds because the machines in these tests come from
        // shell_test::makeGame, which builds a psx::Game. The driver keeps a reference to that
        // game and must not outlive it.
        psx::Game& game = static_cast<psx::Game&>(machine);
        return std::make_unique<CountingDriver>(game, presents_);
    }

private:
    int presents_;
};

// One machine with its runtime and its own shell. The runtime is declared before the game because
// the game is built on it by reference; members are destroyed in reverse order, so the runtime is
// still there while the game goes away.
struct ShellMachine {
    explicit ShellMachine(int presents = 1, bool vsync = true) : runtime(presents) {
        game = shell_test::makeGame(runtime);
        // The services keep the layout, as a title keeps its own for the whole process.
        static const psx::hle::VSyncLayout layout{.vsyncAddress = 0x80012340, .counterAddress = 0};
        // With vsync false no boundary is registered, and prepareProduct then refuses to go on;
        // the death test below relies on that.
        if (vsync) psx::hle::registerVSyncBoundary(layout, game->platform);
    }
    // Valid only because DriverRuntime makes nothing but CountingDriver; the static_cast would not
    // notice another type.
    CountingDriver& driver() { return static_cast<CountingDriver&>(game->frameDriver()); }

    DriverRuntime runtime;
    std::unique_ptr<psx::Game> game;
    psx::host::FrameLoopShell shell;
};

TEST(FrameLoopShell, AProductStepRunsTheDriverOnceAndBindsItsMachine) {
    ShellMachine m;
    m.shell.prepareProduct(*m.game);
    m.shell.stepProduct(m.game->core, 1);
    m.shell.stepProduct(m.game->core, 2);
    // Comparing the whole list checks two things at once: one driver call per shell step, and the
    // frame number passed through unchanged.
    EXPECT_EQ(m.driver().frames, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(m.shell.bound, &m.game->core);
    EXPECT_EQ(psx::spu::spu_cur, m.game->spuClock.spu);
    m.shell.unbindCore(m.game->core);
    EXPECT_EQ(m.shell.bound, nullptr);
}

// One shell binds both machines in turn. The device selections are process-wide, so each bind has
// to move them all to the new machine; a selection left behind would send register accesses to the
// wrong one.
TEST(FrameLoopShell, BindingAnotherMachineSwitchesTheSelectionsAndPowersItsDevicesOnce) {
    ShellMachine first;
    ShellMachine second;
    first.shell.bindCore(first.game->core);
    psx::spu::writeRegister(0x1F801D80, 0x1234);  // main volume left of the first machine's SPU
    first.shell.bindCore(second.game->core);
    EXPECT_EQ(psx::spu::spu_cur, second.game->spuClock.spu);
    EXPECT_EQ(psx::host::SpuClock::current(), &second.game->spuClock);
    EXPECT_EQ(second.game->spuClock.core, &second.game->core);
    EXPECT_EQ(psx::cd::activeXaStream(), &second.game->stream);
    // Register access names no machine and goes to the selected SPU, so reading 0x1234 back shows
    // both that the selection returned to the first machine and that its registers survived the
    // second bind.
    first.shell.bindCore(first.game->core);
    EXPECT_EQ(psx::spu::readRegister(0x1F801D80), 0x1234) << "binding again must not power the SPU on again";
}

// A runtime that makes no frame driver of its own.
class DriverlessRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    void install(psx::game::TitleMachine&) override {}
};

// The present count the step reached picks the shots; this machine draws no pictures, so the
// shot says why none was written.
TEST(FrameLoopShell, AProductStepTakesTheShotsListedForThePresentCount) {
    const knob_test::RuntimeKnob shots("TANDREL_SHOT_AT", "2");
    ShellMachine m;
    m.shell.prepareProduct(*m.game);
    std::vector<std::string> logs;
    // One log per step, so logs[n - 1] belongs to frame n. The driver commits once per step, which
    // makes the present count equal the frame number: count 2 is reached in the second step, hence
    // logs[1].
    for (std::uint32_t frame = 1; frame <= 3; ++frame)
        logs.push_back(machine_test::captureLog("", [&] { m.shell.stepProduct(m.game->core, frame); }));
    EXPECT_EQ(machine_test::countOf(logs[0] + logs[2], "[shot]"), 0u) << logs[0] << logs[2];
    EXPECT_EQ(machine_test::countOf(logs[1], "[shot] present 2 -> arming display capture to "
                                             "scratch/screenshots/shot_2.ppm\n"),
              1u)
        << logs[1];
    EXPECT_EQ(machine_test::countOf(logs[1], "nothing captured for scratch/screenshots/shot_2.ppm\n"), 1u) << logs[1];
}

// The debug turn serves the machine's snapshot schedule with the session's step count.
TEST(FrameLoopShell, TheDebugTurnWritesTheRamSnapshotScheduledForTheStep) {
    ScratchDir scratch("debug-turn");
    // The snapshot paths checked below are relative, so the test works from inside its scratch
    // directory.
    const InDirectory inside(scratch.path());
    const knob_test::RuntimeKnob at("TANDREL_SNAP_AT", "2");
    ShellMachine m;
    m.game->core.ram[0x1234] = 0x5A;
    // debug_turn is called directly, without preparing the shell or stepping a frame: the schedule
    // follows the step number passed in, not the present count.
    for (std::uint32_t step = 1; step <= 3; ++step)
        machine_test::captureLog("", [&] { psx::host::debug_turn(m.game->core, step); });
    EXPECT_FALSE(std::filesystem::exists("scratch/raw/snap_1.bin"));
    EXPECT_FALSE(std::filesystem::exists("scratch/raw/snap_3.bin"));
    const std::string ram = ScratchDir::contents("scratch/raw/snap_2.bin");
    // An assertion rather than an expectation, because the next line indexes into the string and a
    // missing or short dump must stop the test first.
    ASSERT_EQ(ram.size(), psx::kRamSize);
    EXPECT_EQ(ram[0x1234], 0x5A);
    EXPECT_EQ(ScratchDir::contents("scratch/raw/snap_2.bin.spad").size(), psx::kScratchpadSize);
}

// Each statement runs in a child process that is expected to die, so it builds its own machine and
// leaves this process's selections alone. The expected text is a regular expression, which is why
// the literal parentheses are escaped.
TEST(FrameLoopShellDeathTest, BrokenFrameContractsAbortWithTheirLines) {
    EXPECT_DEATH(
        {
            DriverlessRuntime runtime;
            std::unique_ptr<psx::Game> game = shell_test::makeGame(runtime);
            psx::host::FrameLoopShell().prepareProduct(*game);
        },
        "the title runtime installed no FrameDriver");
    // Hardware made without a Game around it still has a core, but a step cannot find a Game
    // through it.
    EXPECT_DEATH(
        {
            std::unique_ptr<psx::GameHardware> bare = psx::makeGameHardware();
            psx::host::FrameLoopShell().stepProduct(bare->core, 1);
        },
        "frame step has no bound Game");
    EXPECT_DEATH(
        {
            ShellMachine m(1, false);
            m.shell.prepareProduct(*m.game);
        },
        "no measured VSync address; refusing guest execution");
    EXPECT_DEATH(
        {
            ShellMachine m;
            m.shell.stepProduct(m.game->core, 1);
        },
        "product frame step ran before FrameLoopShell::prepareProduct");
    // Two commits in one step break the contract; frame 7 is an arbitrary number that must
    // reappear in the message.
    EXPECT_DEATH(
        {
            ShellMachine m(2);
            m.shell.prepareProduct(*m.game);
            m.shell.stepProduct(m.game->core, 7);
        },
        "FrameDriver violated the native frame contract at frame 7: presentation fence advanced 2 time\\(s\\), "
        "expected exactly 1");
    EXPECT_DEATH(
        {
            ShellMachine m(0);
            m.shell.prepareProduct(*m.game);
            m.shell.stepProduct(m.game->core, 3);
        },
        "presentation fence advanced 0 time\\(s\\)");
}

}  // namespace

namespace finish_run {

// Remembers which core runEnded was called with; endedOn stays null until then. It makes no frame
// driver, since finishRun is called here without any step.
class EndingRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    void install(psx::game::TitleMachine&) override {}
    void runEnded(psx::Core& core) override { endedOn = &core; }
    psx::Core* endedOn = nullptr;
};

TEST(FrameLoopShell, TheEndOfARunReportsAndTellsTheTitle) {
    EndingRuntime runtime;
    const std::unique_ptr<psx::Game> owned = shell_test::makeGame(runtime);
    psx::Game& game = *owned;
    // Commits made straight on the presentation supply presentation_fences=3, while
    // product_steps=3 is the count handed to finishRun.
    for (int i = 0; i < 3; ++i) game.presentation->commit(game.core, 1);
    const std::string log = machine_test::captureLog("", [&] { psx::host::FrameLoopShell::finishRun(game, 3); });
    EXPECT_NE(log.find("[runtime] run complete: product_steps=3 presentation_fences=3\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[guest] run-end: guest: calls="), std::string::npos) << log;
    EXPECT_NE(log.find("product loop ended"), std::string::npos) << log;
    EXPECT_NE(log.find("[playcheck] records: presents=0 in_betweens=0 without_in_between=0 repeats=0 backwards=0 "
                       "stalled=0\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(runtime.endedOn, &game.core);
    EXPECT_EQ(machine_test::countOf(log, "guest RAM"), 0u) << "no RAM dump is named: " << log;
}

TEST(FrameLoopShell, TheEndOfARunDumpsGuestRamWhereTheSettingNames) {
    ScratchDir scratch("run-end");
    // The test does not create the "end" directory, so the dump has to make it before writing.
    const std::string path = (scratch / "end" / "ram.bin").string();
    const knob_test::RuntimeKnob dump("TANDREL_RAMDUMP", path);
    EndingRuntime runtime;
    const std::unique_ptr<psx::Game> game = shell_test::makeGame(runtime);
    game->core.scratchpad[7] = 0x77;
    // A step count of 0 shows that the dump does not depend on any frame having run.
    const std::string log = machine_test::captureLog("", [&] { psx::host::FrameLoopShell::finishRun(*game, 0); });
    EXPECT_EQ(machine_test::countOf(log, "[snap] guest RAM -> " + path + " (+ .spad)\n"), 1u) << log;
    EXPECT_EQ(ScratchDir::contents(path).size(), psx::kRamSize);
    EXPECT_EQ(ScratchDir::contents(path + ".spad")[7], 0x77);
    EXPECT_EQ(runtime.endedOn, &game->core) << "the title hears of the end after the dump";
}

}  // namespace finish_run
