// The debug server's synthetic input as the program receives it: the events the host input's
// pump delivers to its listener, the pad words its polls read from the virtual gamepads, and the
// releases each clock lets go.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "host/input/host_input.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/input_test_support.hpp"

namespace {

using psx::host::HostInput;
using psx::host::InputInjector;
using psx::host::PressAction;
using psx::host::TickUnit;
using testing::HasSubstr;
using testing::StartsWith;

// Every event the pump delivers, with the text of a text event copied while it is valid.
class EventLog final : public psx::host::InputListener {
public:
    // A copied SDL_Event still points at the sender's characters, so the text itself is copied
    // here, during delivery, while it can be read.
    void handleEvent(const SDL_Event& event) override {
        events.push_back(event);
        if (event.type == SDL_EVENT_TEXT_INPUT) texts.emplace_back(event.text.text);
    }
    // Both answers stay false so that this listener claims neither the pad nor the keyboard, and
    // injected input goes through to the pad word.
    bool wantsInput() const override { return false; }
    bool isTextEntryFocused() const override { return false; }

    // Returns copies in delivery order, so a result stays usable after the log is cleared for the
    // next pump.
    std::vector<SDL_Event> of(Uint32 type) const {
        std::vector<SDL_Event> found;
        for (const SDL_Event& event : events)
            if (event.type == type) found.push_back(event);
        return found;
    }

    std::vector<SDL_Event> events;
    std::vector<std::string> texts;
};

// Couples a HostInput with its injector and a listener that logs. Tests inject through injector(),
// then read the outcome as pad words with turn() or as delivered events with pumped().
class InputInjectorTest : public testing::Test {
protected:
    InputInjectorTest() {
        input_test::drainEvents();
        input.addListener(&log);
    }
    ~InputInjectorTest() override {
        input.removeListener(&log);
        // SDL keeps the modifier state for the whole process, so a Shift left held by one test
        // would colour the key events of the next.
        SDL_SetModState(SDL_KMOD_NONE);
    }

    InputInjector& injector() { return input.injector(); }
    // One input turn as the pad service runs it: the poll, then the injector's tick.
    std::uint16_t turn(std::uint32_t ports = 1) {
        // The order decides how long a tap is seen. The word is read before the tick counts down,
        // so a tap of 2 shows in two turns and its release is picked up by the third poll.
        const std::uint16_t word = input.poll(false, ports).port1;
        injector().tickInputTurn();
        return word;
    }
    // Clears the log before pumping, so the result holds this pump's events only. Events of other
    // types from the same pump are lost to the next call; a test that needs two types pumps by
    // hand. The collected texts are not cleared.
    std::vector<SDL_Event> pumped(Uint32 type) {
        log.events.clear();
        input.pumpEvents();
        return log.of(type);
    }

