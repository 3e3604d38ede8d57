/*
 * Feeds HostInput queued SDL events and virtual controllers, then checks the pad words, listener
 * events, prompt switches, latches and log lines that come out. A pad word is active low: 0xFFFF
 * means nothing is pressed and a held button clears its bit, hence the expectations of the form
 * 0xFFFF & ~mask. Input is queued or set first and takes effect at the next poll(), or at
 * pumpEvents() where only event delivery matters. The SDL event queue and the cvar registry are
 * shared by the whole process, so the fixture drains the queue before each test and a scoped
 * object undoes fullscreen toggles.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/knobs.hpp"
#include "host/input/host_input.hpp"
#include "support/cvar_registry.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/input_test_support.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using input_test::pushGamepadAxis;
using input_test::pushGamepadButton;
using input_test::pushKey;
using input_test::RecordingPrompts;
using input_test::RecordingListener;
using input_test::VirtualPad;
using psx::host::HostInput;
using psx::host::PadSample;
using psx::host::PressAction;
using psx::host::TickUnit;
using testing::HasSubstr;

// Declaration order matters here: both knobs are in place before input is constructed, and
// overlay, declared last, is destroyed before input.
class HostInputTest : public testing::Test {
protected:
    HostInputTest() {
        // Events left queued by an earlier test would otherwise turn up in the first poll of this
        // one.
        input_test::drainEvents();
        input.addListener(&overlay);
    }
    // overlay goes away before input does, so it has to be unregistered here, while both still
    // exist.
    ~HostInputTest() override { input.removeListener(&overlay); }

    PadSample poll(std::uint32_t ports = 1) { return input.poll(true, ports); }

    // A hidden run without a settings file keeps the fullscreen choice in memory.
    const knob_test::RuntimeKnob hidden_{"TANDREL_SHOW_WINDOW", "0"};
    const knob_test::RuntimeKnob noSettings_{"TANDREL_SETTINGS", ""};
    HostInput input;
    RecordingListener overlay;
};

// Clears the Settings layer of the fullscreen cvar when a test's scope ends, so that a toggle in
// one test does not become the starting value of the next. The cvar must be registered, because
// the result of find is dereferenced directly.
class FullscreenChoice {
public:
    ~FullscreenChoice() { vantor::cvar::find("fullscreen")->clearLayer(vantor::cvar::Layer::Settings); }
};

TEST_F(HostInputTest, AltEnterAndF11ToggleFullscreenAndReachNothingElse) {
    const FullscreenChoice restore;
    const bool before = psx::config::fullscreen();
    pushKey(SDL_SCANCODE_RETURN, true, SDL_KMOD_LALT);
    EXPECT_EQ(poll().port1, 0xFFFF);  // consumed: Return is not Start here
    EXPECT_EQ(psx::config::fullscreen(), !before);
    EXPECT_TRUE(overlay.events.empty());

    // Start is bit 0x0008, so 0xFFF7 shows the repeat reaching the pad word although Alt is held,
    // and the single recorded event shows it reaching the listener.
    pushKey(SDL_SCANCODE_RETURN, true, SDL_KMOD_LALT, /*repeat=*/true);
    EXPECT_EQ(poll().port1, 0xFFF7);  // a repeat toggles nothing and is a plain key
    EXPECT_EQ(psx::config::fullscreen(), !before);
    EXPECT_EQ(overlay.events.size(), 1u);

    pushKey(SDL_SCANCODE_RETURN, false);
    // Either Alt key works, and so does the keypad's Enter. Two toggles in one poll cancel out, so
    // the setting alone cannot tell two toggles from none; the event count below shows that both
    // presses were consumed.
    pushKey(SDL_SCANCODE_KP_ENTER, true, SDL_KMOD_RALT);
    pushKey(SDL_SCANCODE_F11, true);
    poll();
    EXPECT_EQ(psx::config::fullscreen(), !before);  // toggled twice more
    EXPECT_EQ(overlay.events.size(), 2u);            // only the Return release

    pushKey(SDL_SCANCODE_RETURN, true);  // no Alt: Start
    EXPECT_EQ(poll().port1, 0xFFF7);
    EXPECT_EQ(psx::config::fullscreen(), !before);
}

