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

extern const std::array<KeyboardRow, 14> kKeyboardMap;
extern const std::array<ControllerRow, 16> kControllerMap;

// The controller input of the pad button at bit 0 (select) to 15 (square); the map is in bit
// order.
const ControllerRow& controller_row_for_bit(unsigned bit);

}  // namespace psx::host
