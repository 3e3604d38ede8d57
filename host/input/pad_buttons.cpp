/*
 * Holds the tables that tie button names, keyboard keys and controller inputs to pad masks, and
 * the linear searches over them. The masks are active high, one set bit per button, unlike the
 * active-low pad words. A search stops at the first matching row, so row order would matter if a
 * key or input were listed twice. A failed lookup answers 0 or null, except in
 * controller_row_for_bit, which aborts.
 */
#include "host/input/pad_buttons.hpp"

#include <algorithm>
#include <cstdlib>

#include "support/log.hpp"

namespace psx::host {

namespace {

struct ButtonName {
    std::string_view name;
    std::uint16_t mask;
};

// Twenty names cover sixteen bits: each face button has a short and a long name, so both x and
// cross give 0x4000.
constexpr std::array<ButtonName, 20> kButtonNames{{
    {"select", 0x0001},   {"l3", 0x0002},     {"r3", 0x0004},     {"start", 0x0008},    {"up", 0x0010},
    {"right", 0x0020},    {"down", 0x0040},   {"left", 0x0080},   {"l2", 0x0100},       {"r2", 0x0200},
    {"l1", 0x0400},       {"r1", 0x0800},     {"t", 0x1000},      {"triangle", 0x1000}, {"o", 0x2000},
    {"circle", 0x2000},   {"x", 0x4000},      {"cross", 0x4000},  {"sq", 0x8000},       {"square", 0x8000},
}};

}  // namespace

// Only the four directions and select have a second key; the other rows carry SDL_SCANCODE_UNKNOWN
// there.
const KeyboardPadMap kKeyboardMap{{
    {0x0010, SDL_SCANCODE_UP, SDL_SCANCODE_W},
    {0x0020, SDL_SCANCODE_RIGHT, SDL_SCANCODE_D},
    {0x0040, SDL_SCANCODE_DOWN, SDL_SCANCODE_S},
    {0x0080, SDL_SCANCODE_LEFT, SDL_SCANCODE_A},
    {0x0008, SDL_SCANCODE_RETURN, SDL_SCANCODE_UNKNOWN},
    {0x0001, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_TAB},
    {0x4000, SDL_SCANCODE_K, SDL_SCANCODE_UNKNOWN},
    {0x2000, SDL_SCANCODE_L, SDL_SCANCODE_UNKNOWN},
    {0x1000, SDL_SCANCODE_I, SDL_SCANCODE_UNKNOWN},
    {0x8000, SDL_SCANCODE_J, SDL_SCANCODE_UNKNOWN},
    {0x0400, SDL_SCANCODE_Q, SDL_SCANCODE_UNKNOWN},
    {0x0800, SDL_SCANCODE_E, SDL_SCANCODE_UNKNOWN},
    {0x0100, SDL_SCANCODE_1, SDL_SCANCODE_UNKNOWN},
    {0x0200, SDL_SCANCODE_3, SDL_SCANCODE_UNKNOWN},
}};

// Each of the sixteen bits has exactly one row here, which controller_row_for_bit relies on:
// without its row, a bit would end in the abort.
const GamepadPadMap kControllerMap{{
    {0x0010, SDL_GAMEPAD_BUTTON_DPAD_UP, SDL_GAMEPAD_AXIS_INVALID},
    {0x0020, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, SDL_GAMEPAD_AXIS_INVALID},
    {0x0040, SDL_GAMEPAD_BUTTON_DPAD_DOWN, SDL_GAMEPAD_AXIS_INVALID},
    {0x0080, SDL_GAMEPAD_BUTTON_DPAD_LEFT, SDL_GAMEPAD_AXIS_INVALID},
    {0x0008, SDL_GAMEPAD_BUTTON_START, SDL_GAMEPAD_AXIS_INVALID},
    {0x0001, SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_AXIS_INVALID},
    {0x4000, SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_AXIS_INVALID},
    {0x2000, SDL_GAMEPAD_BUTTON_EAST, SDL_GAMEPAD_AXIS_INVALID},
    {0x8000, SDL_GAMEPAD_BUTTON_WEST, SDL_GAMEPAD_AXIS_INVALID},
    {0x1000, SDL_GAMEPAD_BUTTON_NORTH, SDL_GAMEPAD_AXIS_INVALID},
    {0x0400, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, SDL_GAMEPAD_AXIS_INVALID},
    {0x0800, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, SDL_GAMEPAD_AXIS_INVALID},
    {0x0002, SDL_GAMEPAD_BUTTON_LEFT_STICK, SDL_GAMEPAD_AXIS_INVALID},
    {0x0004, SDL_GAMEPAD_BUTTON_RIGHT_STICK, SDL_GAMEPAD_AXIS_INVALID},
    {0x0100, SDL_GAMEPAD_BUTTON_INVALID, SDL_GAMEPAD_AXIS_LEFT_TRIGGER},
    {0x0200, SDL_GAMEPAD_BUTTON_INVALID, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER},
}};

std::uint16_t button_from_name(std::string_view name) {
    const auto* row = std::ranges::find(kButtonNames, name, &ButtonName::name);
    return row == kButtonNames.end() ? 0 : row->mask;
}

const ControllerRow& controller_row_for_bit(unsigned bit) {
    // Bit 8 gives 0x0100, the left trigger's row. Bit 16 gives 0x10000, which no 16-bit mask can
    // equal, so it ends in the abort.
    const auto* row = std::ranges::find(kControllerMap, 1u << bit, &ControllerRow::mask);
    if (row == kControllerMap.end()) {
        vantor::log::logf(vantor::log::kError, "pad", "no controller row for pad bit {}", bit);
        std::abort();
    }
    return *row;
}

const KeyboardRow* keyboard_row_for_mask(std::uint16_t mask) {
    const auto* row = std::ranges::find(kKeyboardMap, mask, &KeyboardRow::mask);
    return row == kKeyboardMap.end() ? nullptr : row;
}

std::uint16_t pad_bit_for_scancode(SDL_Scancode key) {
    const auto* row = std::ranges::find_if(kKeyboardMap, [key](const KeyboardRow& entry) {
        // Either key of a row will do: the left arrow and A both give 0x0080.
        return entry.key == key || (entry.alternate != SDL_SCANCODE_UNKNOWN && entry.alternate == key);
    });
    return row == kKeyboardMap.end() ? 0 : row->mask;
}

std::uint16_t pad_bit_for_gamepad_button(SDL_GamepadButton button) {
    // The two trigger rows hold SDL_GAMEPAD_BUTTON_INVALID, so without this check the search would
    // stop at the first of them and answer 0x0100.
    if (button == SDL_GAMEPAD_BUTTON_INVALID) return 0;
    const auto* row = std::ranges::find(kControllerMap, button, &ControllerRow::button);
    return row == kControllerMap.end() ? 0 : row->mask;
}

}  // namespace psx::host
