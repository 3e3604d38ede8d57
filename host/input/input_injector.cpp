/*
 * Builds SDL key, text, mouse and touch events and pushes them onto SDL's queue, so that they
 * arrive through the same event loop as a device's own. Each request answers with a text that says
 * what was done or why it was refused. A tap sends its press at once and queues the release, which
 * releaseDue() sends after the given number of turns. The pointer position, held mouse buttons and
 * finger positions are remembered between calls, because later events take their coordinates,
 * deltas and button state from them.
 */
#include "host/input/input_injector.hpp"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_video.h>

#include <algorithm>
#include <charconv>
#include <format>

#include "support/log.hpp"

namespace psx::host {

namespace {

constexpr const char* kChannel = "input";

// SDL's modifier bits of the scancodes 224 (left control) to 231 (right GUI).
constexpr std::array<std::uint16_t, 8> kModifierBits{0x0040, 0x0001, 0x0100, 0x0400, 0x0080, 0x0002, 0x0200, 0x0800};

struct MouseButtonName {
    std::string_view name;
    std::uint8_t button;
};
constexpr std::array<MouseButtonName, 5> kMouseButtons{{{"left", 1}, {"middle", 2}, {"right", 3}, {"x1", 4}, {"x2", 5}}};

// SDL numbers mouse buttons from 1, so left (1) is bit 0 and right (3) is 0x4. A button of 0 would
// give an invalid shift.
constexpr std::uint32_t buttonBit(std::uint8_t button) { return 1u << (button - 1); }

// The key text as a scancode: an unsigned decimal number, else a name SDL knows; 0 for neither.
std::int64_t scancodeOf(std::string_view keyText) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(keyText.data(), keyText.data() + keyText.size(), number);
    // The whole text has to be digits: "4" is scancode 4, the A key, while "4x" goes on to the
    // name lookup. A number above 0xFFFF becomes 0, which key() rejects, so the cast to a scancode
    // there never sees an oversized value.
    if (!keyText.empty() && error == std::errc{} && end == keyText.data() + keyText.size()) {
        return number > 0xFFFF ? 0 : static_cast<std::int64_t>(number);
    }
    return SDL_GetScancodeFromName(std::string(keyText).c_str());
}

std::string keyNames() {
    std::string names;
    // SDL's first real key is A at scancode 4; the codes below it name no key.
    for (int code = 4; code < SDL_SCANCODE_COUNT; ++code) {
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
        if (name == nullptr || *name == '\0') continue;
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

struct WindowSize {
    int width = 0;
    int height = 0;
};

// Callers divide by the size, so a window that is gone or has no area yields nothing instead of a
// zero divisor.
std::optional<WindowSize> windowSize(std::uint32_t windowId) {
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    WindowSize size;
    if (window == nullptr || !SDL_GetWindowSize(window, &size.width, &size.height)) return std::nullopt;
    if (size.width <= 0 || size.height <= 0) return std::nullopt;
    return size;
}

}  // namespace

InputInjector::~InputInjector() {
    releasePad(0);
    releasePad(1);
}

std::string InputInjector::actionWord(PressAction action, std::int32_t count, TickUnit unit) {
    switch (action) {
    case PressAction::Down: return "down";
    case PressAction::Up: return "up";
    case PressAction::Tap: break;
    }
    return std::format("tap for {} {}", count, unit == TickUnit::PadFrames ? "pad frame(s)" : "input turn(s)");
}

bool InputInjector::pushEvent(SDL_Event& event) {
    if (SDL_PushEvent(&event)) return true;
    vantor::log::logf(vantor::log::kWarn, kChannel, "injected event 0x{:x} refused: {}",
                      static_cast<std::uint32_t>(event.type), SDL_GetError());
    return false;
}

void InputInjector::queue(PendingRelease entry, std::int32_t count) {
    // A count of 0 or less would mean no turn at all; it is raised to 1 and released by the first
    // matching releaseDue().
    entry.remaining = std::max(count, 1);
    pending_.push_back(entry);
}

// Pushed events do not update SDL's modifier state, so a modifier key sets or clears its own bit
// here, before the event is built. Left shift, scancode 225, is index 1 and bit 0x0001: its own
// press already carries the bit, and so do later keys until its release clears it.
void InputInjector::pushKey(std::uint32_t windowId, SDL_Scancode scancode, bool down) {
    if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) {
        const std::uint16_t bit = kModifierBits[scancode - SDL_SCANCODE_LCTRL];
        const SDL_Keymod mod = SDL_GetModState();
        SDL_SetModState(static_cast<SDL_Keymod>(down ? mod | bit : mod & ~bit));
    }
    const SDL_Keymod mod = SDL_GetModState();
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.windowID = windowId;
    event.key.scancode = scancode;
    event.key.key = SDL_GetKeyFromScancode(scancode, mod, true);
    event.key.mod = mod;
    event.key.down = down;
    pushEvent(event);
}

std::string InputInjector::key(std::uint32_t windowId, std::string_view keyText, PressAction action,
                               std::int32_t count) {
    const std::int64_t code = scancodeOf(keyText);
    // The upper bound also protects the cast below; the refusal lists the key names SDL knows, so
    // the caller can correct the request.
    if (code < 1 || code >= SDL_SCANCODE_COUNT) {
        return std::format("key: \"{}\" is not a key; names: {}", keyText, keyNames());
    }
    const auto scancode = static_cast<SDL_Scancode>(code);
    pushKey(windowId, scancode, action != PressAction::Up);
    if (action == PressAction::Tap) {
        queue({.kind = PendingRelease::Key, .code = scancode, .windowId = windowId}, count);
    }
    return std::format("key {} {}", SDL_GetScancodeName(scancode), actionWord(action, count, TickUnit::InputTurns));
}

std::string InputInjector::text(std::uint32_t windowId, std::string_view typed) {
    if (typed.empty()) return "text: nothing to type";
    // The queued event keeps only a pointer to the text, so the string has to outlive this call.
    // It is held until HostInput::pumpEvents() has drained the queue and calls releaseTexts().
    const std::string& held = heldTexts_.emplace_back(typed);
    SDL_Event event{};
    event.type = SDL_EVENT_TEXT_INPUT;
    event.text.windowID = windowId;
    event.text.text = held.c_str();
    pushEvent(event);
    return std::format("text \"{}\"", typed);
}

std::string InputInjector::mouseMove(std::uint32_t windowId, float x, float y) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_MOTION;
    event.motion.windowID = windowId;
    event.motion.state = mouseButtons_;
    event.motion.x = x;
    event.motion.y = y;
    // The deltas must be taken before the stored position is overwritten: from 100,50 to 130,40
    // they are 30 and -10.
    event.motion.xrel = x - mouseX_;
    event.motion.yrel = y - mouseY_;
    mouseX_ = x;
    mouseY_ = y;
    pushEvent(event);
    return std::format("mouse at {},{}", x, y);
}

