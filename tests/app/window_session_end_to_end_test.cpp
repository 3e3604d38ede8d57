// A product session of the synthetic title as a player runs it: in a shown window with its GPU
// device, its sound going to SDL, the keys the host receives reaching the guest's pad buffer,
// a memory-card save that a second session on a fresh Game reads back, and a window close that
// ends the session. The window cases need a display server (tools/test starts Xvfb) and skip
// without one; the rest run headless.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "app/machine_state.hpp"
#include "config/knobs.hpp"
#include "config/video_settings.hpp"
#include "host/audio/spu_field_service.hpp"
#include "host/window/device_renderer.hpp"
#include "present/sink/present_sink.hpp"
#include "support/cvar_registry.hpp"
#include "tests/app/synthetic_window_test.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/debug/command_replies.hpp"
#include "tests/gpu_device_fixture.hpp"
#include "tests/host/input_test_support.hpp"
#include "tests/host/refusing_submission.hpp"
#include "tests/host/window_display.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support_title/synthetic_session.hpp"
#include "tests/ui/menu_test_support.hpp"
#include "titles/runtime/widescreen_projection.hpp"
#include "ui/menu_document.hpp"
#include "ui/rml/context.hpp"

namespace {

using namespace synthetic;
using psx::host::SessionResult;

constexpr std::uint32_t kFields = 600;
constexpr std::uint16_t kNothingHeld = 0xFFFF;
constexpr std::uint16_t kCross = 0x4000;  // the K key
constexpr std::uint32_t kFailed = 0xFFFFFFFF;

std::uint32_t result(psx::Game& game, std::uint32_t offset) { return game.core.read32(kResults + offset); }

void boot(SessionRig& rig) {
    bool booted = false;
    const std::string log = machine_test::captureLog("", [&] { booted = rig.session->boot(); });
    ASSERT_TRUE(booted) << log;
}

void stepFor(SessionRig& rig, std::uint32_t steps) {
    for (std::uint32_t i = 0; i < steps; ++i) rig.session->step();
}

// The first session found no save and made one of the program's first 128 bytes.
void expectSaveMade(psx::Game& game) {
    EXPECT_EQ(result(game, kSaveOpen), kFailed) << "a fresh card holds no save";
    EXPECT_LT(result(game, kSaveCreate), 16u) << "a card file handle";
    EXPECT_EQ(result(game, kSaveWrite), 0u);
    EXPECT_TRUE(std::filesystem::exists(game.card.path())) << game.card.path();
}

// A later session on a fresh Game found the save and read it back whole.
void expectSaveReadBack(psx::Game& game) {
    EXPECT_LT(result(game, kSaveOpen), 16u) << "the save is there";
    EXPECT_EQ(result(game, kSaveRead), 0u);
    std::vector<std::uint8_t> copy(kSaveBytes);
    game.core.readBlock(kResults + kSaveCopy, copy);
    std::vector<std::uint8_t> saved(kSaveBytes);
    std::memcpy(saved.data(), programWords().data(), kSaveBytes);
    EXPECT_EQ(copy, saved);
}

// Restarts the rig's session and runs the new one through its set-up.
// The GPU driver a session's device loaded stays for the process, so that the leak checker can
// still see the blocks its worker threads keep after the device is gone.
void keepGpuDriverLoaded() { window_test::keep_libraries_loaded_since({}); }

void restartAndSetUp(SessionRig& rig) {
    keepGpuDriverLoaded();
    machine_test::captureLog("", [&] { rig.restart(); });
    boot(rig);
    stepFor(rig, 2);
}

struct HeadlessSession : testing::Test {
    HeadlessSession() { input_test::drainEvents(); }

    SessionRig rig{kFields};
    psx::Game* game = nullptr;