TEST_F(HostInputTest, PromptsFollowFreshKeyPressesEvenTheHostsOwnToggle) {
    const FullscreenChoice restore;
    std::vector<std::string> calls;
    input.setPrompts(std::make_unique<RecordingPrompts>(calls));
    // The rows run in order on one HostInput, so K goes down, repeats and comes up. The last row
    // is a repeat of F11 after its release: the repeat flag alone is enough to keep the prompts as
    // they are.
    const struct {
        SDL_Scancode key;
        bool down;
        SDL_Keymod mod;
        bool repeat;
        bool switches;
    } cases[] = {
        {SDL_SCANCODE_K, true, SDL_KMOD_NONE, false, true},
        {SDL_SCANCODE_K, true, SDL_KMOD_NONE, true, false},
        {SDL_SCANCODE_K, false, SDL_KMOD_NONE, false, false},
        {SDL_SCANCODE_F11, true, SDL_KMOD_NONE, false, true},
        {SDL_SCANCODE_F11, false, SDL_KMOD_NONE, false, false},
        {SDL_SCANCODE_RETURN, true, SDL_KMOD_LALT, false, true},
        {SDL_SCANCODE_RETURN, false, SDL_KMOD_NONE, false, false},
        {SDL_SCANCODE_F11, true, SDL_KMOD_NONE, true, false},
    };
    for (const auto& c : cases) {
        // Starting each row with an empty list means a switch can only come from that row's event.
        calls.clear();
        pushKey(c.key, c.down, c.mod, c.repeat);
        input.pumpEvents();
        EXPECT_EQ(calls, c.switches ? std::vector<std::string>{"k"} : std::vector<std::string>{})
            << SDL_GetScancodeName(c.key) << (c.down ? " down" : " up") << (c.repeat ? " repeat" : "");
    }
}

TEST_F(HostInputTest, PromptsFollowAnOpenedControllerItsPressesAndItsAxesPast22000) {
    std::vector<std::string> calls;
    input.setPrompts(std::make_unique<RecordingPrompts>(calls));
    VirtualPad pad(0x054C, 0x09CC);  // a DualShock 4
    ASSERT_EQ(SDL_GetGamepadTypeForID(pad.id), SDL_GAMEPAD_TYPE_PS4);
    // The controller is opened inside the poll, and that alone switches the prompts once, before
    // any button is touched.
    poll();
    EXPECT_EQ(calls, std::vector<std::string>{"5"});  // opened

    // Drops whatever the controller's arrival left in the queue, so the rows below see only the
    // events they push.
    input_test::drainEvents();
    // The limit is exclusive and works on the magnitude: 22000 and -22000 are ignored as stick
    // drift would be, 22001 and -22001 switch. Triggers go by the same rule as sticks, and a
    // release does not switch.
    const struct {
        const char* what;
        void (*push)(SDL_JoystickID);
        bool switches;
    } cases[] = {
        {"button press", [](SDL_JoystickID id) { pushGamepadButton(id, SDL_GAMEPAD_BUTTON_SOUTH, true); }, true},
        {"button release", [](SDL_JoystickID id) { pushGamepadButton(id, SDL_GAMEPAD_BUTTON_SOUTH, false); }, false},
        {"axis at 22000", [](SDL_JoystickID id) { pushGamepadAxis(id, SDL_GAMEPAD_AXIS_LEFTX, 22000); }, false},
        {"axis at -22000", [](SDL_JoystickID id) { pushGamepadAxis(id, SDL_GAMEPAD_AXIS_LEFTY, -22000); }, false},
        {"axis at 22001", [](SDL_JoystickID id) { pushGamepadAxis(id, SDL_GAMEPAD_AXIS_RIGHTX, 22001); }, true},
        {"axis at -22001", [](SDL_JoystickID id) { pushGamepadAxis(id, SDL_GAMEPAD_AXIS_LEFTY, -22001); }, true},
        {"trigger at 32767",
         [](SDL_JoystickID id) { pushGamepadAxis(id, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767); }, true},
    };
    for (const auto& c : cases) {
        calls.clear();
        c.push(pad.id);
        input.pumpEvents();
        EXPECT_EQ(calls, c.switches ? std::vector<std::string>{"5"} : std::vector<std::string>{}) << c.what;
    }
}

