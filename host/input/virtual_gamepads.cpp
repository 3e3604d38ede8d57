// The injector's two virtual game controllers, one per pad port, made through SDL's virtual
// joysticks. Their held buttons and axes are kept here first and handed to SDL once the host
// input has opened the controller, so a press made before SDL announced the pad is not lost.

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>

#include <algorithm>
#include <format>

#include "host/input/input_injector.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

// A name the make command accepts, with the USB ids that gamepadMake stores for the pads attached
// after it.
struct Make {
    std::string_view name;
    std::uint16_t vendor;
    std::uint16_t product;
};

// SDL types a controller by its USB ids, and the button prompts follow that type.
constexpr std::array<Make, 4> kMakes{{
    {"xbox", 0x045E, 0x02EA},
    {"playstation", 0x054C, 0x09CC},
    {"nintendo", 0x057E, 0x2009},
    {"generic", 0x0000, 0x0000},
}};

// The top of the signed 16-bit range, 32767, well past the kAxisPressed threshold of 22001.
constexpr std::int16_t kTriggerPressed = 0x7FFF;

// Takes SDL's error text at the moment of the call, so it belongs right after the failure it
// reports.
std::string noPad(std::string_view prefix) { return std::format("{}: no virtual pad: {}", prefix, SDL_GetError()); }

// Joins the names of the indices 0 to count - 1 for the replies that list the valid choices;
// nameOf must not return null, since the result is appended as a C string.
std::string joinedNames(int count, const char* (*nameOf)(int)) {
    std::string names;
    for (int i = 0; i < count; ++i) {
        if (i > 0) names += ", ";
        names += nameOf(i);
    }
    return names;
}

const char* buttonName(int button) { return SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button)); }
const char* axisName(int axis) { return SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(axis)); }

}  // namespace

// Idempotent: a port that already has its pad answers true at once. Otherwise the pad is attached
// and opened, and each failure undoes the steps before it, so the slot stays empty and a later
// call can try again.
bool InputInjector::ensurePad(std::uint32_t port) {
    if (port >= pads_.size()) return false;
    VirtualPad& pad = pads_[port];
    if (pad.joystick != nullptr) return true;
    // SDL counts subsystem starts, so each pad holds one of its own; the failure paths here and
    // releasePad give it back.
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) return false;
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.vendor_id = vendor_;
    desc.product_id = product_;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    // One set bit for each axis, and below for each button: six axes give 0x3F. SDL uses the masks
    // to tell which gamepad controls the joystick has.
    desc.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
    desc.button_mask = (1u << SDL_GAMEPAD_BUTTON_COUNT) - 1;
    desc.name = port == 0 ? "tandrel injected gamepad" : "tandrel injected gamepad 2";
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
        return false;
    }
    SDL_Joystick* joystick = SDL_OpenJoystick(id);
    if (joystick == nullptr) {
        SDL_DetachVirtualJoystick(id);
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
        return false;
    }
    pad.joystick = joystick;
    pad.id = id;
    // The pad stays unattached until onGamepadAdded sees this id; until then presses are only
    // stored.
    pad.attached = false;
    vantor::log::logf(vantor::log::kInfo, "input", "virtual gamepad {} attached for injected port {} input", id,
                      port + 1);
    return true;
}

// Undoes ensurePad in reverse order: close, detach, then give back the subsystem start. The port
// is not range-checked, so it must be 0 or 1. Resetting the slot also forgets the held buttons and
// axes, while taps already queued in pending_ are not touched here.
void InputInjector::releasePad(std::uint32_t port) {
    VirtualPad& pad = pads_[port];
    if (pad.joystick == nullptr) return;
    SDL_CloseJoystick(pad.joystick);
    SDL_DetachVirtualJoystick(pad.id);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    pad = VirtualPad{};
}

// The state is stored before SDL is asked, so it survives a refusal. On a pad not yet attached the
// call reports success, and onGamepadAdded hands the button over later. The button must be a valid
// index, because the array access is unchecked.
std::optional<std::string> InputInjector::holdButton(std::uint32_t port, SDL_GamepadButton button, bool down) {
    VirtualPad& pad = pads_[port];
    pad.buttons[static_cast<std::size_t>(button)] = down ? 1 : 0;
    if (pad.attached && !SDL_SetJoystickVirtualButton(pad.joystick, button, down)) return noPad("gamepad");
    return std::nullopt;
}

// Works as holdButton does, with a signed 16-bit position in place of a pressed flag.
std::optional<std::string> InputInjector::holdAxis(std::uint32_t port, SDL_GamepadAxis axis, std::int16_t value) {
    VirtualPad& pad = pads_[port];
    pad.axes[static_cast<std::size_t>(axis)] = value;
    if (pad.attached && !SDL_SetJoystickVirtualAxis(pad.joystick, axis, value)) return noPad("gamepad");
    return std::nullopt;
}

std::string InputInjector::gamepadButton(SDL_GamepadButton button, PressAction action, std::int32_t count,
                                         TickUnit unit, std::uint32_t port) {
    if (!ensurePad(port)) return noPad("gamepad");
    // Down and Tap both press now; only Up clears the button.
    const std::optional<std::string> refused = holdButton(port, button, action != PressAction::Up);
    // A tap SDL refused is still released on time: the held state is what the pad gets when it opens.
    if (action == PressAction::Tap) {
        queue({.kind = PendingRelease::GamepadButton, .code = button, .unit = unit, .port = port}, count);
    }
    if (refused) return *refused;
    return std::format("gamepad {}{} {}", port == 1 ? "port 2 " : "", SDL_GetGamepadStringForButton(button),
                       actionWord(action, count, unit));
}