    void SetUp() override {
        ASSERT_TRUE(rig.ready()) << rig.probed.reason;
        boot(rig);
        game = rig.session->game();
    }
};

TEST_F(HeadlessSession, AWindowCloseEndsTheSessionAtItsNextEndCheck) {
    stepFor(rig, 3);
    input_test::pushQuit();
    SessionResult ended = SessionResult::Running;
    const std::string log = machine_test::captureLog("", [&] { ended = rig.runToEnd(); });
    EXPECT_EQ(ended, SessionResult::Quit);
    EXPECT_EQ(rig.session->steps(), 4u) << "the fourth step's field saw the close, the fifth's end check ended";
    EXPECT_NE(log.find("[session] Synthetic Title was asked to quit after 4 step(s)"), std::string::npos) << log;
}

TEST_F(HeadlessSession, APictureShownSeesTheWindowCloseWithoutAPadPoll) {
    stepFor(rig, 3);
    input_test::pushQuit();
    game->presentation->commit(game->core, 1);
    // Dropped, so that only what showing the picture pumped can reach the session.
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    machine_test::captureLog("", [&] { rig.session->step(); });
    EXPECT_EQ(rig.session->result(), SessionResult::Quit);
    EXPECT_EQ(rig.session->steps(), 3u);
}

TEST_F(HeadlessSession, ACardSaveIsReadBackByTheNextSession) {
    stepFor(rig, 2);
    expectSaveMade(*game);
    restartAndSetUp(rig);
    game = rig.session->game();
    expectSaveReadBack(*game);
}

class WindowSession : public synthetic::WindowRigTest {
protected:
    void SetUp() override {
        SetUpRig(kFields);
        if (IsSkipped() || HasFatalFailure()) return;
        boot(*rig);
        game = rig->session->game();
    }

    std::uint16_t padWord() const { return static_cast<std::uint16_t>(result(*game, kPadWord)); }