TEST_F(HostInputTest, KeysAndTheirAlternatesDrivePort1Only) {
    pushKey(SDL_SCANCODE_W, true);
    pushKey(SDL_SCANCODE_RIGHT, true);
    pushKey(SDL_SCANCODE_K, true);
    pushKey(SDL_SCANCODE_TAB, true);
    // W is up (0x0010), the right arrow is right (0x0020), K is cross (0x4000) and Tab is Select
    // (0x0001), which makes 0xBFCE. Two ports are polled to show that the keyboard does not spill
    // over to the second one.
    PadSample sample = poll(2);
    EXPECT_EQ(sample.port1, 0xFFFF & ~0x0010 & ~0x0020 & ~0x4000 & ~0x0001);
    EXPECT_EQ(sample.port2, 0xFFFF);
    EXPECT_FALSE(sample.port2Driven);

    pushKey(SDL_SCANCODE_W, false);
    pushKey(SDL_SCANCODE_RIGHT, false);
    pushKey(SDL_SCANCODE_K, false);
    pushKey(SDL_SCANCODE_TAB, false);
    EXPECT_EQ(poll().port1, 0xFFFF);
}

TEST_F(HostInputTest, EventsGoToTheFirstActiveListenerOnly) {
    RecordingListener second;
    input.addListener(&second);
    pushKey(SDL_SCANCODE_A, true);
    input.pumpEvents();
    EXPECT_EQ(overlay.events.size(), 1u);
    EXPECT_TRUE(second.events.empty());

    // An inactive listener stays registered but is passed over, so the key release goes to the
    // next one in line.
    input.setListenerActive(&overlay, false);
    pushKey(SDL_SCANCODE_A, false);
    input.pumpEvents();
    EXPECT_EQ(overlay.events.size(), 1u);
    EXPECT_EQ(second.events.size(), 1u);
    // second is a local variable, so it must be unregistered before it goes out of scope.
    input.removeListener(&second);
}

TEST_F(HostInputTest, LatchesHoldUntilTakenAndNeedAFreshPress) {
    pushKey(SDL_SCANCODE_P, true);
    pushKey(SDL_SCANCODE_PERIOD, true);
    poll();
    EXPECT_TRUE(input.pauseRequested);
    EXPECT_TRUE(input.stepRequested);
    EXPECT_FALSE(input.reportRequested);

    poll();
    EXPECT_TRUE(input.pauseRequested);  // set until the pad service takes it
    // Stands in for the consumer: the poll only sets the latch, and whoever acts on it clears it.
    input.pauseRequested = false;
    poll();
    EXPECT_FALSE(input.pauseRequested);  // still held: no new press

    pushKey(SDL_SCANCODE_P, false);
    // This poll lets the host input see P up. A latch is set by a key that is down now and was up
    // at the poll before.
    poll();
    pushKey(SDL_SCANCODE_P, true);
    poll();
    EXPECT_TRUE(input.pauseRequested);
}

TEST_F(HostInputTest, AnOpenMenuTakesThePadButNotTheLatchesUnlessATextEntryHasFocus) {
    VirtualPad pad;
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    // The controller's cross and the K key are both held, yet an open menu leaves both port words
    // at 0xFFFF. B still sets the report latch, since a menu blocks the pad only.
    overlay.menuOpen = true;
    pushKey(SDL_SCANCODE_K, true);
    pushKey(SDL_SCANCODE_B, true);
    PadSample sample = poll(2);
    EXPECT_EQ(sample.port1, 0xFFFF);
    EXPECT_EQ(sample.port2, 0xFFFF);
    EXPECT_TRUE(input.reportRequested);

    overlay.menuOpen = false;
    // Text focus is stricter than a menu: P would be a typed letter here, so the latch has to stay
    // clear as well.
    overlay.textFocused = true;
    pushKey(SDL_SCANCODE_B, false);
    pushKey(SDL_SCANCODE_P, true);
    EXPECT_EQ(poll().port1, 0xFFFF);
    EXPECT_FALSE(input.pauseRequested);

    overlay.textFocused = false;
    // Held state is still tracked while the pad is withheld, so cross shows again at once without
    // a new press. Both sources clear the same bit, giving 0xBFFF.
    EXPECT_EQ(poll().port1, 0xFFFF & ~0x4000);  // the key and the controller's cross
    EXPECT_FALSE(input.pauseRequested);         // P was already down at the last poll
}