void InputInjector::pushMouseButton(std::uint32_t windowId, std::uint8_t button, bool down) {
    // The mask is updated before the event goes out, and later motion events carry it: left and
    // right held together give 0x1 | 0x4 = 0x5.
    mouseButtons_ = down ? mouseButtons_ | buttonBit(button) : mouseButtons_ & ~buttonBit(button);
    SDL_Event event{};
    event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    event.button.windowID = windowId;
    event.button.button = button;
    event.button.down = down;
    event.button.clicks = 1;
    event.button.x = mouseX_;
    event.button.y = mouseY_;
    pushEvent(event);
}

std::string InputInjector::mouseButton(std::uint32_t windowId, std::string_view name, PressAction action,
                                       std::int32_t count) {
    const auto* row = std::ranges::find(kMouseButtons, name, &MouseButtonName::name);
    if (row == kMouseButtons.end()) {
        return std::format("mouse: \"{}\" is not a button; buttons: left, middle, right, x1, x2", name);
    }
    // Down and Tap both press here. What sets a tap apart is the release queued below, for the
    // same button and window; a plain Down holds until an Up is requested.
    pushMouseButton(windowId, row->button, action != PressAction::Up);
    if (action == PressAction::Tap) {
        queue({.kind = PendingRelease::MouseButton, .code = row->button, .windowId = windowId}, count);
    }
    return std::format("mouse {} {} at {},{}", name, actionWord(action, count, TickUnit::InputTurns), mouseX_,
                       mouseY_);
}

std::string InputInjector::mouseWheel(std::uint32_t windowId, float dy, float dx) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_WHEEL;
    event.wheel.windowID = windowId;
    event.wheel.x = dx;
    event.wheel.y = dy;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    event.wheel.mouse_x = mouseX_;
    event.wheel.mouse_y = mouseY_;
    pushEvent(event);
    return std::format("mouse wheel {},{} at {},{}", dx, dy, mouseX_, mouseY_);
}

// Takes the position from fingers_, so callers store the new one before calling. The finger index
// must already be checked against kFingers, as it is used unchecked here.
void InputInjector::pushFinger(std::uint32_t windowId, SDL_EventType type, std::int32_t finger, float pressure,
                               float dx, float dy) {
    const Finger& held = fingers_[static_cast<std::size_t>(finger)];
    SDL_Event event{};
    event.type = type;
    event.tfinger.touchID = 1;
    // Zero is not a valid finger ID in SDL, so finger 0 goes out as ID 1.
    event.tfinger.fingerID = static_cast<SDL_FingerID>(finger) + 1;
    event.tfinger.x = held.x;
    event.tfinger.y = held.y;
    event.tfinger.dx = dx;
    event.tfinger.dy = dy;
    event.tfinger.pressure = pressure;
    event.tfinger.windowID = windowId;
    pushEvent(event);
}