    // Declared before input, so the knob is set when the host input is constructed.
    const knob_test::RuntimeKnob hidden_{"TANDREL_SHOW_WINDOW", "0"};
    HostInput input;
    EventLog log;
};

// A hidden window of the dummy video driver, whose size the touch positions are measured by.
class TouchWindow {
public:
    TouchWindow() {
        // SDL picks its video driver during initialisation, so the hint has to come first.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
        // EXPECT rather than ASSERT, because ASSERT returns from the function and gtest does not
        // allow that in a constructor.
        EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        window_ = SDL_CreateWindow("injector test", 320, 240, SDL_WINDOW_HIDDEN);
        EXPECT_NE(window_, nullptr) << SDL_GetError();
    }
    // Undoes the constructor in reverse: the window goes before the subsystem that owns it, and
    // the hint is reset so that later tests get the default driver choice.
    ~TouchWindow() {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    }
    // A copy would destroy the same window twice.
    TouchWindow(const TouchWindow&) = delete;
    TouchWindow& operator=(const TouchWindow&) = delete;
    std::uint32_t id() const { return SDL_GetWindowID(window_); }

private:
    SDL_Window* window_ = nullptr;
};

TEST_F(InputInjectorTest, KeysAreNamedByScancodeNumberOrNameAndTheRestIsRefused) {
    // Numbers are tried against SDL's scancode range, where 0 means unknown and 512 is the count,
    // so 1 to 511 are accepted. The twenty nines do not fit in 64 bits and must be refused, not
    // wrapped to some valid key. 511 has no name, which leaves two spaces in its reply.
    const struct {
        const char* text;
        const char* reply;  // the start of it
        int scancode;       // of the event pushed; 0 for none
    } cases[] = {
        {"4", "key A down", SDL_SCANCODE_A},
        {"A", "key A down", SDL_SCANCODE_A},
        {"Return", "key Return down", SDL_SCANCODE_RETURN},
        {"511", "key  down", 511},  // a scancode without a name is still a key
        {"0", "key: \"0\" is not a key; names: A, B, C, D", 0},
        {"512", "key: \"512\" is not a key; names: A, B, C, D", 0},
        {"99999999999999999999", "key: \"99999999999999999999\" is not a key; names: A, B", 0},
        {"nosuchkey", "key: \"nosuchkey\" is not a key; names: A, B", 0},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(injector().key(7, c.text, PressAction::Down, 0), StartsWith(c.reply)) << c.text;
        const std::vector<SDL_Event> downs = pumped(SDL_EVENT_KEY_DOWN);
        // A refused key must leave no event behind, not merely return an error text.
        if (c.scancode == 0) {
            EXPECT_TRUE(downs.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(downs.size(), 1u) << c.text;
        EXPECT_EQ(downs[0].key.scancode, c.scancode) << c.text;
        EXPECT_EQ(downs[0].key.windowID, 7u);
        EXPECT_TRUE(downs[0].key.down);
        EXPECT_FALSE(downs[0].key.repeat);
        // Releases the key before the next row, since the first two rows name the same one, by
        // number and by name.
        injector().key(7, c.text, PressAction::Up, 0);
        EXPECT_EQ(pumped(SDL_EVENT_KEY_UP).size(), 1u) << c.text;
    }
    // The refusal lists all the accepted names, so a name from far down the list is looked for as
    // well.
    const std::string refusal = injector().key(7, "0", PressAction::Tap, 6);
    EXPECT_THAT(refusal, HasSubstr(", Right Shift, "));
    EXPECT_THAT(refusal, testing::Not(HasSubstr(", , ")));  // nameless scancodes are left out
}

TEST_F(InputInjectorTest, AShiftTapSetsTheModifierAtOnceAndClearsItWithTheRelease) {
    // 225 is SDL's scancode for left Shift. The modifier is checked before any pump: it is set by
    // the call itself, not by the delivery of the event.
    EXPECT_EQ(injector().key(3, "225", PressAction::Tap, 6), "key Left Shift tap for 6 input turn(s)");
    EXPECT_NE(SDL_GetModState() & SDL_KMOD_LSHIFT, 0);
    std::vector<SDL_Event> downs = pumped(SDL_EVENT_KEY_DOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_NE(downs[0].key.mod & SDL_KMOD_LSHIFT, 0);

    // Held for six input turns, as while the debug server's pause loop turns.
    for (int i = 0; i < 5; ++i) injector().tickInputTurn();
    // Five of the six turns are used up; a pad frame in between must not count as the sixth.
    injector().tickPadFrame();
    EXPECT_TRUE(pumped(SDL_EVENT_KEY_UP).empty());
    EXPECT_NE(SDL_GetModState() & SDL_KMOD_LSHIFT, 0);
    // The sixth turn releases the key. The modifier is cleared in the tick, ahead of the pump, and
    // the release event itself already carries the state without Shift.
    injector().tickInputTurn();
    EXPECT_EQ(SDL_GetModState() & SDL_KMOD_LSHIFT, 0);
    const std::vector<SDL_Event> ups = pumped(SDL_EVENT_KEY_UP);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].key.scancode, SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(ups[0].key.mod & SDL_KMOD_LSHIFT, 0);
}

TEST_F(InputInjectorTest, InjectedKeysDriveThePadLikeTheKeyboard) {
    // Lower case is accepted for a key name. The key arrives through the same event path as a real
    // one, so cross (0x4000) is cleared for the two turns of the tap and set again in the third.
    injector().key(0, "k", PressAction::Tap, 2);  // cross
    EXPECT_EQ(turn(), 0xBFFF);
    EXPECT_EQ(turn(), 0xBFFF);
    EXPECT_EQ(turn(), 0xFFFF);
}

TEST_F(InputInjectorTest, TextsStayValidUntilTheDrainAndAnEmptyOneIsRefused) {
    EXPECT_EQ(injector().text(5, ""), "text: nothing to type");
    EXPECT_TRUE(pumped(SDL_EVENT_TEXT_INPUT).empty());

    // Several texts before one drain: each event still points at its own characters.
    std::vector<std::string> typed{"a", "bc", "déjà vu", "with \"quotes\"", "x", "y", "z", "w", "v"};
    for (const std::string& text : typed) EXPECT_EQ(injector().text(5, text), "text \"" + text + "\"");
    // pumped() empties the events but not the texts, so these are cleared by hand.
    log.texts.clear();
    const std::vector<SDL_Event> events = pumped(SDL_EVENT_TEXT_INPUT);
    ASSERT_EQ(events.size(), typed.size());
    EXPECT_EQ(events[0].text.windowID, 5u);
    // Compares the strings copied during delivery, as the pointers in the returned events may no
    // longer be valid after the pump.
    EXPECT_EQ(log.texts, typed);
}

TEST_F(InputInjectorTest, MouseButtonsMotionAndWheel) {
    EXPECT_EQ(injector().mouseButton(2, "middle", PressAction::Tap, 0), "mouse middle tap for 0 input turn(s) at 0,0");
    std::vector<SDL_Event> downs = pumped(SDL_EVENT_MOUSE_BUTTON_DOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].button.button, SDL_BUTTON_MIDDLE);
    EXPECT_EQ(downs[0].button.clicks, 1);
    // Mouse taps run on input turns, so a pad frame leaves the button down.
    injector().tickPadFrame();
    EXPECT_TRUE(pumped(SDL_EVENT_MOUSE_BUTTON_UP).empty());
    injector().tickInputTurn();  // a count of 0 still releases on the first turn
    EXPECT_EQ(pumped(SDL_EVENT_MOUSE_BUTTON_UP).size(), 1u);

    // The injector remembers the position: later button and wheel calls report it without being
    // given one, and each motion is measured from the last.
    EXPECT_EQ(injector().mouseMove(2, 40, 20), "mouse at 40,20");
    EXPECT_EQ(injector().mouseButton(2, "right", PressAction::Down, 6), "mouse right down at 40,20");
    EXPECT_EQ(injector().mouseMove(2, 100, 50), "mouse at 100,50");
    const std::vector<SDL_Event> moves = pumped(SDL_EVENT_MOUSE_MOTION);
    ASSERT_EQ(moves.size(), 2u);
    // The second move goes from 40,20 to 100,50, so its relative motion is 60,30.
    EXPECT_EQ(moves[1].motion.xrel, 60.0f);
    EXPECT_EQ(moves[1].motion.yrel, 30.0f);
    EXPECT_EQ(moves[1].motion.state, SDL_BUTTON_RMASK);  // the right button is held
    EXPECT_EQ(injector().mouseButton(2, "right", PressAction::Up, 6), "mouse right up at 100,50");

    // The vertical amount is passed first, but the reply gives x before y: 2.5 and 0 become 0,2.5.
    EXPECT_EQ(injector().mouseWheel(2, 2.5f, 0), "mouse wheel 0,2.5 at 100,50");
    const std::vector<SDL_Event> wheels = pumped(SDL_EVENT_MOUSE_WHEEL);
    ASSERT_EQ(wheels.size(), 1u);
    EXPECT_EQ(wheels[0].wheel.y, 2.5f);
    EXPECT_EQ(wheels[0].wheel.x, 0.0f);
    EXPECT_EQ(wheels[0].wheel.mouse_x, 100.0f);

    // Button names are matched by exact case, unlike the key names above.
    EXPECT_EQ(injector().mouseButton(2, "Left", PressAction::Down, 6),
              "mouse: \"Left\" is not a button; buttons: left, middle, right, x1, x2");
    EXPECT_TRUE(pumped(SDL_EVENT_MOUSE_BUTTON_DOWN).empty());
}

TEST_F(InputInjectorTest, TouchFingersAreCheckedThenNormalisedToTheWindow) {
    const TouchWindow window;
    const std::uint32_t id = window.id();
    const struct {
        std::int32_t finger;
        PressAction action;
        const char* reply;
    } refusals[] = {
        {10, PressAction::Down, "touch: finger 10 is outside 0..9"},
        {-1, PressAction::Tap, "touch: finger -1 is outside 0..9"},
        {3, PressAction::Up, "touch: finger 3 is already up"},
    };
    // These are refused for the finger alone, even though the window and the position are valid.
    for (const auto& c : refusals) EXPECT_EQ(injector().touch(id, c.finger, c.action, 1, 1, 6), c.reply);
    EXPECT_EQ(injector().touchMove(id, 3, 1, 1), "touch: finger 3 is not down; `down` or `tap` it first");
    // Finger 3 is valid and up, so the window is what fails. The refusal must not mark the finger
    // as down, or the same call with a real window below would be rejected.
    EXPECT_THAT(injector().touch(0, 3, PressAction::Down, 1, 1, 6), StartsWith("touch: the window has no size: "));
    EXPECT_TRUE(pumped(SDL_EVENT_FINGER_DOWN).empty());

    // In the 320 by 240 window, 160,60 becomes 0.5,0.25. The move to 320,120 becomes 1.0,0.5,
    // which is a step of 0.5,0.25.
    EXPECT_EQ(injector().touch(id, 3, PressAction::Down, 160, 60, 6), "touch 3 down at 160,60");
    EXPECT_EQ(injector().touch(id, 3, PressAction::Tap, 1, 1, 6), "touch: finger 3 is already down; `move` it");
    EXPECT_EQ(injector().touchMove(id, 3, 320, 120), "touch 3 moved to 320,120");
    // Pumped by hand because two event types are wanted from the same pump, and a second pumped()
    // call would clear the first one's log.
    log.events.clear();
    input.pumpEvents();
    const std::vector<SDL_Event> downs = log.of(SDL_EVENT_FINGER_DOWN);
    const std::vector<SDL_Event> moves = log.of(SDL_EVENT_FINGER_MOTION);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(downs[0].tfinger.x, 0.5f);
    EXPECT_EQ(downs[0].tfinger.y, 0.25f);
    EXPECT_EQ(downs[0].tfinger.pressure, 1.0f);
    // Ids sent to SDL are one above the finger number, since SDL3 treats an id of 0 as invalid;
    // finger 3 is sent as 4 and finger 9 as 10.
    EXPECT_EQ(downs[0].tfinger.fingerID, 4u);
    EXPECT_EQ(downs[0].tfinger.touchID, 1u);
    EXPECT_EQ(downs[0].tfinger.windowID, id);
    EXPECT_EQ(moves[0].tfinger.x, 1.0f);
    EXPECT_EQ(moves[0].tfinger.dx, 0.5f);
    EXPECT_EQ(moves[0].tfinger.dy, 0.25f);

    EXPECT_EQ(injector().touch(id, 3, PressAction::Up, 0, 0, 6), "touch 3 up at 0,0");
    EXPECT_EQ(injector().touch(id, 9, PressAction::Tap, 32, 24, 2), "touch 9 tap for 2 input turn(s) at 32,24");
    injector().tickInputTurn();
    injector().tickInputTurn();
    const std::vector<SDL_Event> ups = pumped(SDL_EVENT_FINGER_UP);
    // The first release is finger 3's explicit one, the second the tap of finger 9 running out.
    // The latter reports the tap's own position: 32 / 320 = 0.1.
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(ups[1].tfinger.fingerID, 10u);
    EXPECT_EQ(ups[1].tfinger.x, 0.1f);  // where the tap went down
    EXPECT_EQ(ups[1].tfinger.pressure, 0.0f);
    EXPECT_EQ(injector().touch(id, 9, PressAction::Down, 1, 1, 6), "touch 9 down at 1,1");  // up again
}

TEST_F(InputInjectorTest, AGamepadTapMakesTheFirstPadAndLastsSixInputTurns) {
    // Pads are made on demand: none exists until the first accepted command, and then only the one
    // for the port addressed.
    EXPECT_EQ(injector().pad(0).joystick, nullptr);
    EXPECT_EQ(injector().gamepadByName("a", PressAction::Tap, 6), "gamepad a tap for 6 input turn(s)");
    EXPECT_NE(injector().pad(0).joystick, nullptr);
    EXPECT_EQ(injector().pad(1).joystick, nullptr);
    // Pressed before the host input opened the pad: sent to SDL when it is opened.
    EXPECT_FALSE(injector().pad(0).attached);
    std::vector<std::uint16_t> words;
    // The first poll opens the pad, and the press made earlier is already in its word, so no turn
    // is lost: six turns with cross held, then one released.
    for (int i = 0; i < 7; ++i) words.push_back(turn());
    EXPECT_TRUE(injector().pad(0).attached);
    EXPECT_EQ(words, (std::vector<std::uint16_t>{0xBFFF, 0xBFFF, 0xBFFF, 0xBFFF, 0xBFFF, 0xBFFF, 0xFFFF}));
    EXPECT_EQ(injector().portOf(injector().pad(0).id), 0);
    // An id that belongs to no injected pad has no port; this is how real controllers are told
    // apart from injected ones.
    EXPECT_EQ(injector().portOf(injector().pad(0).id + 1000), std::nullopt);

    // Buttons go by SDL's names, so the console's own name for the south button is refused and the
    // reply lists what is accepted.
    EXPECT_THAT(injector().gamepadByName("cross", PressAction::Down, 6),
                StartsWith("gamepad: \"cross\" is not a button; buttons: a, b, x, y, back, guide, start, leftstick"));
    EXPECT_THAT(injector().gamepadByName("cross", PressAction::Down, 6),
                HasSubstr(", misc6; or `gamepad axis <name> <value>`"));
}

TEST_F(InputInjectorTest, AxesTakeTheirWholeRangeAndKeepTheirValue) {
    const struct {
        const char* axis;
        std::int32_t value;
        const char* reply;
    } cases[] = {
        {"leftx", 40000, "gamepad axis: 40000 is outside -32768..32767"},
        {"leftx", -32769, "gamepad axis: -32769 is outside -32768..32767"},
        {"stick", 0,
         "gamepad axis: \"stick\" is not an axis; axes: leftx, lefty, rightx, righty, lefttrigger, righttrigger"},
    };
    for (const auto& c : cases) EXPECT_EQ(injector().gamepadAxis(c.axis, c.value), c.reply);
    EXPECT_EQ(injector().pad(0).joystick, nullptr);  // a refusal makes no pad

    EXPECT_EQ(injector().gamepadAxis("lefty", -32768), "gamepad axis lefty = -32768");
    // -32768 is also beyond the stick's D-pad limit and clears up, bit 0x0010.
    EXPECT_EQ(turn(), 0xFFEF);  // the left stick up is the D-pad's up
    EXPECT_EQ(turn(), 0xFFEF);  // no release: the axis keeps its value
    EXPECT_EQ(injector().gamepadAxis("lefty", 0), "gamepad axis lefty = 0");
    EXPECT_EQ(turn(), 0xFFFF);
}

TEST_F(InputInjectorTest, AMakeGivesThePadsItsIdsAndRemakesThemWithNothingHeld) {
    // Without a pad the choice is only remembered, and the pad made two lines below takes its ids.
    EXPECT_EQ(injector().gamepadMake("playstation"), "gamepad make playstation (054c:09cc)");
    EXPECT_EQ(injector().pad(0).joystick, nullptr);  // no pad yet: none is made
    injector().gamepadByName("a", PressAction::Down, 6);
    EXPECT_EQ(SDL_GetJoystickVendorForID(injector().pad(0).id), 0x054C);
    EXPECT_EQ(SDL_GetJoystickProductForID(injector().pad(0).id), 0x09CC);
    EXPECT_EQ(SDL_GetGamepadTypeForID(injector().pad(0).id), SDL_GAMEPAD_TYPE_PS4);
    EXPECT_EQ(turn(), 0xBFFF);

    // Changing the make replaces an existing pad by a new device with a new id. Its button was
    // down without a timed release, so the checks below show that the press is not carried over.
    const SDL_JoystickID before = injector().pad(0).id;
    EXPECT_EQ(injector().gamepadMake("nintendo"), "gamepad make nintendo (057e:2009)");
    EXPECT_NE(injector().pad(0).id, before);
    EXPECT_EQ(SDL_GetJoystickVendorForID(injector().pad(0).id), 0x057E);
    EXPECT_EQ(injector().pad(0).buttons[SDL_GAMEPAD_BUTTON_SOUTH], 0);
    EXPECT_EQ(turn(), 0xFFFF);
    // A second turn makes sure that the old press does not come back once the new pad is open.
    EXPECT_EQ(turn(), 0xFFFF);
    EXPECT_EQ(injector().pad(1).joystick, nullptr);  // port 2 had no pad: still none

    EXPECT_EQ(injector().gamepadMake("sega"), "gamepad make: \"sega\" is not one of xbox, playstation, nintendo, generic");
    // A refused make leaves the current pad as it is.
    EXPECT_EQ(SDL_GetJoystickVendorForID(injector().pad(0).id), 0x057E);
    EXPECT_EQ(injector().gamepadMake("generic"), "gamepad make generic (0000:0000)");
}

TEST_F(InputInjectorTest, APsxTapOnPort2MakesTheSecondPadAndCountsPadFrames) {
    // Port 1 gets no pad from this, and the second pad must still report on port 2 although it is
    // the only controller.
    EXPECT_EQ(input.pressButtons(0x4000, PressAction::Tap, 4, 1), "gamepad port 2 a tap for 4 pad frame(s)");
    EXPECT_EQ(injector().pad(0).joystick, nullptr);
    ASSERT_NE(injector().pad(1).joystick, nullptr);
    EXPECT_STREQ(SDL_GetJoystickNameForID(injector().pad(1).id), "tandrel injected gamepad 2");
    EXPECT_EQ(injector().portOf(injector().pad(1).id), 1);
    EXPECT_EQ(input.pressButtons(0x0200, PressAction::Tap, 1, 1), "gamepad port 2 righttrigger tap for 1 pad frame(s)");

    input.poll(false, 2);  // SDL takes a trigger's first value after the open as its rest position
    // Both taps are down in frame 0: 0xFFFF - 0x4200 = 0xBDFF. The trigger's single frame then
    // ends, while cross stays (0xBFFF) through frame 3. Input turns are ticked alongside to show
    // that they do not shorten either tap.
    for (int frame = 0; frame < 4; ++frame) {
        const psx::host::PadSample sample = input.poll(false, 2);
        EXPECT_EQ(sample.port1, 0xFFFF);
        EXPECT_EQ(sample.port2, frame == 0 ? 0xBDFF : 0xBFFF) << "pad frame " << frame;
        injector().tickInputTurn();
        injector().tickPadFrame();
    }
    EXPECT_EQ(input.poll(false, 2).port2, 0xFFFF);
}

TEST_F(InputInjectorTest, TapsOfTheTwoClocksAreReleasedEachByItsOwn) {
    injector().gamepadButton(SDL_GAMEPAD_BUTTON_DPAD_UP, PressAction::Tap, 1, TickUnit::PadFrames, 0);
    // The key and the injected pad clear different bits of the same word: 0xFFFF - 0x4000 - 0x0010
    // = 0xBFEF. Both counts are 1, so only the clock they run on can separate their releases.
    injector().key(0, "k", PressAction::Tap, 1);
    EXPECT_EQ(turn(), 0xBFEF);  // the key's one input turn ends here
    EXPECT_EQ(turn(), 0xFFEF);  // up waits for its pad frame
    injector().tickPadFrame();
    EXPECT_EQ(turn(), 0xFFFF);
}

}  // namespace
