/*
 * Runs input command lines through the dispatcher and compares their replies with the expected
 * text. Pad commands end in RecordedInput, which notes the presses instead of passing them to a
 * pad, while key, text, mouse, gamepad and touch lines reach the injector of a real HostInput. The
 * fixture joins the two by setting commands.input; the last case leaves it unset. Injected input
 * goes through SDL's event queue, which the process shares, so the fixture empties it at the end.
 */
#include "debug/commands/input_commands.hpp"

#include "debug/commands/input_command_host.hpp"
#include "host/input/host_input.hpp"
#include "machine/game_hardware.hpp"

#include <SDL3/SDL_events.h>
#include <gtest/gtest.h>

#include <format>
#include <memory>
#include <string>
#include <vector>

namespace psx::debug {
namespace {

// The pad service's presses are written down (mask, action, frames, port) and answered with the
// mask, so that a reply shows which press gave it; the host input is the real one.
class RecordedInput final : public InputCommandHost {
public:
    // The mask is padded to four digits but not cut, so bits above the low 16 remain visible in
    // the record. The action is written as its number: in the cases below 0 comes from press, 1
    // from release and 2 from tap.
    std::string pressPad(std::uint32_t mask, host::PressAction action, std::uint32_t frames, bool port2) override {
        presses.push_back(std::format("{:04X} {} {} {}", mask, static_cast<int>(action), frames, port2 ? "p2" : "p1"));
        return std::format("pressed {:X}", mask);
    }
    host::InputInjector& injector() override { return controllers.injector(); }
    // Stands for no window, which is why a finger put down below is answered with an error about
    // the window's size.
    std::uint32_t windowId() override { return 0; }

    host::HostInput controllers;
    std::vector<std::string> presses;
};

// input is declared before commands, which keeps a pointer to it, so it is destroyed after them.
class InputCommandsTest : public testing::Test {
protected:
    InputCommandsTest() { commands.input = &input; }
    // Events still queued here would otherwise be seen by the next case that reads the queue.
    ~InputCommandsTest() override { SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST); }

    // A usage line or a refusal also counts as handled, so dispatch must return true for malformed
    // arguments too; false is for a name nobody knows.
    std::vector<std::string> run(const std::string& line) {
        std::vector<std::string> lines;
        const ReplySink sink = [&](std::string_view text) { lines.emplace_back(text); };
        EXPECT_TRUE(commands.dispatch(hardware->core, CommandLine::tokenize(line), sink)) << line;
        return lines;
    }

