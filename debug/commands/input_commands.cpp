/*
 * Carries out the debug commands for the PSX pad and for the host's keyboard, mouse, gamepad and
 * touch. A handler reaches the input side through withInput, reads its arguments from the
 * tokenized line, and replies with a usage line when they do not fit, else with the text the call
 * gives back. Pad commands make a button mask for pressPad, where a last "p2" picks the second
 * port. The others go to the injector, and keys, mouse buttons and gamepad buttons share
 * inputAction for the action and count that end the line.
 */
#include "debug/commands/input_commands.hpp"

#include <optional>
#include <string>

#include "debug/commands/input_command_host.hpp"
#include "host/input/pad_buttons.hpp"

namespace psx::debug {

using host::PressAction;

namespace {

// The match is exact, so "Down" or an empty word gives nothing. "move" is not among the words,
// which is why injectTouch tests for it itself.
std::optional<PressAction> actionNamed(std::string_view word) {
    if (word == "down") return PressAction::Down;
    if (word == "up") return PressAction::Up;
    if (word == "tap") return PressAction::Tap;
    return std::nullopt;
}

}  // namespace

InputAction inputAction(const DebugCommands::Call& call) {
    InputAction result;
    if (call.line.size() > 2) {
        // Once token 2 exists it must be an action, so a count cannot stand alone: "key a 10"
        // comes back invalid, while "key a tap 10" taps with a count of 10.
        const std::optional<PressAction> named = actionNamed(call.line.token(2));
        if (!named) return result;
        result.action = static_cast<std::uint8_t>(*named);
    }
    result.valid = true;
    result.frames = call.line.signedArg(3).value_or(6);
    return result;
}

std::uint32_t buttonMaskOf(const CommandLine& line, std::size_t i) {
    // The name is tried first, so a token that reads both as a button and as hex digits counts as
    // the button. Zero from the lookup means no such name.
    if (const std::uint16_t named = host::button_from_name(line.token(i))) return named;
    return line.hexArg(i).value_or(0);
}

namespace commands {

namespace {

// The port-2 marker: a last token "p2" on a line of two tokens or more, which is no argument.
struct PadLine {
    bool port2 = false;
    std::size_t arguments = 0;  // tokens after the name, the marker not counted
};

// "tap x 10 p2" has four tokens and gives port 2 with two arguments; "press p2" gives port 2 with
// none, which the callers answer with their usage line. The line must hold its command name, since
// size() - 1 would wrap on an empty one.
PadLine padLine(const CommandLine& line) {
    const bool port2 = line.size() >= 2 && line.token(line.size() - 1) == "p2";
    return {.port2 = port2, .arguments = line.size() - 1 - (port2 ? 1 : 0)};
}

// Runs the handler's body with the Game's input side, or says the family is not in this build.
template <typename Body>
void withInput(const DebugCommands::Call& call, Body body) {
    // The null test stands here once, so the bodies can take the input host by reference.
    if (call.owner.input == nullptr) {
        replyUnavailable(call);
        return;
    }
    body(*call.owner.input);
}

// Undoes the cast in inputAction. The field's default of 2 also passes through here, so it has to
// stay equal to PressAction::Tap.
PressAction actionOf(const InputAction& parsed) { return static_cast<PressAction>(parsed.action); }

void pressOrRelease(const DebugCommands::Call& call, PressAction action, std::string_view usage) {
    withInput(call, [&](InputCommandHost& input) {
        const PadLine pad = padLine(call.line);
        if (pad.arguments == 0) {
            call.reply(usage);
            return;
        }
        // The count is 0 because neither command takes one; only tapButton passes a length.
        call.reply(input.pressPad(buttonMaskOf(call.line, 1), action, 0, pad.port2));
    });
}

}  // namespace

void pressButton(const DebugCommands::Call& call) {
    pressOrRelease(call, PressAction::Down, "usage: press <button> [p2]");
}

void releaseButton(const DebugCommands::Call& call) {
    pressOrRelease(call, PressAction::Up, "usage: release <button> [p2]");
}

void tapButton(const DebugCommands::Call& call) {
    withInput(call, [&](InputCommandHost& input) {
        const PadLine pad = padLine(call.line);
        if (pad.arguments == 0) {
            call.reply("usage: tap <button> [frames] [p2]");
            return;
        }
        // Token 2 is read as a count only when two arguments remain without the marker, so in "tap
        // x p2" the marker is not parsed as a number. A missing, unreadable or zero count becomes
        // 4 below.
        const std::uint32_t given = pad.arguments >= 2 ? call.line.intArg(2).value_or(0) : 0;
        call.reply(input.pressPad(buttonMaskOf(call.line, 1), PressAction::Tap, given == 0 ? 4 : given, pad.port2));
    });
}

// Sets the whole pad from one active-low mask: a 0 bit is a held button, a 1 bit a released one.
// pressPad wants active-high bits, so the inverted mask is pressed and the mask as given is
// released. "hold FFFE" presses bit 0 and releases bits 1 to 15.
void holdMask(const DebugCommands::Call& call) {
    withInput(call, [&](InputCommandHost& input) {
        const std::optional<std::uint32_t> mask = call.line.hexArg(1);
        if (!mask) {
            call.reply("usage: hold <active-low-hex> [p2]");
            return;
        }
        const bool port2 = padLine(call.line).port2;
        std::string reply;
        // With the low 16 bits all set no button is held, so "hold FFFF" sends only the release
        // and the reply has one part instead of two joined by "; ".
        if ((*mask & 0xFFFF) != 0xFFFF) reply = input.pressPad(~*mask, PressAction::Down, 0, port2) + "; ";
        reply += input.pressPad(*mask, PressAction::Up, 0, port2);
        call.reply(reply);
    });
}

// This build keeps no pad recording of its own (live input only), so there is nothing to report
// or cut.
void padRecording(const DebugCommands::Call& call) { replyUnavailable(call); }

void injectKey(const DebugCommands::Call& call) {
    withInput(call, [&](InputCommandHost& input) {
        const InputAction parsed = inputAction(call);
        // "key a" alone is enough: inputAction then yields a tap with a count of 6.
        if (call.line.token(1).empty() || !parsed.valid) {
            call.reply("usage: key <name|scancode> [down|up|tap] [frames]");
            return;
        }
        call.reply(input.injector().key(input.windowId(), call.line.token(1), actionOf(parsed), parsed.frames));
    });
}

void injectText(const DebugCommands::Call& call) {
    withInput(call, [&](InputCommandHost& input) {
        // There is no usage line here; an empty text goes on to the injector, and its answer is
        // the reply.
        call.reply(input.injector().text(input.windowId(), call.line.rest(1)));
    });
}

void injectMouse(const DebugCommands::Call& call) {
    withInput(call, [&](InputCommandHost& input) {
        host::InputInjector& injector = input.injector();
        const std::string_view what = call.line.token(1);
        // "wheel" and "move" are taken before inputAction runs, because their token 2 is a number
        // and would be turned down as an action word.
        if (what == "wheel") {
            const std::optional<float> dy = call.line.floatArg(2);
            if (!dy) {
                call.reply("usage: mouse wheel <dy> [dx]");
                return;
            }
            // The vertical amount comes first on the line and the horizontal one may be left out,
            // unlike "move", which needs both numbers with x first.
            call.reply(injector.mouseWheel(input.windowId(), *dy, call.line.floatArg(3).value_or(0.0f)));
            return;
        }
        if (what == "move") {
            const std::optional<float> x = call.line.floatArg(2);
            const std::optional<float> y = call.line.floatArg(3);
            if (!x || !y) {
                call.reply("usage: mouse move <x> <y>");
                return;
            }
            call.reply(injector.mouseMove(input.windowId(), *x, *y));
            return;
        }
        const InputAction parsed = inputAction(call);
        if (what.empty() || !parsed.valid) {
            call.reply(
                "usage: mouse move <x> <y> | mouse <left|middle|right|x1|x2> [down|up|tap] [frames] | mouse wheel "
                "<dy> [dx]");
            return;
        }
        call.reply(injector.mouseButton(input.windowId(), what, actionOf(parsed), parsed.frames));
    });
}

void injectGamepad(const DebugCommands::Call& call) {
    withInput(call, [&](InputCommandHost& input) {
        host::InputInjector& injector = input.injector();
        const std::string_view what = call.line.token(1);
        if (what == "make") {
            call.reply(injector.gamepadMake(call.line.token(2)));
            return;
        }
        if (what == "axis") {
            // Checking token 3 also covers a missing axis name: "gamepad axis 100" has no token 3
            // and gets the usage line.
            const std::optional<std::int32_t> value = call.line.signedArg(3);
            if (!value) {
                call.reply("usage: gamepad axis <name> <value>");
                return;
            }
            call.reply(injector.gamepadAxis(call.line.token(2), *value));
            return;
        }
        const InputAction parsed = inputAction(call);
        if (what.empty() || !parsed.valid) {
            call.reply(
                "usage: gamepad <button> [down|up|tap] [frames] | gamepad axis <name> <value> | gamepad make "
                "<xbox|playstation|nintendo|generic>");
            return;
        }
        // Gamepad calls carry no window id, unlike those for keys, text, mouse and touch.
        call.reply(injector.gamepadByName(what, actionOf(parsed), parsed.frames));
    });
}

void injectTouch(const DebugCommands::Call& call) {
    withInput(call, [&](InputCommandHost& input) {
        const std::optional<std::int32_t> finger = call.line.signedArg(1);
        const std::string_view word = call.line.token(2);
        const std::optional<float> x = call.line.floatArg(3);
        const std::optional<float> y = call.line.floatArg(4);
        // Touch has its own layout, with the action at token 2, the position at 3 and 4 and the
        // count at 5, so inputAction does not fit. The action word is required here and does not
        // default to a tap.
        const bool placed = finger && x && y;
        const std::optional<PressAction> action = actionNamed(word);
        if (placed && action) {
            call.reply(input.injector().touch(input.windowId(), *finger, *action, *x, *y,
                                              call.line.signedArg(5).value_or(6)));
        } else if (placed && word == "move") {
            call.reply(input.injector().touchMove(input.windowId(), *finger, *x, *y));
        } else {
            call.reply("usage: touch <finger> <down|move|up|tap> <x> <y> [frames]");
        }
    });
}

}  // namespace commands

}  // namespace psx::debug
