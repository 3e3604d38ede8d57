/*
 * Runs the pad service field by field and checks what the guest would see. Input starts as pushed
 * SDL events or virtual controllers, passes through HostInput into Pad, then through the scripted
 * session, and ends in the hardware's port-1 word and the report given to the fake machine. Button
 * words are active low: 0xFFFF is nothing held, and a cleared bit is a pressed button. Edges and
 * press() masks are the reverse, with a set bit naming the button. Forced-input knobs must exist
 * before the first service, because they are read there once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/input/pad.hpp"
#include "machine/game_hardware.hpp"
#include "machine/interrupt_controller.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/input_test_support.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using input_test::pushKey;
using input_test::RecordingListener;
using input_test::VirtualPad;
using knob_test::RuntimeKnob;
using psx::host::Pad;
using psx::host::PadReport;
using psx::host::PadSessionSettings;
using psx::host::PressAction;
using testing::ElementsAre;
using testing::HasSubstr;

// Stands in for the Game around the pad. Tests set the public fields to choose its answers, and
// its actions are just counted or stored, so a request taken twice shows up as a count of 2.
class FakeMachine final : public psx::host::PadMachine {
public:
    bool windowShown() const override { return shown; }
    std::uint32_t padPortCount() const override { return ports; }
    std::int64_t inputPhase() override { return phase; }
    bool padsEnabled() override { return enabled; }
    void deliverPads(const PadReport& report) override { reports.push_back(report); }
    psx::host::InputListener& overlay() override { return overlayHost; }
    void togglePause() override { ++pauses; }
    void singleStep() override { ++steps; }
    void requestBugReport() override { ++bugReports; }

    bool shown = false;
    std::uint32_t ports = 1;
    std::int64_t phase = -1;
    bool enabled = true;
    std::vector<PadReport> reports;
    RecordingListener overlayHost;
    int pauses = 0;
    int steps = 0;
    int bugReports = 0;
};

// A pad session that can play a replay: while it runs it answers the replayed word.
class ScriptedSession final : public psx::host::PadRecording {
public:
    void setup(const PadSessionSettings& given) override { settings.push_back(given); }
    // Records the word it returns, not the live one it was given, so during a replay the recording
    // holds the replayed word.
    std::uint16_t inputFrame(std::int64_t phase, std::uint16_t buttons) override {
        phases.push_back(phase);
        const std::uint16_t word = replaying ? replayWord : buttons;
        recorded.push_back(word);
        return word;
    }
    bool replayOwnsInput() const override { return replaying; }
    std::uint32_t frameCount() const override { return static_cast<std::uint32_t>(recorded.size()); }
    void padShot(std::uint32_t frameIndex) override { shots.push_back(frameIndex); }

    bool replaying = false;
    std::uint16_t replayWord = 0xFFFF;
    std::vector<PadSessionSettings> settings;
    std::vector<std::int64_t> phases;
    std::vector<std::uint16_t> recorded;
    std::vector<std::uint32_t> shots;
};

// Members are destroyed in reverse order, so pad_ goes before the input, hardware and machine it
// was built on.
class PadServiceTest : public testing::Test {
protected:
    PadServiceTest() {
        // SDL's queue is shared by the whole process, so it is emptied before the listener is
        // added; otherwise events from an earlier test would reach this one.
        input_test::drainEvents();
        input.addListener(&machine.overlayHost);
    }
    ~PadServiceTest() override { input.removeListener(&machine.overlayHost); }

    // The pad is built on first use, which lets a test set knobs and machine fields beforehand.
    // Until then session is null, so a test must call pad() or serve() before touching it.
    Pad& pad() {
        if (!pad_) {
            auto owned = std::make_unique<ScriptedSession>();
            // Pad takes ownership of the session below; this raw pointer stays valid for as long
            // as pad_ lives.
            session = owned.get();
            pad_ = std::make_unique<Pad>(machine, *hardware, input, std::move(owned));
        }
        return *pad_;
    }
    // The port-1 words the guest's pad port sees over `count` services.
    std::vector<std::uint16_t> serve(int count) {
        std::vector<std::uint16_t> words;
        for (int i = 0; i < count; ++i) {
            // One call is one pad frame, and the word is read straight after it, so words[i]
            // belongs to the i-th service of this batch.
            pad().serviceFrame();
            words.push_back(hardware->padPort1Word);
        }
        return words;
    }

    FakeMachine machine;
    std::unique_ptr<psx::GameHardware> hardware = psx::makeGameHardware();
    psx::host::HostInput input;
    ScriptedSession* session = nullptr;

private:
    std::unique_ptr<Pad> pad_;
};

// Frames [from, to) of a run.
std::vector<std::uint16_t> frames(const std::vector<std::uint16_t>& words, std::size_t from, std::size_t to) {
    return {words.begin() + static_cast<std::ptrdiff_t>(from), words.begin() + static_cast<std::ptrdiff_t>(to)};
}

// The pulse repeats every 32 frames: 0 to 7 pressed, 8 to 31 released, then pressed again from 32.
// During the released part the port shows 0xFFFF, not 0x7FFF, so the held square does not leak
// through.
TEST_F(PadServiceTest, ForcedButtonsPulseEightOnTwentyFourOffAndHideLiveInput) {
    const RuntimeKnob force("TANDREL_FORCE_BUTTONS", "BFFF");
    pushKey(SDL_SCANCODE_J, true);  // square, live
    const std::vector<std::uint16_t> words = serve(40);
    EXPECT_EQ(frames(words, 0, 8), std::vector<std::uint16_t>(8, 0xBFFF));
    EXPECT_EQ(frames(words, 8, 32), std::vector<std::uint16_t>(24, 0xFFFF));
    EXPECT_EQ(frames(words, 32, 40), std::vector<std::uint16_t>(8, 0xBFFF));
    EXPECT_EQ(pad().live(), 0x7FFF);  // polled, but never served
    pushKey(SDL_SCANCODE_J, false);
}

// Frames count from 0: the service with index 99 is still neutral and index 100 is the first with
// start (0x0008) cleared.
TEST_F(PadServiceTest, AHoldKeepsPort1NeutralUntilItsFrame) {
    const RuntimeKnob hold("TANDREL_FORCE_HOLD", "FFF7");
    const RuntimeKnob at("TANDREL_FORCE_HOLD_AT", "100");
    const std::vector<std::uint16_t> words = serve(110);
    EXPECT_EQ(frames(words, 0, 100), std::vector<std::uint16_t>(100, 0xFFFF));
    EXPECT_EQ(frames(words, 100, 110), std::vector<std::uint16_t>(10, 0xFFF7));
}

// With both knobs set the hold wins, since frames 0 to 7 show 0xFFF7 although the pulse would be
// on. Frame 50 is the first without forcing, and the held triangle then appears as 0xEFFF.
TEST_F(PadServiceTest, TheStopFrameEndsEveryKindOfForcing) {
    const RuntimeKnob hold("TANDREL_FORCE_HOLD", "FFF7");
    const RuntimeKnob force("TANDREL_FORCE_BUTTONS", "BFFF");
    const RuntimeKnob stop("TANDREL_FORCE_STOP_AT", "50");
    pushKey(SDL_SCANCODE_I, true);  // triangle, live
    const std::vector<std::uint16_t> words = serve(55);
    EXPECT_EQ(frames(words, 0, 50), std::vector<std::uint16_t>(50, 0xFFF7));
    EXPECT_EQ(frames(words, 50, 55), std::vector<std::uint16_t>(5, 0xEFFF));
    pushKey(SDL_SCANCODE_I, false);
}

// 0xFFFF has no button cleared, so it does not outrank the pulse as a real hold does. The three
// indices are the first frame on, the first off and the start of the second cycle.
TEST_F(PadServiceTest, AHoldOfNothingNeverHolds) {
    const RuntimeKnob hold("TANDREL_FORCE_HOLD", "FFFF");
    {
        const RuntimeKnob force("TANDREL_FORCE_BUTTONS", "BFFF");
        const std::vector<std::uint16_t> words = serve(33);
        EXPECT_EQ(words[0], 0xBFFF);
        EXPECT_EQ(words[8], 0xFFFF);
        EXPECT_EQ(words[32], 0xBFFF);
    }
}

// Even an empty hold counts as forcing, so live input stays hidden: cross is down and the port
// still reads neutral.
TEST_F(PadServiceTest, AHoldOfNothingAloneKeepsPort1Neutral) {
    const RuntimeKnob hold("TANDREL_FORCE_HOLD", "FFFF");
    pushKey(SDL_SCANCODE_K, true);
    EXPECT_EQ(serve(3), std::vector<std::uint16_t>(3, 0xFFFF));
    pushKey(SDL_SCANCODE_K, false);
}

TEST_F(PadServiceTest, ForcedSettingsAreReadOnceAtTheFirstService) {
    {
        const RuntimeKnob force("TANDREL_FORCE_BUTTONS", "BFFF");
        serve(1);
    }
    EXPECT_EQ(serve(1), std::vector<std::uint16_t>{0xBFFF});  // the knob is gone; the copy is not
}

// Port 1 merges the keyboard with the first controller, and the second controller feeds port 2.
TEST_F(PadServiceTest, EdgesAndTheReportFollowTheServedWords) {
    machine.ports = 2;
    VirtualPad first, second;
    pad().serviceFrame();  // both controllers open: slot order gives them ports 1 and 2
    pushKey(SDL_SCANCODE_K, true);
    second.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    pad().serviceFrame();
    // Edges cover port 1: triangle goes down on port 2 in the same frame, yet 0x1000 is not among
    // them.
    EXPECT_EQ(pad().pressedEdges(), 0x4000);
    EXPECT_EQ(pad().releasedEdges(), 0);
    EXPECT_EQ(hardware->padPort1Word, 0xBFFF);
    EXPECT_EQ(pad().buttons2(), 0xEFFF);
    EXPECT_TRUE(pad().secondConnected());
    // Each port takes four bytes: 0x00, 0x41, then its word with the low byte first, so 0xBFFF
    // becomes 0xFF, 0xBF. The last byte is 1 with the second controller connected.
    EXPECT_THAT(machine.reports.back(), ElementsAre(0x00, 0x41, 0xFF, 0xBF, 0x00, 0x41, 0xFF, 0xEF, 1));

    pushKey(SDL_SCANCODE_K, false);
    pad().serviceFrame();
    EXPECT_EQ(pad().pressedEdges(), 0);
    EXPECT_EQ(pad().releasedEdges(), 0x4000);
}

// A loaded state's buttons count as held at the last field: the input that still holds them
// presses nothing, and letting go is an edge.
TEST_F(PadServiceTest, RestoredButtonsAreTheEdgesBaseline) {
    pad().serviceFrame();
    // Restoring writes the port word at once, without a service, and also replaces the previous
    // word that the next edges are measured against.
    pad().restoreButtons(0xBFFF);  // Cross held
    EXPECT_EQ(hardware->padPort1Word, 0xBFFF);
    EXPECT_EQ(pad().pressedEdges(), 0);
    pushKey(SDL_SCANCODE_K, true);
    pad().serviceFrame();
    EXPECT_EQ(pad().pressedEdges(), 0);
    pushKey(SDL_SCANCODE_K, false);
    pad().serviceFrame();
    EXPECT_EQ(pad().releasedEdges(), 0x4000);
}

// Switching the guest's pads off stops the report alone. The session, the port word and the edges
// go on, so a recording keeps one word for each field.
TEST_F(PadServiceTest, AGuestWithItsPadsOffGetsNoReportWhileRecordingAndEdgesGoOn) {
    machine.enabled = false;
    pushKey(SDL_SCANCODE_L, true);
    serve(2);
    EXPECT_TRUE(machine.reports.empty());
    EXPECT_EQ(session->recorded, (std::vector<std::uint16_t>{0xDFFF, 0xDFFF}));
    EXPECT_EQ(hardware->padPort1Word, 0xDFFF);
    pushKey(SDL_SCANCODE_L, false);
    pad().serviceFrame();
    EXPECT_EQ(pad().releasedEdges(), 0x2000);
}

// Setup happens at the first service, not when the Pad is built, so setHostOnly() still reaches
// the settings. The shot index is that of the frame just recorded, one less than the session's
// count.
TEST_F(PadServiceTest, TheSessionIsSetUpOnceAndSeesEveryFrame) {
    const RuntimeKnob record("TANDREL_PAD_RECORD", "run.pad");
    machine.shown = true;
    machine.phase = 42;
    pad().setHostOnly(true);
    serve(3);
    ASSERT_EQ(session->settings.size(), 1u);
    EXPECT_EQ(session->settings[0].record, "run.pad");
    EXPECT_TRUE(session->settings[0].windowShown);
    EXPECT_TRUE(session->settings[0].hostOnly);
    EXPECT_EQ(session->phases, (std::vector<std::int64_t>{42, 42, 42}));
    EXPECT_EQ(session->shots, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(pad().frame(), 3u);
}

// Polling carries out each request and clears its flag in HostInput, so the second poll finds
// nothing to do although the keys are still down.
TEST_F(PadServiceTest, TheKeysRequestsAreTakenOnce) {
    pushKey(SDL_SCANCODE_P, true);
    pushKey(SDL_SCANCODE_PERIOD, true);
    pushKey(SDL_SCANCODE_B, true);
    pad().pollHost();
    pad().pollHost();
    EXPECT_EQ(machine.pauses, 1);
    EXPECT_EQ(machine.steps, 1);
    EXPECT_EQ(machine.bugReports, 1);
    EXPECT_FALSE(input.pauseRequested || input.stepRequested || input.reportRequested);
    pushKey(SDL_SCANCODE_P, false);
    pushKey(SDL_SCANCODE_PERIOD, false);
    pushKey(SDL_SCANCODE_B, false);
    pad().pollHost();
}

// Withholding hides the buttons and the stick but not the connection: the report still ends in 1.
// Frames also go on counting and recording, with neutral words.
TEST_F(PadServiceTest, AWithheldGameSeesNothingTakesNothingAndStillCounts) {
    machine.ports = 2;
    VirtualPad first, second;
    pad().serviceFrame();
    pad().withholdInput(true);
    // Drops what the first service delivered, so the later check for an empty list covers the
    // withheld frame alone.
    machine.overlayHost.events.clear();
    pushKey(SDL_SCANCODE_K, true);
    pushKey(SDL_SCANCODE_P, true);
    first.axis(SDL_GAMEPAD_AXIS_RIGHTX, -5000);
    second.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    pad().serviceFrame();
    EXPECT_EQ(hardware->padPort1Word, 0xFFFF);
    EXPECT_EQ(pad().buttons2(), 0xFFFF);
    EXPECT_EQ(pad().rightStick(), 0u);
    EXPECT_THAT(machine.reports.back(), ElementsAre(0x00, 0x41, 0xFF, 0xFF, 0x00, 0x41, 0xFF, 0xFF, 1));
    EXPECT_EQ(machine.pauses, 0);
    EXPECT_TRUE(input.pauseRequested);  // left for the Game that holds the input
    EXPECT_EQ(pad().frame(), 2u);
    EXPECT_EQ(session->recorded.size(), 2u);
    EXPECT_TRUE(machine.overlayHost.events.empty());  // its overlay host hears nothing either

    pad().withholdInput(false);
    // Nothing is pushed again here: the key and the stick are still held, so the first service
    // after the release shows them and takes the waiting pause request.
    pad().serviceFrame();
    EXPECT_EQ(hardware->padPort1Word, 0xBFFF);
    // -5000 becomes 0xEC78 in the low half. The cast to 16 bits matters, since a sign-extended X
    // would fill the Y half with ones.
    EXPECT_EQ(pad().rightStick(), static_cast<std::uint16_t>(-5000));
    EXPECT_EQ(machine.pauses, 1);
    pushKey(SDL_SCANCODE_K, false);
    input.pumpEvents();
    EXPECT_FALSE(machine.overlayHost.events.empty());
    pushKey(SDL_SCANCODE_P, false);
}

// X 1234 is 0x04D2 and Y -2 is 0xFFFE, which joined give 0xFFFE04D2.
TEST_F(PadServiceTest, TheRightStickPacksXLowAndYHigh) {
    VirtualPad controller;
    pad().serviceFrame();
    controller.axis(SDL_GAMEPAD_AXIS_RIGHTX, 1234);
    controller.axis(SDL_GAMEPAD_AXIS_RIGHTY, -2);
    pad().serviceFrame();
    EXPECT_EQ(pad().rightStick(), 0xFFFE04D2u);
}

// A replay outranks both the forcing knob and withholding: the port shows the replayed 0xFFEF
// rather than 0xBFFF or 0xFFFF. The right stick reads 0 despite the axis at 9000.
TEST_F(PadServiceTest, ARunningReplayOwnsPort1AndRefusesPressesButNotReleases) {
    const RuntimeKnob force("TANDREL_FORCE_BUTTONS", "BFFF");
    VirtualPad controller;
    // This service also creates the session; the pointer used next would be null without it.
    pad().serviceFrame();
    session->replaying = true;
    session->replayWord = 0xFFEF;
    controller.axis(SDL_GAMEPAD_AXIS_RIGHTX, 9000);
    pad().withholdInput(true);
    EXPECT_EQ(serve(2), (std::vector<std::uint16_t>{0xFFEF, 0xFFEF}));
    pad().withholdInput(false);
    pad().serviceFrame();
    EXPECT_EQ(pad().rightStick(), 0u);

    const std::string refused = "pad: a pad replay owns the guest's input; nothing was pressed";
    EXPECT_EQ(pad().press(0x4000, PressAction::Down, 0, 0), refused);
    EXPECT_EQ(pad().press(0x4000, PressAction::Tap, 4, 0), refused);
    // A release is accepted during a replay, so a button pressed before it began can still be let
    // go.
    EXPECT_EQ(pad().press(0x4000, PressAction::Up, 0, 0), "gamepad a up");
}

// Ports are numbered from 0 in the call and from 1 in the message, so index 1 is reported as port
// 2. As with a replay, withholding refuses a tap but lets a release through.
TEST_F(PadServiceTest, PressesAreRefusedOnPortsTheTitleDoesNotReadAndWhileWithheld) {
    EXPECT_EQ(pad().press(0x0008, PressAction::Down, 0, 1),
              "pad: this title reads 1 controller port(s); port 2 was not pressed");
    pad().withholdInput(true);
    EXPECT_EQ(pad().press(0x0008, PressAction::Tap, 2, 0),
              "pad: this Game does not hold the player's input; nothing was pressed");
    EXPECT_EQ(pad().press(0x0008, PressAction::Up, 0, 0), "gamepad start up");
    pad().withholdInput(false);
    EXPECT_EQ(pad().press(0x0008, PressAction::Tap, 2, 0), "gamepad start tap for 2 pad frame(s)");
}

// The hardware word is checked with no service in between, so clearing has to write the port
// itself.
TEST_F(PadServiceTest, ClearingTheButtonsReachesThePadPort) {
    pushKey(SDL_SCANCODE_K, true);
    serve(1);
    EXPECT_EQ(hardware->padPort1Word, 0xBFFF);
    pad().clearButtons();
    EXPECT_EQ(hardware->padPort1Word, 0xFFFF);
    EXPECT_EQ(pad().buttons(), 0xFFFF);
    pushKey(SDL_SCANCODE_K, false);
}

// Cross and up clear 0x4000 and 0x0010, giving the word 0xBFEF. It travels low byte first, so the
// last two exchanges answer 0xEF and then 0xBF.
TEST_F(PadServiceTest, AKeyReachesTheGuestThroughThePadSerialPort) {
    pushKey(SDL_SCANCODE_K, true);   // cross
    pushKey(SDL_SCANCODE_UP, true);  // up
    pad().serviceFrame();
    psx::Core& core = hardware->core;
    const auto exchange = [&](std::uint8_t byte) {
        EXPECT_TRUE(psx::writeSioIrqTimer(core, 0x1F801040, byte));
        // A byte takes emulated time to transfer, so the clock has to move on before the answer is
        // read.
        hardware->timing.advance(static_cast<std::uint32_t>(hardware->padPort.transferTime() + 96));
        std::uint32_t answer = 0;
        EXPECT_TRUE(psx::readSioIrqTimer(core, 0x1F801040, answer));
        return answer;
    };
    EXPECT_TRUE(psx::writeSioIrqTimer(core, 0x1F80104A, 0x1003));  // transmit, select, port 1
    // The order of these exchanges is the pad protocol itself: address, poll command with the 0x41
    // pad id in answer, 0x5A, then the two button bytes.
    EXPECT_EQ(exchange(0x01), 0xFFu);
    EXPECT_EQ(exchange(0x42), 0x41u);
    EXPECT_EQ(exchange(0x00), 0x5Au);
    EXPECT_EQ(exchange(0x00), 0xEFu);
    EXPECT_EQ(exchange(0x00), 0xBFu);
    pushKey(SDL_SCANCODE_K, false);
    pushKey(SDL_SCANCODE_UP, false);
}

TEST_F(PadServiceTest, APsxTapHoldsItsButtonForItsPadFramesOnly) {
    EXPECT_EQ(pad().press(0x4000, PressAction::Tap, 2, 0), "gamepad a tap for 2 pad frame(s)");
    // Polls of the pause loop are input turns: they do not shorten a tap counted in pad frames.
    for (int turn = 0; turn < 5; ++turn) pad().pollHost();
    EXPECT_EQ(serve(3), (std::vector<std::uint16_t>{0xBFFF, 0xBFFF, 0xFFFF}));
}

// The injector's tap counts input turns, and the pad's tap counts pad frames. A poll is a turn but
// not a frame, so up ends after two polls while cross still has its three frames left.
TEST_F(PadServiceTest, TapsOfTheTwoClocksAreReleasedEachByItsOwn) {
    psx::host::InputInjector& injector = input.injector();
    EXPECT_EQ(injector.gamepadByName("dpup", PressAction::Tap, 2), "gamepad dpup tap for 2 input turn(s)");
    EXPECT_EQ(pad().press(0x4000, PressAction::Tap, 3, 0), "gamepad a tap for 3 pad frame(s)");
    pad().pollHost();
    // Both taps are down in the first poll: 0xFFFF less 0x4000 and 0x0010 is 0xBFEF.
    EXPECT_EQ(pad().buttons(), 0xBFEF);
    pad().pollHost();  // up's second input turn: let go after this poll
    pad().pollHost();
    EXPECT_EQ(pad().buttons(), 0xBFFF);
    // Each service is one input turn and one pad frame: cross lasts three of them.
    EXPECT_EQ(serve(4), (std::vector<std::uint16_t>{0xBFFF, 0xBFFF, 0xBFFF, 0xFFFF}));
}

// Needs no fixture, as LiveInput works without a machine. A replay request is answered with a
// warning, while the host-only record request logs nothing. Frames pass through unchanged but are
// still counted.
TEST(LiveInput, ARunThatAsksForAPadFileIsToldThereIsNone) {
    psx::host::LiveInput live;
    std::string log = machine_test::captureLog("padrec", [&] {
        live.setup({.record = "", .replay = "old.pad", .resume = "", .windowShown = false, .hostOnly = false});
    });
    EXPECT_THAT(log, HasSubstr("[padrec:warn] TANDREL_PAD_REPLAY=old.pad: this build has no pad recordings"));
    log = machine_test::captureLog("padrec", [&] {
        live.setup({.record = "x.pad", .replay = "", .resume = "", .windowShown = false, .hostOnly = true});
    });
    EXPECT_EQ(log, "");
    EXPECT_EQ(live.inputFrame(-1, 0xBFFF), 0xBFFF);
    EXPECT_EQ(live.frameCount(), 1u);
}

}  // namespace
