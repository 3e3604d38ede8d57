#pragma once
// The overlay's button prompts follow the device the player last used: the keyboard's glyphs or
// those of a controller's type.

#include <SDL3/SDL_gamepad.h>

namespace psx::host {

class ButtonPrompts {
public:
    virtual ~ButtonPrompts() = default;
    virtual void useKeyboard() = 0;
    virtual void useGamepadType(SDL_GamepadType type) = 0;
};

// Without the overlay there are no prompts to switch.
class NoPrompts final : public ButtonPrompts {
public:
    void useKeyboard() override {}
    void useGamepadType(SDL_GamepadType) override {}
};

}  // namespace psx::host
