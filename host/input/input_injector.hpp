#pragma once
// Synthetic host input for the debug server: keys, typed text, the mouse, touch fingers and two
// virtual game controllers become SDL events and SDL virtual-joystick state, so the whole program
// (the pad mapping, the overlay menu, the bug-report form) sees them as real devices. A tap is a
// press now and a release after a count of input turns (host input polls) or pad frames (pad
// services). Every operation answers the reply line of the debug command that asked for it.
// Main thread only: the commands, the pad service and the host input's pump all run there.

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_joystick.h>
#include <SDL3/SDL_scancode.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace psx::host {

enum class PressAction : std::uint8_t { Down = 0, Up = 1, Tap = 2 };
// The clock a tap's release counts in.
enum class TickUnit : std::uint8_t { InputTurns = 0, PadFrames = 1 };

class InputInjector {
public:
    struct PendingRelease {
        enum Kind : std::uint8_t { Key = 0, MouseButton = 1, GamepadButton = 2, GamepadAxis = 3, TouchFinger = 4 };
        std::uint8_t kind = Key;
        std::int32_t code = 0;  // scancode, mouse button, gamepad button or axis, finger
        std::uint32_t windowId = 0;
        TickUnit unit = TickUnit::InputTurns;
        std::int32_t remaining = 1;
        std::uint32_t port = 0;  // the virtual pad of the gamepad kinds
    };

    struct VirtualPad {
        SDL_Joystick* joystick = nullptr;
        SDL_JoystickID id = 0;
        bool attached = false;  // the host input has opened it as a controller
        std::array<std::int16_t, SDL_GAMEPAD_AXIS_COUNT> axes{};
        std::array<std::uint8_t, SDL_GAMEPAD_BUTTON_COUNT> buttons{};
    };

    static constexpr std::int32_t kFingers = 10;

    InputInjector() = default;
    ~InputInjector();
    InputInjector(const InputInjector&) = delete;
    InputInjector& operator=(const InputInjector&) = delete;

    std::string key(std::uint32_t windowId, std::string_view keyText, PressAction action, std::int32_t count);
    std::string text(std::uint32_t windowId, std::string_view text);
    std::string mouseMove(std::uint32_t windowId, float x, float y);
    std::string mouseButton(std::uint32_t windowId, std::string_view name, PressAction action, std::int32_t count);
    std::string mouseWheel(std::uint32_t windowId, float dy, float dx);
    // Positions in window coordinates; the events carry them normalised to the window's size.
    std::string touch(std::uint32_t windowId, std::int32_t finger, PressAction action, float x, float y,
                      std::int32_t count);
    std::string touchMove(std::uint32_t windowId, std::int32_t finger, float x, float y);

    void pushKey(std::uint32_t windowId, SDL_Scancode scancode, bool down);
    // False (and a warning) when SDL does not take the event.
    bool pushEvent(SDL_Event& event);

    void tickInputTurn() { releaseDue(TickUnit::InputTurns); }
    void tickPadFrame() { releaseDue(TickUnit::PadFrames); }
    // After every drain of SDL's queue: the texts of the text events it delivered are dropped.
    void releaseTexts() { heldTexts_.clear(); }

    // Port 0 or 1; the pad is made on first use and held until a make change or the end.
    bool ensurePad(std::uint32_t port);
    void releasePad(std::uint32_t port);
    std::string gamepadButton(SDL_GamepadButton button, PressAction action, std::int32_t count, TickUnit unit,
                              std::uint32_t port);
    std::string gamepadTrigger(SDL_GamepadAxis axis, PressAction action, std::int32_t count, TickUnit unit,
                               std::uint32_t port);
    // The "gamepad" command: the first pad, counted in input turns.
    std::string gamepadByName(std::string_view name, PressAction action, std::int32_t count);
    std::string gamepadAxis(std::string_view name, std::int32_t value);
    std::string gamepadMake(std::string_view name);
    // The host input has opened a controller: a virtual pad of ours gets its held state.
    void onGamepadAdded(SDL_JoystickID id);
    // The port of one of our virtual pads.
    std::optional<int> portOf(SDL_JoystickID id) const;

    const VirtualPad& pad(std::uint32_t port) const { return pads_[port]; }

    // "down", "up" or "tap for {count} {unit word}", as the replies name an action.
    static std::string actionWord(PressAction action, std::int32_t count, TickUnit unit);

private:
    void releaseDue(TickUnit unit);
    void release(const PendingRelease& entry);
    void queue(PendingRelease entry, std::int32_t count);
    // Sets the held state of one button or axis of a port's pad and hands it to SDL when the pad
    // is open; the reply's refusal when SDL has no pad for it.
    std::optional<std::string> holdButton(std::uint32_t port, SDL_GamepadButton button, bool down);
    std::optional<std::string> holdAxis(std::uint32_t port, SDL_GamepadAxis axis, std::int16_t value);
    void pushMouseButton(std::uint32_t windowId, std::uint8_t button, bool down);
    void pushFinger(std::uint32_t windowId, SDL_EventType type, std::int32_t finger, float pressure, float dx,
                    float dy);

    std::vector<PendingRelease> pending_;
    std::uint16_t vendor_ = 0;
    std::uint16_t product_ = 0;
    // A deque keeps every text where it is while more are added: the queued events point at them.
    std::deque<std::string> heldTexts_;
    float mouseX_ = 0;
    float mouseY_ = 0;
    std::uint32_t mouseButtons_ = 0;
    struct Finger {
        std::uint8_t down = 0;
        float x = 0;
        float y = 0;
    };
    std::array<Finger, kFingers> fingers_{};
    std::array<VirtualPad, 2> pads_{};
};

}  // namespace psx::host
