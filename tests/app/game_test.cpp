// A Game set up and torn down: the machine's back pointers and guest word, the render path, the
// per-machine SPU and MDEC records, and the missing frame driver.

#include "app/game.hpp"
#include "tests/app/headless_game.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "devices/mdec/mdec.hpp"
#include "devices/spu/spu.hpp"
#include "machine/executor/executor.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/hle/load_exec_programs.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_disc/disc_fixture.hpp"
#include "tests/support_exe/psx_exe_writer.hpp"
#include "tests/support_mips/mips_assembler.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/pending_title_runtime.hpp"
#include "titles/runtime/sound_test.hpp"

namespace {

using machine_test::captureLog;

TEST(Game, SetUpBindsTheMachineAndWritesTheGuestWord) {
    psx::game::PendingTitleRuntime runtime;
    std::unique_ptr<psx::Game> game;
    const std::string log = captureLog("", [&] { game = shell_test::makeGame(runtime); });
    EXPECT_EQ(game->core.game, game.get());
    EXPECT_EQ(game->core.runtime, &runtime);
    EXPECT_EQ(game->core.read32(0x80009010), 1u);
    EXPECT_EQ(game->core.renderPath, 0);
    EXPECT_NE(log.find("[render] render path: record\n"), std::string::npos) << log;
    EXPECT_NE(game->core.gpu(), nullptr);
    EXPECT_NE(game->core.gte, nullptr);
    EXPECT_EQ(game->controller.disc, &game->discImage);
    EXPECT_EQ(game->stream.cdc, &game->controller);
}

TEST(Game, TheDevicePathIsStoredInTheCore) {
    const knob_test::RuntimeKnob path("TANDREL_RENDER_PATH", "device");
    psx::game::PendingTitleRuntime runtime;
    std::unique_ptr<psx::Game> game;
    const std::string log = captureLog("", [&] { game = shell_test::makeGame(runtime); });
    EXPECT_EQ(game->core.renderPath, 1);
    EXPECT_NE(log.find("[render] render path: device\n"), std::string::npos) << log;
}

// A title whose sound test, once it has a player, turns every sample into 1000.
class SoundTestRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    void install(psx::game::TitleMachine&) override {}
    class LoudPlayer final : public psx::game::SoundTestPlayer {
    public:
        void process(std::int16_t* samples, std::int32_t frames) override { std::fill_n(samples, 2 * frames, 1000); }
    };
    psx::game::SoundTestPlayer* soundTest(psx::Core&) override { return playing ? &player : nullptr; }
    LoudPlayer player;
    bool playing = false;
};

TEST(Game, TheTitlesSoundTestWorksOnEachFieldOfTheSpuOutput) {
    SoundTestRuntime runtime;
    std::unique_ptr<psx::Game> game;
    captureLog("", [&] { game = shell_test::makeGame(runtime); });
    ASSERT_TRUE(game->spuField.filter);
    std::array<std::int16_t, 8> field{1, -2, 3, -4, 5, -6, 7, -8};
    game->spuField.filter(field.data(), 4);
    EXPECT_EQ(field, (std::array<std::int16_t, 8>{1, -2, 3, -4, 5, -6, 7, -8})) << "no player: the SPU's own sound";
    runtime.playing = true;
    game->spuField.filter(field.data(), 3);
    EXPECT_EQ(field, (std::array<std::int16_t, 8>{1000, 1000, 1000, 1000, 1000, 1000, 7, -8}));
}

TEST(Game, DestroyingAGameLeavesAnotherGamesSelectionsAlone) {
    psx::game::PendingTitleRuntime runtime;
    auto first = shell_test::makeGame(runtime);
    auto second = shell_test::makeGame(runtime);
    first->spuClock.bind(first->core);
    psx::mdec::select(first->mdecState.get());
    psx::mdec::Mdec* const firstMdec = first->mdecState.get();
    second.reset();
    EXPECT_EQ(psx::spu::spu_cur, first->spuClock.spu);
    EXPECT_EQ(psx::host::SpuClock::current(), &first->spuClock);
    EXPECT_EQ(&psx::mdec::current(), firstMdec);
    first.reset();
    EXPECT_NE(&psx::mdec::current(), firstMdec);  // the default record again
    EXPECT_EQ(psx::host::SpuClock::current(), nullptr);
}

