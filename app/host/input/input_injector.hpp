#pragma once
// The debug server's synthetic input as the host controllers see it: virtual pads that may be
// bound to a port, presses and taps of their buttons and triggers, and the countdowns of pending
// releases measured in input turns or pad frames.

#include <SDL3/SDL_gamepad.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace psx::host {

enum class PressAction : std::uint8_t { Down = 0, Up = 1, Tap = 2 };

class InputInjector {
public:
    virtual ~InputInjector() = default;
    // 0 or 1 when the controller is the virtual pad injected for that port.
    virtual std::optional<int> portOf(SDL_JoystickID id) const = 0;
    virtual void onGamepadAdded(SDL_JoystickID id) = 0;
    // Each answers the reply text of one press, release or tap; `length` counts `unit`s.
    virtual std::string gamepadButton(SDL_GamepadButton button, PressAction action, std::uint32_t length,
                                      std::string_view unit, int port) = 0;
    virtual std::string gamepadTrigger(SDL_GamepadAxis axis, PressAction action, std::uint32_t length,
                                       std::string_view unit, int port) = 0;
    virtual void tickInputTurn() = 0;
    virtual void tickPadFrame() = 0;
    // After every pump: the texts of the injected text events it delivered are freed.
    virtual void releaseDeliveredTexts() = 0;
};

// A build without the debug server's synthetic input: no virtual pads, every press refused.
class NoInjector final : public InputInjector {
public:
    std::optional<int> portOf(SDL_JoystickID) const override { return std::nullopt; }
    void onGamepadAdded(SDL_JoystickID) override {}
    std::string gamepadButton(SDL_GamepadButton, PressAction, std::uint32_t, std::string_view, int) override {
        return std::string(kRefusal);
    }
    std::string gamepadTrigger(SDL_GamepadAxis, PressAction, std::uint32_t, std::string_view, int) override {
        return std::string(kRefusal);
    }
    void tickInputTurn() override {}
    void tickPadFrame() override {}
    void releaseDeliveredTexts() override {}

    static constexpr std::string_view kRefusal = "pad: this build has no synthetic input; nothing was pressed";
};

}  // namespace psx::host