    const std::unique_ptr<GameHardware> hardware = makeGameHardware();
    RecordedInput input;
    DebugCommands commands;
};

TEST_F(InputCommandsTest, PadCommandsReadTheirButtonsCountsAndPortMarker) {
    // hold takes the pad word with a 0 bit for a button that is down. FFFE inverts to FFFF0001,
    // whose low half has bit 0 set, so that mask is pressed first and then FFFE is released. For
    // FFFF and 1FFFF the low half of the inverse is 0, so the release is the only call. A tap
    // whose count is missing, 0 or not a number lasts 4 frames.
    const struct {
        const char* line;
        const char* reply;
        std::vector<std::string> presses;
    } cases[] = {
        {"press", "usage: press <button> [p2]", {}},
        {"press p2", "usage: press <button> [p2]", {}},
        {"press x", "pressed 4000", {"4000 0 0 p1"}},
        {"press triangle p2", "pressed 1000", {"1000 0 0 p2"}},
        {"press nosuch", "pressed 0", {"0000 0 0 p1"}},  // no name, no hex: the pad says so
        {"press 0x8", "pressed 8", {"0008 0 0 p1"}},
        {"press p2 p2", "pressed 0", {"0000 0 0 p2"}},  // only the last p2 is the marker
        {"press X", "pressed 0", {"0000 0 0 p1"}},      // names match exactly
        {"release", "usage: release <button> [p2]", {}},
        {"release o p2", "pressed 2000", {"2000 1 0 p2"}},
        {"tap", "usage: tap <button> [frames] [p2]", {}},
        {"tap p2", "usage: tap <button> [frames] [p2]", {}},
        {"tap x 0", "pressed 4000", {"4000 2 4 p1"}},
        {"tap x p2", "pressed 4000", {"4000 2 4 p2"}},
        {"tap x abc", "pressed 4000", {"4000 2 4 p1"}},
        {"tap sq 12 p2", "pressed 8000", {"8000 2 12 p2"}},
        {"tap l2 1", "pressed 100", {"0100 2 1 p1"}},
        {"hold", "usage: hold <active-low-hex> [p2]", {}},
        {"hold p2", "usage: hold <active-low-hex> [p2]", {}},
        {"hold start", "usage: hold <active-low-hex> [p2]", {}},
        {"hold FFFF", "pressed FFFF", {"FFFF 1 0 p1"}},
        {"hold 1FFFF", "pressed 1FFFF", {"1FFFF 1 0 p1"}},
        {"hold FFFE p2", "pressed FFFF0001; pressed FFFE", {"FFFF0001 0 0 p2", "FFFE 1 0 p2"}},
    };
    for (const auto& c : cases) {
        // One RecordedInput serves the whole table, so the record is emptied before each line.
        input.presses.clear();
        EXPECT_EQ(run(c.line), std::vector<std::string>{c.reply}) << c.line;
        EXPECT_EQ(input.presses, c.presses) << c.line;
    }
}

TEST_F(InputCommandsTest, HostInputCommandsReadTheirArgumentsAndAnswerWithTheInjector) {
    const std::string mouseUsage =
        "usage: mouse move <x> <y> | mouse <left|middle|right|x1|x2> [down|up|tap] [frames] | mouse wheel <dy> [dx]";
    const std::string gamepadUsage =
        "usage: gamepad <button> [down|up|tap] [frames] | gamepad axis <name> <value> | gamepad make "
        "<xbox|playstation|nintendo|generic>";
    const std::string touchUsage = "usage: touch <finger> <down|move|up|tap> <x> <y> [frames]";
    // The rows run in order on one injector and some build on earlier ones: "mouse move 5 6.5"
    // sets the position that the later mouse replies name. Keys may be given by name or by
    // scancode, as 4 for A; 512 is one past SDL's last. A frame count matters for tap alone:
    // "gamepad b up 3" drops it. The wheel takes dy first but its reply puts dx first, so "wheel
    // -1 2" answers "2,-1".
    const struct {
        const char* line;
        std::string reply;
        bool prefix = false;  // the reply starts with the text (it ends with an SDL error)
    } cases[] = {
        {"key", "usage: key <name|scancode> [down|up|tap] [frames]"},
        {"key A hold", "usage: key <name|scancode> [down|up|tap] [frames]"},
        {"key A", "key A tap for 6 input turn(s)"},
        {"key 4 down", "key A down"},
        {"key A up", "key A up"},
        {"key A tap -3", "key A tap for -3 input turn(s)"},
        {"key A tap x", "key A tap for 6 input turn(s)"},
        {"key \"Left Ctrl\" down", "key Left Ctrl down"},
        {"key 224 up", "key Left Ctrl up"},
        {"key 512", "key: \"512\" is not a key; names: A, B", true},
        {"text", "text: nothing to type"},
        {"text hello  \"big\" world ", "text \"hello  \"big\" world\""},
        {"mouse", mouseUsage},
        {"mouse left sideways", mouseUsage},
        {"mouse move 5", "usage: mouse move <x> <y>"},
        {"mouse move 5 y", "usage: mouse move <x> <y>"},
        {"mouse move 5 6.5", "mouse at 5,6.5"},
        {"mouse wheel", "usage: mouse wheel <dy> [dx]"},
        {"mouse wheel 3", "mouse wheel 0,3 at 5,6.5"},
        {"mouse wheel -1 2", "mouse wheel 2,-1 at 5,6.5"},
        {"mouse left", "mouse left tap for 6 input turn(s) at 5,6.5"},
        {"mouse x2 down 1", "mouse x2 down at 5,6.5"},
        {"mouse wing", "mouse: \"wing\" is not a button; buttons: left, middle, right, x1, x2"},
        {"gamepad", gamepadUsage},
        {"gamepad a hold", gamepadUsage},
        {"gamepad axis leftx", "usage: gamepad axis <name> <value>"},
        {"gamepad axis leftx far", "usage: gamepad axis <name> <value>"},
        {"gamepad axis leftx 40000", "gamepad axis: 40000 is outside -32768..32767"},
        {"gamepad axis lefty -32768", "gamepad axis lefty = -32768"},
        {"gamepad make", "gamepad make: \"\" is not one of xbox, playstation, nintendo, generic"},
        {"gamepad make xbox", "gamepad make xbox (045e:02ea)"},
        {"gamepad b down", "gamepad b down"},
        {"gamepad b up 3", "gamepad b up"},
        {"gamepad dpleft tap 2", "gamepad dpleft tap for 2 input turn(s)"},
        {"gamepad cross", "gamepad: \"cross\" is not a button; buttons: a, b, x, y,", true},
        {"touch", touchUsage},
        {"touch 0 up", touchUsage},
        {"touch 0 down 1", touchUsage},
        {"touch 0 press 1 2", touchUsage},
        {"touch one down 1 2", touchUsage},
        {"touch 0 move 1", touchUsage},
        {"touch 12 tap 1 2", "touch: finger 12 is outside 0..9"},
        {"touch 0 move 1 2", "touch: finger 0 is not down; `down` or `tap` it first"},
        {"touch 0 down 1 2 3", "touch: the window has no size: ", true},  // no window: id 0
        {"padrec", "padrec: not available in this build"},
        {"padrec save x.pad 10", "padrec: not available in this build"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = run(c.line);
        ASSERT_EQ(lines.size(), 1u) << c.line;
        // For these rows just the start is compared, because the rest is a long list of names or a
        // text from SDL.
        if (c.prefix) {
            EXPECT_EQ(lines[0].substr(0, c.reply.size()), c.reply) << c.line;
        } else {
            EXPECT_EQ(lines[0], c.reply) << c.line;
        }
    }
    // None of these lines may reach the pad service: host input takes the injector's path instead.
    EXPECT_TRUE(input.presses.empty());
}

TEST(InputCommands, WithoutAnInputSideEveryCommandSaysItIsNotInThisBuild) {
    const std::unique_ptr<GameHardware> hardware = makeGameHardware();
    DebugCommands commands;
    // "hold x" and "mouse x" would otherwise get a usage line or a complaint about the button, so
    // the same answer for all ten names shows that the input side is checked before the arguments.
    for (const char* name : {"press", "release", "hold", "tap", "padrec", "key", "text", "mouse", "gamepad", "touch"}) {
        std::vector<std::string> lines;
        const std::string line = std::string(name) + " x";
        commands.dispatch(hardware->core, CommandLine::tokenize(line), [&](std::string_view text) {
            lines.emplace_back(text);
        });
        EXPECT_EQ(lines, std::vector<std::string>{std::string(name) + ": not available in this build"});
    }
}

}  // namespace
}  // namespace psx::debug
