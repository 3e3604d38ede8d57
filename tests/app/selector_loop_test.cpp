// The application's title-selector loop over a catalog of two synthetic titles, with the default
// selector on a host without a window: the pad confirms a panel, the chosen title boots fresh
// and runs, and its session's result either opens the selector again or ends the process.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/application.hpp"
#include "app/game.hpp"
#include "app/picker/saved_logo.hpp"
#include "provision/title_identity.hpp"
#include "tests/app/setup_window_watch.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/gpu_device_fixture.hpp"
#include "tests/host/window_display.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/saved_env.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support_title/patient_host.hpp"
#include "tests/support_title/synthetic_session.hpp"

namespace {

using psx::host::SessionResult;

// Pad words as the forced-hold knob takes them: a held button's bit is clear.
constexpr const char* kHoldCross = "BFFF";
constexpr const char* kHoldRightAndCross = "BFDF";

constexpr const char* kStartFirst = "[host] starting Synthetic Title (SYNT_000.01)";
constexpr const char* kStartSecond = "[host] starting Synthetic Second (SYNT_000.02)";

class SelectorLoopTest : public testing::Test {
protected:
    void SetUp() override {
        env_.set("XDG_CONFIG_HOME", (scratch_ / "config").c_str());
        catalog_ = std::make_unique<synthetic::TwoTitleCatalog>(scratch_ / "assets");
        ASSERT_TRUE(catalog_->ready());
        for (synthetic::Runtime& runtime : catalog_->runtimes)
            runtime.afterStep = [this](psx::Game& game, std::uint32_t frame) { end(game, frame); };
    }

    // The chosen title's session ends at its second step with the next scripted result; a
    // preview panel runs on. RunBudget ends nothing: the budget does.
    void end(psx::Game& game, std::uint32_t frame) {
        if (game.panel != 0 || frame != 2) return;
        ASSERT_LT(next_, endings_.size()) << "more sessions than scripted";
        switch (endings_[next_++]) {
            case SessionResult::ReturnToSelector: game.returnToSelector = 1; break;
            case SessionResult::RunEnded: game.runEnded = 1; break;
            case SessionResult::Quit: game.quitRequested = 1; break;
            default: break;
        }
    }

    struct Ran {
        int code = -1;
        std::vector<std::string> starts;  // the "starting" lines, in order
        std::string log;
        bool has(std::string_view text) const { return log.find(text) != std::string::npos; }
    };
    // With no setup given, the application's own.
    Ran run(const char* hold, std::vector<SessionResult> endings, std::unique_ptr<psx::host::SetupScreen> setup = {}) {
        endings_ = std::move(endings);
        next_ = 0;
        knob_test::RuntimeKnob held("TANDREL_FORCE_HOLD", hold);
        psx::host::ApplicationServices services;
        services.launch = psx::host::LaunchConfig{.nopace = true, .repl = false, .package = {}};
        services.makeHost = synthetic::make_patient_host;
        if (setup) services.setup = std::move(setup);
        psx::host::Application app(*catalog_, std::move(services));
        Ran ran;
        const std::vector<const char*> args = {"tandrel"};
        ran.log = machine_test::captureLog(logChannels_, [&] { ran.code = app.run(1, args.data()); });
        for (const std::string& line : knob_test::logged_lines(ran.log))
            if (line.starts_with("[host] starting ")) ran.starts.push_back(line);
        EXPECT_EQ(next_, endings_.size()) << "every scripted session ran";
        return ran;
    }