    const knob_test::RuntimeKnob shown_{"TANDREL_SHOW_WINDOW", "1"};
    psx::Game* game = nullptr;
};

TEST_F(WindowSession, SixHundredFieldsInAWindowWithSoundKeysAndACardSave) {
    auto* renderer = dynamic_cast<psx::host::DeviceRenderer*>(&rig->host->renderer());
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(renderer->windowShown());

    stepFor(*rig, 100);
    EXPECT_EQ(padWord(), kNothingHeld);
    // The key goes down at the field after step 101 and is in the buffer the next frame reads.
    input_test::pushKey(SDL_SCANCODE_K, true);
    stepFor(*rig, 2);
    EXPECT_EQ(padWord(), kNothingHeld & ~kCross);
    stepFor(*rig, 50);
    EXPECT_EQ(padWord(), kNothingHeld & ~kCross) << "held until it is released";
    input_test::pushKey(SDL_SCANCODE_K, false);
    stepFor(*rig, 2);
    EXPECT_EQ(padWord(), kNothingHeld);

    SessionResult ended = SessionResult::Running;
    machine_test::captureLog("", [&] { ended = rig->runToEnd(); });
    EXPECT_EQ(ended, SessionResult::RunBudget);
    EXPECT_EQ(rig->session->steps(), kFields);
    EXPECT_EQ(game->presentation->fence(), kFields);
    EXPECT_EQ(result(*game, kFrames), kFields);

    // The sound went to SDL: the stream opened and the fields filled it past its priming level.
    const psx::host::SpuFieldService& sound = game->spuField;
    EXPECT_EQ(sound.state, psx::host::SpuFieldService::kRunning);
    EXPECT_TRUE(sound.audio.hasStream());
    EXPECT_TRUE(sound.audio.primed());
    EXPECT_EQ(sound.fields, static_cast<std::int64_t>(kFields));
    EXPECT_GT(sound.lastField.frames, 0);

    expectSaveMade(*game);
    restartAndSetUp(*rig);
    game = rig->session->game();
    expectSaveReadBack(*game);
}

// At scale 2 every frame goes through the record path: drawn on the host GPU on top of the one
// before it, and equal to the software GPU's VRAM at every native pixel of the display.
TEST_F(WindowSession, EveryFrameIsDrawnThroughTheRecordPathAtScale2) {
    const knob_test::RuntimeKnob scale("ires", "2");
    restartAndSetUp(*rig);
    game = rig->session->game();
    auto* sink = dynamic_cast<psx::present::PresentSink*>(game->presentSink.get());
    ASSERT_NE(sink, nullptr) << "a renderer with a GPU device draws through the present sink";
    EXPECT_TRUE(game->video.depthAvailable) << "the depth view is drawn from the record on the GPU device";
    const psx::present::RecordComposition& composition = sink->composition();
    const std::uint64_t replayedBefore = composition.replayed();
    const std::uint64_t resyncedBefore = composition.resynced();
    const std::uint64_t shownBefore = game->presentation->presentedPictures();

    constexpr std::uint32_t kSteps = 60;
    const std::string log = machine_test::captureLog("recordcheck", [&] { stepFor(*rig, kSteps); });
    const std::size_t reports = machine_test::countOf(log, "[recordcheck] seq=");
    EXPECT_EQ(reports, kSteps) << log;
    EXPECT_EQ(machine_test::countOf(log, " scale=2 "), reports) << log;
    EXPECT_EQ(machine_test::countOf(log, " display 320x240@0,0 mismatched=0 "), reports) << log;
    EXPECT_EQ(composition.replayed() - replayedBefore, kSteps) << "each frame drawn on top of the one before";
    EXPECT_EQ(composition.resynced(), resyncedBefore) << log;
    EXPECT_EQ(composition.presentSource().scale, 2);
    EXPECT_EQ(game->presentation->presentedPictures() - shownBefore, kSteps) << "one picture shown a frame";
}

// The 16:9 aspect widens the synthetic title's 320-column picture by 4/3 to 428 columns, 54 on
// each side within its projection's limits, and the window shows it at 16:9.
TEST_F(WindowSession, AWideAspectWidensTheRecordedPictureInTheWindow) {
    const knob_test::RuntimeKnob scale("ires", "2");
    const knob_test::RuntimeKnob aspect("aspect", "1");
    keepGpuDriverLoaded();
    machine_test::captureLog("", [&] { rig->restart(); });
    boot(*rig);
    game = rig->session->game();
    ASSERT_EQ(game->video.aspect, 1);
    auto* sink = dynamic_cast<psx::present::PresentSink*>(game->presentSink.get());
    ASSERT_NE(sink, nullptr);

    // From the first picture on, which is where the geometry is said.
    const std::string log = machine_test::captureLog("wide", [&] { stepFor(*rig, 10); });
    EXPECT_NE(log.find("[wide] native picture: aspect=1 native_width=320 render_width=428"), std::string::npos) << log;
    EXPECT_EQ(log.find("REQUESTED"), std::string::npos) << log;

    const psx::game::ProjectionLatch& latch = psx::game::projectionOf(game->core);
    EXPECT_EQ(latch.widenedDisplayWidth, 428);
    EXPECT_EQ(latch.displayInset, 54);
    EXPECT_EQ(psx::game::widescreenInsets(game->core), (std::array<std::int32_t, 4>{54, 54, 54, 54}));
    // The recorded pictures were drawn into one wide section with those insets on each side.
    const auto& sections = sink->composition().sections().all();
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_FALSE(sections[0].description.isCrop());
    EXPECT_EQ(sections[0].description.margin, 54);
    EXPECT_EQ(sections[0].presentedInsets, (std::array<std::int32_t, 2>{54, 54}));
    EXPECT_EQ(sections[0].drawnInsets, (std::array<std::int32_t, 2>{54, 54}));
    const psx::present::PresentSource& shown = sink->composition().presentSource();
    EXPECT_EQ(shown.presented.x1 - shown.presented.x0, 428);
    EXPECT_EQ(shown.presented.y1 - shown.presented.y0, 240);
    const auto viewport = sink->lastViewport();
    ASSERT_GT(viewport.height, 0);
    EXPECT_NEAR(static_cast<double>(viewport.width) / viewport.height, 16.0 / 9.0, 0.01)
        << viewport.width << "x" << viewport.height;
}

// A state loaded into a machine that draws through the record path: the composition drops its
// picture of the machine it had and rebuilds it from the loaded VRAM and the presenter's held
// records, so every picture after the load is the loaded machine's.
TEST_F(WindowSession, AfterAStateLoadTheRecordPathDrawsTheLoadedMachine) {
    const knob_test::RuntimeKnob scale("ires", "2");
    restartAndSetUp(*rig);
    game = rig->session->game();
    auto* sink = dynamic_cast<psx::present::PresentSink*>(game->presentSink.get());
    ASSERT_NE(sink, nullptr);
    const psx::present::RecordComposition& composition = sink->composition();
    stepFor(*rig, 30);
    std::string error;
    const auto saved = psx::state::buildImage(*game, error);
    ASSERT_TRUE(saved) << error;
    stepFor(*rig, 30);
    ASSERT_TRUE(composition.synced());
    std::optional<psx::state::ApplyReport> report;
    machine_test::captureLog("", [&] { report = psx::state::applyImage(*game, *saved, error); });
    ASSERT_TRUE(report) << error;
    EXPECT_FALSE(composition.synced()) << "the picture of the machine before the load is dropped";
    const std::uint64_t resyncedBefore = composition.resynced();

    constexpr std::uint32_t kSteps = 20;
    const std::string log = machine_test::captureLog("recordcheck", [&] { stepFor(*rig, kSteps); });
    const std::size_t reports = machine_test::countOf(log, "[recordcheck] seq=");
    EXPECT_EQ(reports, kSteps) << log;
    EXPECT_EQ(machine_test::countOf(log, " display 320x240@0,0 mismatched=0 "), reports) << log;
    EXPECT_EQ(composition.resynced(), resyncedBefore + 1) << "rebuilt once from the loaded state, then drawn on top";
    EXPECT_TRUE(composition.synced());
}

TEST_F(WindowSession, F11SwitchesTheWindowToFullscreenAtTheNextPictureAndBack) {
    // A shown window saves the choice: into a file of the test's own.
    const ScratchDir dir("fullscreen-choice");
    const knob_test::RuntimeKnob settings("TANDREL_SETTINGS", (dir / "settings.ini").string());
    struct ForgetChoice {
        ~ForgetChoice() { vantor::cvar::find("fullscreen")->clearLayer(vantor::cvar::Layer::Settings); }
    } forget;
    auto& renderer = dynamic_cast<psx::host::DeviceRenderer&>(rig->host->renderer());
    stepFor(*rig, 2);
    const bool before = psx::config::fullscreen();
    ASSERT_EQ(renderer.window().fullscreenApplied, before);

    for (const bool fullscreen : {!before, before}) {
        SCOPED_TRACE(fullscreen ? "to fullscreen" : "to a window");
        input_test::pushKey(SDL_SCANCODE_F11, true);
        input_test::pushKey(SDL_SCANCODE_F11, false);
        const std::string log = machine_test::captureLog("", [&] { stepFor(*rig, 2); });
        EXPECT_EQ(renderer.window().fullscreenApplied, fullscreen);
        EXPECT_NE(log.find(fullscreen ? "[render] fullscreen on" : "[render] fullscreen off"), std::string::npos)
            << log;
    }
}

// A submission the device refuses latches the fault on the host's own renderer, leaves the
// marker, and the session ends with the GPU-fault result at its next step.
TEST_F(WindowSession, ARefusedSubmissionEndsTheSessionAsAGpuFault) {
    auto& renderer = dynamic_cast<psx::host::DeviceRenderer&>(rig->host->renderer());
    machine_test::captureLog("", [&] { renderer.bringUp(); });
    stepFor(*rig, 2);
    ASSERT_EQ(rig->session->result(), SessionResult::Running);
    renderer.setSubmission(window_test::refusing_submission("device lost"));
    machine_test::captureLog("", [&] { EXPECT_FALSE(renderer.submit(renderer.acquireCommandBuffer(), "show")); });
    EXPECT_EQ(ScratchDir::contents(configDir() / "tandrel" / "gpu_fault"),
              "tandrel GPU fault\nwhere: show\ndetail: device lost\n");
    ASSERT_TRUE(rig->host->renderer().faultLatched());
    machine_test::captureLog("", [&] { rig->session->step(); });
    EXPECT_EQ(rig->session->result(), SessionResult::GpuFault);
}

// The overlay as the player meets it: ESC opens the menu over the synthetic title's picture, the
// keyboard's arrows reach the aspect ratio, a controller (one of SDL's virtual ones, opened by the
// host input as a real one is) changes it with Cross, and its Circle closes the menu. The pad word
// stays released while the menu is open, also for a key held since before it opened.
class WindowOverlay : public WindowSession {
protected:
    void SetUp() override {
        WindowSession::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        stepFor(*rig, 2);
        ASSERT_TRUE(game->overlay.up());
        ASSERT_NE(game->overlay.document(), nullptr);
    }