std::string InputInjector::touch(std::uint32_t windowId, std::int32_t finger, PressAction action, float x, float y,
                                 std::int32_t count) {
    if (finger < 0 || finger >= kFingers) return std::format("touch: finger {} is outside 0..{}", finger, kFingers - 1);
    Finger& held = fingers_[static_cast<std::size_t>(finger)];
    const bool down = action != PressAction::Up;
    // A second down or a second up in a row is refused before anything is stored, which keeps each
    // press through this method paired with one release.
    if (down == (held.down != 0)) {
        return std::format("touch: finger {} is already {}", finger, down ? "down; `move` it" : "up");
    }
    const std::optional<WindowSize> size = windowSize(windowId);
    if (!size) return std::format("touch: the window has no size: {}", SDL_GetError());
    // SDL touch coordinates are fractions of the window: x = 320 in a window 640 wide is stored as
    // 0.5. An Up stores its position too, so the finger lifts at the given point.
    held = {.down = static_cast<std::uint8_t>(down ? 1 : 0),
            .x = x / static_cast<float>(size->width),
            .y = y / static_cast<float>(size->height)};
    pushFinger(windowId, down ? SDL_EVENT_FINGER_DOWN : SDL_EVENT_FINGER_UP, finger, down ? 1.0f : 0.0f, 0, 0);
    if (action == PressAction::Tap) {
        queue({.kind = PendingRelease::TouchFinger, .code = finger, .windowId = windowId}, count);
    }
    return std::format("touch {} {} at {},{}", finger, actionWord(action, count, TickUnit::InputTurns), x, y);
}

std::string InputInjector::touchMove(std::uint32_t windowId, std::int32_t finger, float x, float y) {
    if (finger < 0 || finger >= kFingers) return std::format("touch: finger {} is outside 0..{}", finger, kFingers - 1);
    Finger& held = fingers_[static_cast<std::size_t>(finger)];
    if (held.down == 0) return std::format("touch: finger {} is not down; `down` or `tap` it first", finger);
    const std::optional<WindowSize> size = windowSize(windowId);
    if (!size) return std::format("touch: the window has no size: {}", SDL_GetError());
    const float nx = x / static_cast<float>(size->width);
    const float ny = y / static_cast<float>(size->height);
    // The deltas are fractions as well, measured from the last stored position: a move from 320 to
    // 480 in a window 640 wide gives 0.75 - 0.5 = 0.25.
    const float dx = nx - held.x;
    const float dy = ny - held.y;
    held.x = nx;
    held.y = ny;
    pushFinger(windowId, SDL_EVENT_FINGER_MOTION, finger, 1.0f, dx, dy);
    return std::format("touch {} moved to {},{}", finger, x, y);
}

// Counts down the queued releases of one unit and leaves those of the other untouched. With a
// count of 3, the first two calls lower it to 2 and then 1, and the third sends the release.
// Entries that fall due in the same call go out in the order they were queued.
void InputInjector::releaseDue(TickUnit unit) {
    for (std::size_t i = 0; i < pending_.size();) {
        PendingRelease& entry = pending_[i];
        if (entry.unit != unit) {
            ++i;
        } else if (entry.remaining-- > 1) {
            ++i;
        } else {
            // Copied because erase() invalidates the reference. The index stays where it is, as
            // the next entry has moved into this place.
            const PendingRelease due = entry;
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            release(due);
        }
    }
}

void InputInjector::release(const PendingRelease& entry) {
    switch (entry.kind) {
    case PendingRelease::Key: pushKey(entry.windowId, static_cast<SDL_Scancode>(entry.code), false); break;
    case PendingRelease::MouseButton:
        pushMouseButton(entry.windowId, static_cast<std::uint8_t>(entry.code), false);
        break;
    case PendingRelease::TouchFinger:
        // Marked up before the event so that touch() accepts a new press of this finger; the
        // stored position stays, and the finger lifts where it last was.
        fingers_[static_cast<std::size_t>(entry.code)].down = 0;
        pushFinger(entry.windowId, SDL_EVENT_FINGER_UP, entry.code, 0.0f, 0, 0);
        break;
    case PendingRelease::GamepadButton:
        // If ensurePad() reports failure, the release is dropped, as there is no pad to act on.
        if (ensurePad(entry.port)) holdButton(entry.port, static_cast<SDL_GamepadButton>(entry.code), false);
        break;
    case PendingRelease::GamepadAxis:
        if (ensurePad(entry.port)) holdAxis(entry.port, static_cast<SDL_GamepadAxis>(entry.code), 0);
        break;
    }
}

}  // namespace psx::host