    ScratchDir scratch_{"selector-loop"};
    SavedEnv env_;
    knob_test::RuntimeKnob frames_{"TANDREL_NATIVE_FRAMES", "60"};
    knob_test::RuntimeKnob watchdog_{"TANDREL_WATCHDOG", "0"};
    // The selector's second frame sees the press, after the focused preview ran one frame.
    knob_test::RuntimeKnob holdAt_{"TANDREL_FORCE_HOLD_AT", "1"};
    knob_test::RuntimeKnob card_{"TANDREL_CARD", (scratch_ / "synthetic.mcr").string()};
    std::unique_ptr<synthetic::TwoTitleCatalog> catalog_;
    std::vector<SessionResult> endings_;
    std::size_t next_ = 0;
    const char* logChannels_ = "";  // the debug channels the run logs
};

TEST_F(SelectorLoopTest, ReturnAndRunEndOpenTheSelectorAgainQuitEndsTheProcess) {
    const Ran ran = run(kHoldCross, {SessionResult::ReturnToSelector, SessionResult::RunEnded, SessionResult::Quit});
    EXPECT_EQ(ran.code, 0) << ran.log;
    EXPECT_EQ(ran.starts, (std::vector<std::string>{kStartFirst, kStartFirst, kStartFirst})) << ran.log;
    EXPECT_EQ(std::ranges::count(knob_test::logged_lines(ran.log),
                                 "[picker] synthetic confirmed at panel 0; it boots fresh into the window"),
              3)
        << ran.log;
}

TEST_F(SelectorLoopTest, TheRunBudgetEndsTheChosenTitleAndTheProcess) {
    const Ran ran = run(kHoldCross, {SessionResult::RunBudget});
    EXPECT_EQ(ran.code, 0) << ran.log;
    EXPECT_EQ(ran.starts, std::vector<std::string>{kStartFirst}) << ran.log;
    EXPECT_TRUE(ran.has("[session] Synthetic Title reached its run budget")) << ran.log;
}

// Right and Cross newly pressed in one frame: the confirmed panel is the one Right moved to.
TEST_F(SelectorLoopTest, RightAndCrossTogetherBootTheSecondTitle) {
    const Ran ran = run(kHoldRightAndCross, {SessionResult::Quit});
    EXPECT_EQ(ran.code, 0) << ran.log;
    EXPECT_EQ(ran.starts, std::vector<std::string>{kStartSecond}) << ran.log;
    EXPECT_TRUE(ran.has("[picker] synthetic2 confirmed at panel 1; it boots fresh into the window")) << ran.log;
}

TEST_F(SelectorLoopTest, AChosenTitleThatCannotBootEndsTheProcessWithTwo) {
    catalog_->runtimes[0].refuseAdmission = true;
    const Ran ran = run(kHoldCross, {});
    EXPECT_EQ(ran.code, 2) << ran.log;
    EXPECT_EQ(ran.starts, std::vector<std::string>{kStartFirst}) << ran.log;
    EXPECT_TRUE(ran.has("[boot:error] Synthetic Title could not be started")) << ran.log;
}

// The same loop with the window shown on the host GPU: the selector draws its panels into the
// window, and the confirmed title boots into it. Needs a display server and skips without one.
class WindowedSelectorLoopTest : public SelectorLoopTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
            GTEST_SKIP() << "no display server: window tests need DISPLAY (tools/test starts Xvfb)";
        ASSERT_TRUE(SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy")) << SDL_GetError();
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        videoUp_ = true;
        SelectorLoopTest::SetUp();
        // Once the device is up, the libraries it brought in stay, so that the leak checker still
        // sees into the driver after the device goes.
        for (synthetic::Runtime& runtime : catalog_->runtimes)
            runtime.afterStep = [this](psx::Game& game, std::uint32_t frame) {
                if (!kept_) window_test::keep_libraries_loaded_since({});
                kept_ = true;
                end(game, frame);
            };
    }
    void TearDown() override {
        if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
    }

    window_test::UntrackedAllocations untracked_;
    knob_test::RuntimeKnob shown_{"TANDREL_SHOW_WINDOW", "1"};
    bool videoUp_ = false;
    bool kept_ = false;
};

TEST_F(WindowedSelectorLoopTest, TheSelectorShowsThePanelsAndTheChosenTitleBootsInTheWindow) {
    const Ran ran = run(kHoldCross, {SessionResult::ReturnToSelector, SessionResult::Quit});
    EXPECT_EQ(ran.code, 0) << ran.log;
    EXPECT_EQ(ran.starts, (std::vector<std::string>{kStartFirst, kStartFirst})) << ran.log;
    EXPECT_TRUE(ran.has("[picker] booted panel 0: Synthetic Title")) << ran.log;
    for (const char* channel : {"[picker:error]", "[render:error]", "[boot:error]"})
        EXPECT_FALSE(ran.has(channel)) << ran.log;
}

// A player's first start, in the window: no title is provisioned and no disc variable is set.
// The first title's setup gets its disc through the open-file dialog's own callback, the second's
// is closed. The selector then shows the one provisioned title, reads the logo off its title
// screen, keeps it in the title's user data and shows it once the title screen has passed;
// Cross boots the title in the window, and its "back to selector" result opens the selector
// again, whose panel shows the kept logo without reading it again.
class FirstStartTest : public WindowedSelectorLoopTest {
protected:
    // The preview's title screen lasts this many frames; Cross is held from the selector's
    // frame kConfirmFrame on, well after the logo shows.
    static constexpr std::uint32_t kTitleScreenFrames = 6;
    static constexpr const char* kConfirmFrame = "12";

