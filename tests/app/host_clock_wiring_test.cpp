// A Game's pacing side as the executor and the presentation reach it: host turns delivered to the
// field clock while guest code runs, a planned picture shown at the next stop of guest
// execution, and the launch's no-pacing switch.

#include <gtest/gtest.h>

#include <format>
#include <memory>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "app/host_field_clock.hpp"
#include "machine/code_images.hpp"
#include "machine/executor/executor.hpp"
#include "tests/app/headless_game.hpp"
#include "tests/host/fake_clock.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_mips/mips_assembler.hpp"
#include "tests/support_title/stateless_driver.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace {

using machine_test::captureLog;

// Checks pacing on a headless Game whose wall clock is a fake, so no test really waits. WiredGame
// builds the Game through FieldRuntime, whose FieldDriver owns the field clock, and runLoop
// executes assembled MIPS code on the executor to make guest time pass. Guest ticks drive the
// display fields, while the fake clock drives deadlines and sleeps. The two advance independently,
// which lets a test move one and hold the other still.
constexpr std::uint32_t kCode = 0x80010000;
// This lies 0x800 bytes past kCode, well clear of the seven instructions runLoop writes, so
// reaching it can only mean that the loop returned.
constexpr std::uint32_t kReturnAddress = 0x80010800;

class FieldDriver final : public psx::testing::StatelessDriver {
public:
    // Both guest addresses are 0, so this clock has neither a counter word nor a callback in guest
    // RAM to deal with.
    explicit FieldDriver(psx::Game& game) : clock(game, "Wiring title", 0, 0) { clock.publish(); }
    void step(psx::Core&, std::uint32_t) override {}
    bool bootFinished() const override { return true; }
    psx::host::HostFieldClock clock;
};

class FieldRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    void install(psx::game::TitleMachine&) override {}
    std::unique_ptr<psx::game::FrameDriver> makeFrameDriver(psx::game::TitleMachine& machine) override {
        // The cast is unchecked and holds only while the machine handed in is a psx::Game, as it
        // is with makeGame.
        psx::Game& game = static_cast<psx::Game&>(machine);
        return std::make_unique<FieldDriver>(game);
    }
};

// The Game is declared last and so destroyed first, because its pacer and present clock keep raw
// pointers to the fake time and it was built from the runtime.
struct WiredGame {
    explicit WiredGame(bool nopace = false) {
        captureLog("", [&] { game = shell_test::makeGame(runtime, {.nopace = nopace, .repl = false, .package = {}}); });
        // The unit is milliseconds; a start away from zero keeps deadlines such as 1005.0 easy to
        // tell from unset values.
        time.now = 1000.0;
        game->pacer.clock = &time;
        game->presentClock.clock = &time;
        game->core.codeImages().add("wiring code", psx::packRange(0x10000, 0x20000), 0);
    }

    psx::host::HostFieldClock& fields() { return static_cast<FieldDriver&>(game->frameDriver()).clock; }

    // A counted loop of `iterations` that returns to kReturnAddress.
    psx::ExecutionResult runLoop(std::uint32_t iterations) {
        // The count is split for lui and ori: 1,000,000 is 0xF4240, giving 0xF and 0x4240. Pass at
        // least 1, because the loop decrements before it tests and 0 would wrap to 0xFFFFFFFF.
        const std::vector<std::uint32_t> words = psx::testing::assembleMips(std::format(R"(
    lui   $t0, {0}
    ori   $t0, $t0, {1}
loop:
    addiu $t0, $t0, -1
    bnez  $t0, loop
    nop
    jr    $ra
    nop
)",
                                                                                         iterations >> 16,
                                                                                         iterations & 0xFFFF),
                                                                             kCode);
        // An EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a result.
        EXPECT_FALSE(words.empty());
        for (std::size_t i = 0; i < words.size(); ++i)
            game->core.poke32(kCode + 4 * static_cast<std::uint32_t>(i), words[i]);
        game->core.regs[psx::kRegRa] = kReturnAddress;
        psx::ExecutionResult result;
        captureLog("", [&] { result = game->core.executor().runUntil(kCode, kReturnAddress, {20'000'000, 100}); });
        return result;
    }

    FieldRuntime runtime;
    host_test::FakeClock time;
    std::unique_ptr<psx::Game> game;
};

TEST(GamePacing, GuestExecutionGetsAHostTurnAtEveryDisplayField) {
    WiredGame w;
    captureLog("", [&] { w.fields().arm(); });
    EXPECT_EQ(w.game->hostClock, &w.game->hostTurns);

    // The three instructions of the loop body make up the three ticks per pass that this estimate
    // counts on.
    const psx::ExecutionResult result = w.runLoop(1'000'000);  // about three million ticks
    EXPECT_EQ(result.kind, psx::ExitKind::GuestReturn) << result.text;
    const std::uint64_t ticks = w.game->timing.now();
    // Three periods are 1,698,618 ticks. This floor keeps the division below from passing
    // trivially with no fields on either side.
    ASSERT_GT(ticks, 3 * 566'206u);
    EXPECT_EQ(w.fields().fields, ticks / 566'206) << "one field per period of guest ticks";
    EXPECT_EQ(w.game->timing.fieldsElapsed(), w.fields().fields);
    EXPECT_TRUE(w.time.slept.empty()) << "host turns neither present nor pace";
}

TEST(GamePacing, APlannedPictureIsShownAtTheNextStopOfGuestExecution) {
    WiredGame w;
    psx::host::PresentClock& present = w.game->presentClock;
    present.presentStep(psx::host::PresentClock::kPresenterPicture);
    present.schedule({.deadline = 1005.0, .valid = true}, {.fence = 1});
    ASSERT_TRUE(present.pending);

    // One millisecond past the deadline, the picture is due. The ten passes last some thirty
    // ticks, far less than a field, and the field clock is not armed, so only the stop itself can
    // show it.
    w.time.now = 1006.0;
    EXPECT_EQ(w.runLoop(10).kind, psx::ExitKind::GuestReturn);
    EXPECT_FALSE(present.pending);
    EXPECT_EQ(w.game->presentation->presentedPictures(), 1u);
    EXPECT_TRUE(w.time.slept.empty()) << "the stop polls, it does not wait";
}

TEST(GamePacing, CommittedFramesArePacedUnlessTheLaunchSaysNoPacing) {
    for (const bool nopace : {false, true}) {
        SCOPED_TRACE(nopace ? "nopace" : "paced");
        WiredGame w(nopace);
        // No guest code runs between these commits, so pictures can be shown only by the commits
        // themselves.
        for (int i = 0; i < 3; ++i) w.game->presentation->commit(w.game->core, 1);
        EXPECT_EQ(w.game->presentation->fence(), 3u);
        if (nopace) {
            EXPECT_TRUE(w.time.slept.empty());
            EXPECT_EQ(w.game->presentation->presentedPictures(), 3u) << "unpaced pictures are shown at once";
        } else {
            // Each commit waits for the one before it, planned a field later than the last.
            EXPECT_EQ(w.time.slept.size(), 2u);
            EXPECT_EQ(w.game->presentation->presentedPictures(), 2u) << "the last one waits for its deadline";
            // A field lasts 1,000,000 / 59,817, about 16.718 ms, so the third deadline is about
            // 1050.153.
            EXPECT_NEAR(w.game->presentClock.due, 1000.0 + 3 * 1'000'000.0 / 59'817, 1e-4);
        }
    }
}

}  // namespace