// A runtime that throws while the Game is set up: what was built goes with the exception, the
// per-machine SPU and MDEC records included (a record left behind shows in the sanitizer build's
// leak check), and no selection is left on the half-built machine.
TEST(Game, AGameWhoseSetUpThrowsFreesWhatItBuilt) {
    class ThrowingRuntime final : public psx::game::GameRuntime {
    public:
        psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
        void install(psx::game::TitleMachine&) override {}
        std::unique_ptr<psx::game::FrameDriver> makeFrameDriver(psx::game::TitleMachine&) override {
            throw std::runtime_error("no frame driver for this machine");
        }
    };
    ThrowingRuntime runtime;
    psx::spu::Spu* const spu = psx::spu::spu_cur;
    psx::mdec::Mdec* const mdec = &psx::mdec::current();
    captureLog("", [&] { EXPECT_THROW(shell_test::makeGame(runtime), std::runtime_error); });
    EXPECT_EQ(psx::spu::spu_cur, spu);
    EXPECT_EQ(&psx::mdec::current(), mdec);
}

TEST(GameDeathTest, AGameWithoutAFrameDriverAbortsWhenAskedForIt) {
    psx::game::PendingTitleRuntime runtime;
    EXPECT_DEATH(
        {
            shell_test::makeGame(runtime)->frameDriver();
        },
        "\\[frame-loop:error\\] the title runtime installed no FrameDriver");
}

}  // namespace

namespace game_bios {

using machine_test::captureLog;

constexpr std::uint32_t kCaller = 0x80010000;
constexpr std::uint32_t kExeBase = 0x80080000;
constexpr std::uint32_t kReturnAddress = 0x8003F000;

// The Game's own BIOS, disc reader and executable loader: LoadExec of a file on the disc in its
// drive continues the guest at the new executable's entry.
TEST(Game, LoadExecReadsItsDiscAndRunsTheExecutable) {
    const std::vector<std::uint32_t> entry = psx::testing::assembleMips(bios_test::entryProbe(kReturnAddress), kExeBase);
    psx::testing::DiscSpec spec;
    spec.boot = psx::testing::makePsxExe({.entry = kExeBase, .textAddress = kExeBase}, entry);
    const psx::testing::DiscFixture disc = psx::testing::makeDiscFixture(spec);
    ASSERT_TRUE(disc.ok);

    psx::game::PendingTitleRuntime runtime;
    std::unique_ptr<psx::Game> game;
    captureLog("", [&] { game = shell_test::makeGame(runtime); });
    ASSERT_TRUE(game->discImage.openPath(disc.chd.string()));
    psx::Core& core = game->core;
    const std::vector<std::uint32_t> caller =
        psx::testing::assembleMips(bios_test::loadExecCaller("cdrom:\\PSX.EXE;1", 0, 0, kReturnAddress), kCaller);
    for (std::size_t i = 0; i < caller.size(); ++i) core.poke32(kCaller + 4 * static_cast<std::uint32_t>(i), caller[i]);
    core.codeImages().add("caller", psx::packRange(0x10000, 0x40000), 0);

    psx::ExecutionResult result;
    captureLog("", [&] { result = core.executor().runUntil(kCaller, kReturnAddress, {1'000'000, 100}); });
    EXPECT_EQ(result.kind, psx::ExitKind::GuestReturn) << result.text;
    EXPECT_EQ(core.read32(0x80031010), 0x4F4Bu);      // the executable ran
    EXPECT_EQ(core.read32(0x80031004), 0xDEAD0000u);  // primed as a fresh program
}

}  // namespace game_bios