    void SetUp() override {
        WindowedSelectorLoopTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const psx::host::TitleIdentity& title : catalog_->entries()) ::unsetenv(title.discEnvVar);
        ::unsetenv("TANDREL_DISC");
        logChannels_ = "picker";
        synthetic::Runtime& first = catalog_->runtimes[0];
        first.logoRegions = {synthetic::kLogoRegion};
        first.titleScreen = true;
        first.afterStep = [&first, then = first.afterStep](psx::Game& game, std::uint32_t frame) {
            if (game.panel != 0 && frame >= kTitleScreenFrames) first.titleScreen = false;
            then(game, frame);
        };
    }

    // Chooses the first title's disc, from a thread of its own as SDL's dialog may answer.
    std::unique_ptr<psx::host::SetupScreen> setupWithChosenDisc() {
        return std::make_unique<psx::host::FirstRunSetupScreen>([this](SDL_DialogFileCallback callback, void* userdata) {
            ++dialogs_;
            const std::string chosen = catalog_->discs[0].chd.string();
            std::thread([&] {
                const char* list[] = {chosen.c_str(), nullptr};
                callback(userdata, list, 0);
            }).join();
        });
    }

    SavedEnv discEnv_{"TANDREL_DISC"};
    knob_test::RuntimeKnob confirmAt_{"TANDREL_FORCE_HOLD_AT", kConfirmFrame};
    knob_test::RuntimeKnob fonts_{"TANDREL_ASSET_DIR", TANDREL_SOURCE_DIR};
    int dialogs_ = 0;
};

TEST_F(FirstStartTest, AChosenDiscProvisionsTheTitleWhosePanelShowsItsOwnLogoAndBootsInTheWindow) {
    using setup_test::SetupWindowWatch;
    const psx::host::TitleIdentity& title = catalog_->titles[0].identity;
    // Return opens the chooser on the first title's setup; the second's is closed.
    const SetupWindowWatch player([](const std::string& shown, SDL_WindowID window) {
        return shown == "Synthetic Title setup" ? SetupWindowWatch::keyDown(window, SDLK_RETURN)
                                                : SetupWindowWatch::closeRequest(window);
    });
    const Ran ran = run(kHoldCross, {SessionResult::ReturnToSelector, SessionResult::Quit}, setupWithChosenDisc());
    EXPECT_EQ(ran.code, 0) << ran.log;

    // The setup: the chosen disc is remembered and the title provisioned from it.
    EXPECT_EQ(player.titles(), (std::vector<std::string>{"Synthetic Title setup", "Synthetic Second setup"}));
    EXPECT_EQ(dialogs_, 1);
    EXPECT_EQ(ScratchDir::contents(scratch_ / "config" / "synthetic" / "disc-path"),
              catalog_->discs[0].chd.string() + "\n");
    EXPECT_TRUE(ran.has("[setup] Synthetic Second setup was closed without a disc")) << ran.log;
    const std::vector<std::uint8_t>& executable = catalog_->titles[0].executable;
    EXPECT_EQ(ScratchDir::contents(psx::host::title_executable_path(title, scratch_ / "assets")),
              std::string(executable.begin(), executable.end()));

    // Two selector passes of the one panel, each confirmed into the window.
    EXPECT_EQ(ran.starts, (std::vector<std::string>{kStartFirst, kStartFirst})) << ran.log;
    EXPECT_EQ(machine_test::countOf(ran.log, "[picker] 1 title panel(s) over the probed catalog"), 2U) << ran.log;
    EXPECT_EQ(machine_test::countOf(ran.log, "[picker] synthetic confirmed at panel 0; it boots fresh into the window"),
              2U)
        << ran.log;

    // The logo: read once, off the first pass's title screen, kept whole, and shown in both.
    const std::string_view read = "[picker] Synthetic Title: its own logo read from its title screen, 16x16";
    const std::size_t secondPass = ran.log.find(kStartFirst);
    ASSERT_NE(secondPass, std::string::npos) << ran.log;
    const std::string_view first = std::string_view(ran.log).substr(0, secondPass);
    const std::string_view second = std::string_view(ran.log).substr(secondPass);
    const std::size_t readAt = first.find(read);
    ASSERT_NE(readAt, std::string::npos) << ran.log;
    EXPECT_NE(first.find(" logo yes ", readAt), std::string::npos) << "shown once the title screen passed";
    EXPECT_EQ(second.find(read), std::string::npos) << ran.log;
    EXPECT_NE(second.find(" logo yes "), std::string::npos) << "the kept logo shows on the next pass";
    const std::filesystem::path cache = scratch_ / "config" / "synthetic" / "picker-logo.rgba";
    EXPECT_EQ(std::filesystem::file_size(cache), 16U + 16U * 16U * 4U);
    EXPECT_EQ(psx::host::SavedLogo(title).load(), synthetic::titleScreenLogo());
    for (const char* channel : {"[picker:error]", "[render:error]", "[boot:error]", "[setup:error]"})
        EXPECT_FALSE(ran.has(channel)) << ran.log;
}

}  // namespace
