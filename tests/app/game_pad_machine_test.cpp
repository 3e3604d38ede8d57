// A Game's pad service reaches its title, its BIOS, its debug server and its overlay host.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "app/game.hpp"
#include "hle/kernel_pads.hpp"
#include "host/input/host_input.hpp"
#include "tests/app/headless_game.hpp"
#include "tests/host/input_test_support.hpp"
#include "tests/machine/log_capture.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace {

using input_test::pushKey;
using testing::ElementsAre;

// Copies each delivered report into a vector, since the span is just a view of the caller's bytes.
// A report is 9 bytes: four for each of the two ports and one more at the end.
class PadBufferRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    void install(psx::game::TitleMachine&) override {}
    std::uint32_t padPortCount() const override { return 2; }
    void deliverPads(psx::Core&, std::span<const std::uint8_t, 9> report) override {
        reports.emplace_back(report.begin(), report.end());
    }
    std::vector<std::vector<std::uint8_t>> reports;
};

class GamePad : public testing::Test {
protected:
    // SDL's event queue belongs to the process, so keys left by an earlier test are drained before
    // this Game can see them.
    GamePad() {
        input_test::drainEvents();
        machine_test::captureLog("", [&] { game = shell_test::makeGame(runtime); });
    }

    // Declared before the Game so that it is destroyed after it; the Game uses the runtime by
    // reference.
    PadBufferRuntime runtime;
    std::unique_ptr<psx::Game> game;
};

TEST_F(GamePad, TheDeveloperKeysPauseAndStepTheDebugServer) {
    // Press and release are serviced in separate frames, so a second tap of the same key counts as
    // a new press.
    const auto tap = [&](SDL_Scancode key) {
        pushKey(key, true);
        game->pad->serviceFrame();
        pushKey(key, false);
        game->pad->serviceFrame();
    };
    tap(SDL_SCANCODE_PERIOD);
    tap(SDL_SCANCODE_PERIOD);
    EXPECT_TRUE(game->debugServer.paused);
    // The first tap pauses and both add a step, giving 2. Nothing runs the guest here, so the
    // budget is not used up until P resumes and clears it.
    EXPECT_EQ(game->debugServer.stepBudget, 2);
    tap(SDL_SCANCODE_P);
    EXPECT_FALSE(game->debugServer.paused);
    EXPECT_EQ(game->debugServer.stepBudget, 0);
    tap(SDL_SCANCODE_P);
    EXPECT_TRUE(game->debugServer.paused);
}

TEST_F(GamePad, TheTitleGetsItsReportOnlyWhileTheGuestHasItsPadsOn) {
    pushKey(SDL_SCANCODE_E, true);  // r1
    game->pad->serviceFrame();
    ASSERT_EQ(runtime.reports.size(), 1u);  // every field until the guest starts its pads
    // Buttons are active low. R1 clears bit 3 of the first port's second button byte, 0xFF to
    // 0xF7, which is bit 11 of the 16-bit word: 0xF7FF. The second port has nothing held.
    EXPECT_THAT(runtime.reports[0], ElementsAre(0x00, 0x41, 0xFF, 0xF7, 0x00, 0x41, 0xFF, 0xFF, 0));
    EXPECT_EQ(game->padPort1Word, 0xF7FF);

    // Initialised but not started: the frame is serviced, yet the title's report count must stay
    // at 1.
    game->biosHle.pads.initialised = 1;
    game->biosHle.pads.started = 0;
    game->pad->serviceFrame();
    EXPECT_EQ(runtime.reports.size(), 1u);

    game->biosHle.pads.started = 1;
    game->core.write32(psx::hle::KernelPads::kEnableWord, 1, psx::InvalidationSource::MappedStore);
    pushKey(SDL_SCANCODE_E, false);
    game->pad->serviceFrame();
    ASSERT_EQ(runtime.reports.size(), 2u);
    EXPECT_THAT(runtime.reports[1], ElementsAre(0x00, 0x41, 0xFF, 0xFF, 0x00, 0x41, 0xFF, 0xFF, 0));
}

TEST_F(GamePad, TheOverlayHostListensUntilItsGameIsGone) {
    input_test::RecordingListener later;
    game->controllers->addListener(&later);
    pushKey(SDL_SCANCODE_A, true);
    game->controllers->pumpEvents();
    EXPECT_TRUE(later.events.empty());  // the Game's overlay host is first and takes it

    game->pad->withholdInput(true);
    pushKey(SDL_SCANCODE_A, false);
    game->controllers->pumpEvents();
    EXPECT_EQ(later.events.size(), 1u);

    // Input is given back first, so the events that reach the later listener below do so because
    // the Game is gone and not because it was withheld.
    game->pad->withholdInput(false);
    // Copied out because the Game is about to be destroyed while its controllers live on.
    psx::host::HostInput* const controllers = game->controllers;
    game.reset();
    pushKey(SDL_SCANCODE_A, true);
    pushKey(SDL_SCANCODE_A, false);
    controllers->pumpEvents();
    // The one release from before plus this press and release make 3.
    EXPECT_EQ(later.events.size(), 3u);
    // The listener is a local of this test and the controllers outlive it, so it has to be taken
    // off the list.
    controllers->removeListener(&later);
}

}  // namespace
