#pragma once
// SDL input as the tests feed it: pushed keyboard events, SDL's own virtual game controllers, and
// recording stand-ins for the overlay host and the button prompts.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/host_input.hpp"

namespace input_test {

inline void pushKey(SDL_Scancode key, bool down, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.scancode = key;
    event.key.down = down;
    event.key.repeat = repeat;
    event.key.mod = mod;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

inline void pushGamepadButton(SDL_JoystickID pad, SDL_GamepadButton button, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    event.gbutton.which = pad;
    event.gbutton.button = static_cast<Uint8>(button);
    event.gbutton.down = down;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

inline void pushGamepadAxis(SDL_JoystickID pad, SDL_GamepadAxis axis, Sint16 value) {
    SDL_Event event{};
    event.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    event.gaxis.which = pad;
    event.gaxis.axis = static_cast<Uint8>(axis);
    event.gaxis.value = value;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

inline void pushQuit() {
    SDL_Event event{};
    event.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

// One of SDL's virtual joysticks laid out as a standard game controller; a vendor and product
// give it the type SDL knows that controller by.
class VirtualPad {
public:
    explicit VirtualPad(Uint16 vendor = 0, Uint16 product = 0) {
        EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = "tandrel test pad";
        desc.vendor_id = vendor;
        desc.product_id = product;
        id = SDL_AttachVirtualJoystick(&desc);
        EXPECT_NE(id, 0u) << SDL_GetError();
        joystick_ = SDL_OpenJoystick(id);
        EXPECT_NE(joystick_, nullptr) << SDL_GetError();
    }
    ~VirtualPad() {
        SDL_CloseJoystick(joystick_);
        SDL_DetachVirtualJoystick(id);
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void button(SDL_GamepadButton button, bool down) { SDL_SetJoystickVirtualButton(joystick_, button, down); }
    void axis(SDL_GamepadAxis axis, Sint16 value) { SDL_SetJoystickVirtualAxis(joystick_, axis, value); }

    SDL_JoystickID id = 0;

private:
    SDL_Joystick* joystick_ = nullptr;
};

class RecordingListener final : public psx::host::InputListener {
public:
    void handleEvent(const SDL_Event& event) override { events.push_back(event.type); }
    bool wantsInput() const override { return menuOpen || textFocused; }
    bool isTextEntryFocused() const override { return textFocused; }

    std::vector<Uint32> events;
    bool menuOpen = false;
    bool textFocused = false;
};

// The prompt switches as the host input service makes them: 'k' for the keyboard, else the
// controller type's number.
class RecordingPrompts final : public psx::host::ButtonPrompts {
public:
    explicit RecordingPrompts(std::vector<std::string>& calls) : calls_(calls) {}
    void useKeyboard() override { calls_.emplace_back("k"); }
    void useGamepadType(SDL_GamepadType type) override { calls_.push_back(std::to_string(static_cast<int>(type))); }

private:
    std::vector<std::string>& calls_;
};

// Drops what earlier tests left in SDL's process-wide event queue.
inline void drainEvents() {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
}

}  // namespace input_test