TEST_F(HostInputTest, QuitSetsTheHostsFlag) {
    std::uint8_t quit = 0;
    input.setQuitFlag(&quit);
    input_test::pushQuit();
    input.pumpEvents();
    EXPECT_EQ(quit, 1);
    // Setting the flag does not consume the event; the listener receives the quit too.
    EXPECT_EQ(overlay.events, std::vector<Uint32>{SDL_EVENT_QUIT});
}

// The statement runs in a child process. With no quit flag set, pumpEvents itself must exit with
// code 0; if it returned, the _Exit(7) behind it would make the check fail.
TEST_F(HostInputTest, QuitWithoutAHostEndsTheProcess) {
    EXPECT_EXIT(
        {
            input_test::pushQuit();
            input.pumpEvents();
            std::_Exit(7);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(HostInputTest, TheLeftStickIsTheDpadFrom22001On) {
    VirtualPad pad;
    // Right clears 0x0020 (0xFFDF), left 0x0080 (0xFF7F), up 0x0010 (0xFFEF) and down 0x0040
    // (0xFFBF). SDL's Y axis grows downwards, so a negative LEFTY is up. The row with -32768
    // covers the one value that has no positive counterpart in 16 bits.
    const struct {
        SDL_GamepadAxis axis;
        Sint16 value;
        std::uint16_t word;
    } cases[] = {
        {SDL_GAMEPAD_AXIS_LEFTX, 22000, 0xFFFF},  {SDL_GAMEPAD_AXIS_LEFTX, 22001, 0xFFDF},
        {SDL_GAMEPAD_AXIS_LEFTX, -22000, 0xFFFF}, {SDL_GAMEPAD_AXIS_LEFTX, -22001, 0xFF7F},
        {SDL_GAMEPAD_AXIS_LEFTY, -22001, 0xFFEF}, {SDL_GAMEPAD_AXIS_LEFTY, 22001, 0xFFBF},
        {SDL_GAMEPAD_AXIS_LEFTY, 32767, 0xFFBF},  {SDL_GAMEPAD_AXIS_LEFTY, -32768, 0xFFEF},
    };
    for (const auto& c : cases) {
        pad.axis(c.axis, c.value);
        EXPECT_EQ(poll().port1, c.word) << c.axis << " at " << c.value;
        // Recentres the stick, or an X row would still hold its direction when the Y rows begin.
        pad.axis(c.axis, 0);
    }
}

TEST_F(HostInputTest, ButtonsAndTriggersClearTheirMasks) {
    VirtualPad pad;
    poll();  // SDL takes a trigger's first value after the open as its rest position
    pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
    pad.button(SDL_GAMEPAD_BUTTON_START, true);
    pad.axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    // Circle, Start and R2 are cleared together: 0xFFFF - 0x2208 = 0xDDF7.
    EXPECT_EQ(poll().port1, 0xFFFF & ~0x2000 & ~0x0008 & ~0x0200);
}

TEST_F(HostInputTest, PortsFollowSlotOrderUpToTheLastPortTheTitleReads) {
    VirtualPad first, second, third;
    first.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    second.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    third.button(SDL_GAMEPAD_BUTTON_WEST, true);

    // The port split is worked out anew for each poll from the port count passed in, so the same
    // three controllers give 0x2FFF on port 1 here and are spread over two ports in the next poll.
    PadSample one = poll(1);  // a one-port title: all three combine on port 1
    EXPECT_EQ(one.port1, 0xFFFF & ~0x4000 & ~0x1000 & ~0x8000);
    EXPECT_EQ(one.port2, 0xFFFF);
    EXPECT_FALSE(one.port2Driven);

    PadSample two = poll(2);  // the second takes port 2, which the third then shares
    EXPECT_EQ(two.port1, 0xFFFF & ~0x4000);
    EXPECT_EQ(two.port2, 0xFFFF & ~0x1000 & ~0x8000);
    EXPECT_TRUE(two.port2Driven);

    // The injected pad of port 1 keeps it, although slot order would put it on port 2.
    input.injector().gamepadButton(SDL_GAMEPAD_BUTTON_DPAD_UP, PressAction::Down, 0, TickUnit::InputTurns, 0);
    // The injected pad is the fourth controller and shares port 1 with the first, giving 0xBFEF.
    // The second and third keep port 2 unchanged at 0x6FFF.
    PadSample injected = poll(2);
    EXPECT_EQ(injected.port1, 0xFFFF & ~0x4000 & ~0x0010);
    EXPECT_EQ(injected.port2, 0xFFFF & ~0x1000 & ~0x8000);
}

TEST_F(HostInputTest, TheStrongestRightStickOfAPortWins) {
    VirtualPad first, second;
    first.axis(SDL_GAMEPAD_AXIS_RIGHTX, 1000);
    first.axis(SDL_GAMEPAD_AXIS_RIGHTY, -32768);
    second.axis(SDL_GAMEPAD_AXIS_RIGHTX, -2000);
    second.axis(SDL_GAMEPAD_AXIS_RIGHTY, 32767);
    // Each axis is decided on its own by magnitude: X comes from the second controller (2000 beats
    // 1000), Y from the first (32768 beats 32767).
    PadSample sample = poll(1);
    EXPECT_EQ(sample.port1StickX, -2000);
    EXPECT_EQ(sample.port1StickY, -32768);  // -32768 counts as 32768
    EXPECT_EQ(sample.port2StickX, 0);
}

TEST_F(HostInputTest, AReplugGoesToTheLowestFreeSlot) {
    // Held by pointer so that it can be unplugged in the middle of the test.
    auto first = std::make_unique<VirtualPad>();
    VirtualPad second;
    std::string log = machine_test::captureLog("pad", [&] { poll(); });
    EXPECT_THAT(log, HasSubstr("controller " + std::to_string(first->id) + " opened in slot 0: tandrel test pad"));
    EXPECT_THAT(log, HasSubstr("controller " + std::to_string(second.id) + " opened in slot 1"));

    first.reset();
    // Lets the host input notice the removal and free slot 0 before the next controller arrives.
    // SDL gives a reconnected device a new id, so the log is searched for the new one.
    poll();
    auto again = std::make_unique<VirtualPad>();
    log = machine_test::captureLog("pad", [&] { poll(); });
    EXPECT_THAT(log, HasSubstr("controller " + std::to_string(again->id) + " opened in slot 0"));
}

TEST_F(HostInputTest, KeyboardOnlyStillOpensVirtualPads) {
    const knob_test::RuntimeKnob noPad("TANDREL_PAD_NOPAD", "1");
    // The fixture's input was built before this knob was set, so the test needs a HostInput of its
    // own.
    HostInput keyboardOnly;
    VirtualPad pad;
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    EXPECT_EQ(keyboardOnly.poll(true, 1).port1, 0xBFFF);
}

TEST_F(HostInputTest, ADirectionFromAControllerIsExplainedOnce) {
    VirtualPad pad;
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
    const std::string log = machine_test::captureLog("pad", [&] {
        poll();
        poll();
    });
    // D-pad left is bit 0x0080, hence the mask 0xff7f in the message.
    const std::string line = "a game controller is driving DIRECTIONS (host pad mask=0xff7f)";
    EXPECT_THAT(log, HasSubstr(line));
    // The first and last match are at the same position, so two polls with the direction held
    // logged the line once.
    EXPECT_EQ(log.find(line), log.rfind(line));
}

TEST_F(HostInputTest, PressesGoToTheInjectorButtonByButton) {
    // The mask is walked from the low bit up: 0x0006 is 0x0002 and 0x0004, the two stick clicks,
    // and the replies are joined by a semicolon. Taps made this way count pad frames.
    EXPECT_EQ(input.pressButtons(0x0006, PressAction::Tap, 3, 0),
              "gamepad leftstick tap for 3 pad frame(s); gamepad rightstick tap for 3 pad frame(s)");
    // 0x4100 is L2 (0x0100) and cross (0x4000). The last argument is the port counted from 0, and
    // only the second port is named in the reply.
    EXPECT_EQ(input.pressButtons(0x4100, PressAction::Down, 0, 1), "gamepad port 2 lefttrigger down; gamepad port 2 a down");
    EXPECT_EQ(input.pressButtons(0, PressAction::Down, 0, 0), "pad: no button named");
    // The lowest bit above the 16-bit pad word names no button, so it is answered like an empty
    // mask.
    EXPECT_EQ(input.pressButtons(0x10000, PressAction::Down, 0, 0), "pad: no button named");
}

}  // namespace