std::string InputInjector::gamepadTrigger(SDL_GamepadAxis axis, PressAction action, std::int32_t count,
                                          TickUnit unit, std::uint32_t port) {
    if (!ensurePad(port)) return noPad("gamepad");
    const std::optional<std::string> refused =
        holdAxis(port, axis, action != PressAction::Up ? kTriggerPressed : std::int16_t{0});
    if (action == PressAction::Tap) {
        queue({.kind = PendingRelease::GamepadAxis, .code = axis, .unit = unit, .port = port}, count);
    }
    if (refused) return *refused;
    return std::format("gamepad {}{} {}", port == 1 ? "port 2 " : "", SDL_GetGamepadStringForAxis(axis),
                       actionWord(action, count, unit));
}

std::string InputInjector::gamepadByName(std::string_view name, PressAction action, std::int32_t count) {
    // SDL needs a null-terminated string, which a string_view does not promise, hence the copy.
    const SDL_GamepadButton button = SDL_GetGamepadButtonFromString(std::string(name).c_str());
    if (button == SDL_GAMEPAD_BUTTON_INVALID) {
        return std::format("gamepad: \"{}\" is not a button; buttons: {}; or `gamepad axis <name> <value>`", name,
                           joinedNames(SDL_GAMEPAD_BUTTON_COUNT, buttonName));
    }
    return gamepadButton(button, action, count, TickUnit::InputTurns, 0);
}

// Sets an axis of the first pad and queues no release, so the value holds until another command
// changes it or the pad is released. The name and range are checked before ensurePad, so a
// mistyped command creates no pad.
std::string InputInjector::gamepadAxis(std::string_view name, std::int32_t value) {
    const SDL_GamepadAxis axis = SDL_GetGamepadAxisFromString(std::string(name).c_str());
    if (axis == SDL_GAMEPAD_AXIS_INVALID) {
        return std::format("gamepad axis: \"{}\" is not an axis; axes: {}", name,
                           joinedNames(SDL_GAMEPAD_AXIS_COUNT, axisName));
    }
    // Checked before the cast to 16 bits, which would turn 40000 into -25536.
    if (value < INT16_MIN || value > INT16_MAX) {
        return std::format("gamepad axis: {} is outside {}..{}", value, INT16_MIN, INT16_MAX);
    }
    if (!ensurePad(0)) return noPad("gamepad");
    if (std::optional<std::string> refused = holdAxis(0, axis, static_cast<std::int16_t>(value))) return *refused;
    return std::format("gamepad axis {} = {}", SDL_GetGamepadStringForAxis(axis), value);
}

std::string InputInjector::gamepadMake(std::string_view name) {
    const auto* make = std::ranges::find(kMakes, name, &Make::name);
    if (make == kMakes.end()) {
        return std::format("gamepad make: \"{}\" is not one of xbox, playstation, nintendo, generic", name);
    }
    // The ids must be stored before the loop, because ensurePad reads them when it attaches a pad.
    // A port without a pad picks them up on its first use.
    vendor_ = make->vendor;
    product_ = make->product;
    for (std::uint32_t port = 0; port < pads_.size(); ++port) {
        if (pads_[port].joystick == nullptr) continue;
        // The ids are fixed when a pad is attached, so a change means making the pad again. The
        // new one starts with nothing held and a new joystick id, and waits for onGamepadAdded
        // once more.
        releasePad(port);
        if (!ensurePad(port)) return noPad("gamepad make");
    }
    return std::format("gamepad make {} ({:04x}:{:04x})", name, make->vendor, make->product);
}

void InputInjector::onGamepadAdded(SDL_JoystickID id) {
    // Controllers other than the injector's own match no slot and are ignored.
    const auto pad = std::ranges::find_if(pads_, [id](const VirtualPad& p) { return p.joystick != nullptr && p.id == id; });
    if (pad == pads_.end()) return;
    pad->attached = true;
    // Replays what was stored while the pad was unattached. Every axis is sent, but only the held
    // buttons, since a newly attached pad starts with its buttons up.
    for (int axis = 0; axis < SDL_GAMEPAD_AXIS_COUNT; ++axis) {
        SDL_SetJoystickVirtualAxis(pad->joystick, axis, pad->axes[static_cast<std::size_t>(axis)]);
    }
    for (int button = 0; button < SDL_GAMEPAD_BUTTON_COUNT; ++button) {
        if (pad->buttons[static_cast<std::size_t>(button)] != 0) SDL_SetJoystickVirtualButton(pad->joystick, button, true);
    }
}

std::optional<int> InputInjector::portOf(SDL_JoystickID id) const {
    for (std::size_t port = 0; port < pads_.size(); ++port) {
        // The joystick test keeps an empty slot, whose id is 0, from matching an id of 0. The
        // answer counts ports from 0.
        if (pads_[port].joystick != nullptr && pads_[port].id == id) return static_cast<int>(port);
    }
    return std::nullopt;
}

}  // namespace psx::host