    std::string focusedToggle() const {
        const psx::rml::Element* focused = game->overlay.context()->getFocusElement();
        return focused != nullptr ? focused->getAttribute("toggle", "") : std::string("<none>");
    }

    const knob_test::RuntimeKnob assets_{"TANDREL_ASSET_DIR", TANDREL_SOURCE_DIR};
    menu_test::SettingsFile settings_;
};

// The debug commands on a shown session: the shots write their pictures, the menu goes to the
// log, and the latched device ends the session as a GPU fault at its next step.
TEST_F(WindowOverlay, DebugCommandsShootTheWindowDumpTheMenuAndLatchTheDevice) {
    const ScratchDir dir("window-debug-commands");
    const InDirectory here(dir.path());
    std::vector<std::string> lines;
    const auto run = [&](std::string_view line) {
        return machine_test::captureLog("", [&] { lines = debug_test::run(game->commands, game->core, line); });
    };
    run("shot");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("shot -> scratch/screenshots/dbg.png [render path = record] guest_scan="))
        << lines[0];
    EXPECT_TRUE(std::filesystem::exists("scratch/screenshots/dbg.png"));
    run("pshot");
    EXPECT_EQ(lines, std::vector<std::string>{"pshot -> scratch/screenshots/dbg_present.png"});
    EXPECT_TRUE(std::filesystem::exists("scratch/screenshots/dbg_present.png"));

