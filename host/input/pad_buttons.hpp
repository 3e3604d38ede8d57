#pragma once
// The PlayStation digital pad's buttons as the host names and maps them: the names the debug
// server and the button prompts use, the keyboard keys that drive port 1, and the game
// controller inputs that drive either port. A pad word is active low in the pad's own bit order.

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_scancode.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace psx::host {

inline constexpr std::uint16_t kNoButtons = 0xFFFF;
inline constexpr std::uint16_t kDirections = 0x00F0;
inline constexpr std::uint16_t kPadUp = 0x0010;
inline constexpr std::uint16_t kPadRight = 0x0020;
inline constexpr std::uint16_t kPadDown = 0x0040;
inline constexpr std::uint16_t kPadLeft = 0x0080;
inline constexpr std::uint16_t kPadCircle = 0x2000;
inline constexpr std::uint16_t kPadCross = 0x4000;
// A trigger or stick counts as pressed from this deflection on.
inline constexpr int kAxisPressed = 22001;

// The button's mask, 0 for a name that is not one (case matters).
std::uint16_t button_from_name(std::string_view name);

struct KeyboardRow {
    std::uint16_t mask;
    SDL_Scancode key;
    SDL_Scancode alternate;  // SDL_SCANCODE_UNKNOWN: none
};

// A row is either a button or, for l2 and r2, a trigger axis.
struct ControllerRow {
    std::uint16_t mask;
    SDL_GamepadButton button;  // SDL_GAMEPAD_BUTTON_INVALID for a trigger row
    SDL_GamepadAxis axis;      // SDL_GAMEPAD_AXIS_INVALID for a button row
};

using KeyboardPadMap = std::array<KeyboardRow, 14>;
using GamepadPadMap = std::array<ControllerRow, 16>;

extern const KeyboardPadMap kKeyboardMap;
extern const GamepadPadMap kControllerMap;

// The controller input of the pad button at bit 0 (select) to 15 (square).
const ControllerRow& controller_row_for_bit(unsigned bit);
// The keys of one pad button, or null for a button no key drives (l3, r3) and for anything but
// a single bit.
const KeyboardRow* keyboard_row_for_mask(std::uint16_t mask);

// How the overlay reads a key press and a controller button press as a pad button: the mask of
// the first row that names it, 0 for none. A row without an alternate key matches no scancode
// through it, so SDL_SCANCODE_UNKNOWN names nothing; the guide button and the buttons past the
// D-pad name nothing either.
std::uint16_t pad_bit_for_scancode(SDL_Scancode key);
std::uint16_t pad_bit_for_gamepad_button(SDL_GamepadButton button);

}  // namespace psx::host