    const std::string log = run("menu");
    EXPECT_EQ(lines, std::vector<std::string>{"menu dumped to the log (hidden)"});
    EXPECT_NE(log.find("MENU: "), std::string::npos) << log;

    run("gpufault");
    EXPECT_EQ(lines,
              std::vector<std::string>{"the presentation device is latched off; the session ends at its next step"});
    EXPECT_TRUE(rig->host->renderer().faultLatched());
    machine_test::captureLog("", [&] { rig->session->step(); });
    EXPECT_EQ(rig->session->result(), SessionResult::GpuFault);
}

TEST_F(WindowOverlay, OpensOverThePictureChangesTheAspectRatioAndCloses) {
    // Other tests' windows on the same display may hold the input focus; SDL drops controller
    // events of a window in the background unless told otherwise.
    ASSERT_TRUE(SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1"));
    struct ResetHint {
        ~ResetHint() { SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS); }
    } resetHint;
    input_test::VirtualPad pad;
    // The host input opens the controller at a poll after SDL has announced it.
    bool opened = false;
    for (int step = 0; step < 120 && !opened; ++step) {
        const std::string log = machine_test::captureLog("", [&] { rig->session->step(); });
        opened = log.find(" opened in slot ") != std::string::npos;
    }
    ASSERT_TRUE(opened);
    const psx::rml::Vector2i sink = game->overlay.context()->getDimensions();
    EXPECT_GT(sink.x, 1);
    EXPECT_GT(sink.y, 1);

    input_test::pushKey(SDL_SCANCODE_K, true);
    stepFor(*rig, 2);
    ASSERT_EQ(padWord(), kNothingHeld & ~kCross);

    input_test::pushKey(SDL_SCANCODE_ESCAPE, true);
    input_test::pushKey(SDL_SCANCODE_ESCAPE, false);
    stepFor(*rig, 2);
    ASSERT_TRUE(game->overlay.isOpen());
    EXPECT_TRUE(game->overlay.wantsInput());
    EXPECT_EQ(padWord(), kNothingHeld) << "K is still held, but the menu has the input";

    for (int move = 0; move < 8 && focusedToggle() != "aspect"; ++move) {
        input_test::pushKey(SDL_SCANCODE_DOWN, true);
        input_test::pushKey(SDL_SCANCODE_DOWN, false);
        stepFor(*rig, 1);
    }
    ASSERT_EQ(focusedToggle(), "aspect");

    const std::int32_t before = game->video.aspect;
    // A controller's press reaches the event queue at a later pump than the one of the step that
    // follows it: each button is held until its effect shows.
    const auto press = [&](SDL_GamepadButton button, const std::function<bool()>& done) {
        pad.button(button, true);
        for (int step = 0; step < 30 && !done(); ++step) stepFor(*rig, 1);
        pad.button(button, false);
        stepFor(*rig, 2);
    };
    press(SDL_GAMEPAD_BUTTON_SOUTH, [&] { return game->video.aspect != before; });
    EXPECT_EQ(game->video.aspect, (before + 1) % 4);
    EXPECT_NE(settings_.contents().find("aspect"), std::string::npos) << settings_.contents();
    EXPECT_EQ(padWord(), kNothingHeld) << "the controller's Cross went to the menu";

    press(SDL_GAMEPAD_BUTTON_EAST, [&] { return !game->overlay.isOpen(); });
    EXPECT_FALSE(game->overlay.isOpen());
    EXPECT_EQ(padWord(), kNothingHeld & ~kCross) << "the held key reaches the game again";
    input_test::pushKey(SDL_SCANCODE_K, false);
    stepFor(*rig, 2);
    EXPECT_EQ(padWord(), kNothingHeld);
}

// The menu's quit ends the session with the quit result at its next end check, and the machine's
// teardown runs as it does after a window close: the process goes on.
TEST_F(WindowOverlay, TheMenusQuitEndsTheSessionWithItsQuitResultAndTheTeardownRuns) {
    game->overlay.setOpen(true);
    machine_test::captureLog("", [&] { game->overlay.document()->run_action("quit"); });
    SessionResult ended = SessionResult::Running;
    std::string log = machine_test::captureLog("", [&] { ended = rig->runToEnd(); });
    EXPECT_EQ(ended, SessionResult::Quit);
    EXPECT_NE(log.find("[session] Synthetic Title was asked to quit from its menu after "), std::string::npos) << log;
    keepGpuDriverLoaded();
    log = machine_test::captureLog("", [&] { rig->session.reset(); });
    EXPECT_NE(log.find("at shutdown"), std::string::npos) << "the machine's teardown ran: " << log;
}

}  // namespace
