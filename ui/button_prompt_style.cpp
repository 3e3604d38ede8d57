/*
 * Chooses the glyph and colour that stand for a pad button on the device the player is using. The
 * style holds a prompt kind and a gamepad type, and both change through set, which moves the
 * change counter so that a holder of old glyphs can notice. glyphOf and colourOf take a mask with
 * one button bit, find its keyboard or controller row in the host's tables and translate that row.
 * A result of 0 means there is nothing to show.
 */
#include "ui/button_prompt_style.hpp"

#include <SDL3/SDL_scancode.h>

#include <array>
#include <bit>

#include "host/input/pad_buttons.hpp"
#include "support/log.hpp"

namespace psx::ui {

namespace {

// The glyphs that differ between controller families.
struct GlyphRecord {
    std::uint8_t kind;
    std::uint32_t l1, r1, l2, r2, start, select;
};

// Also serves the types before PS3 in SDL's list and those past the end of the table, so an
// unfamiliar controller still gets prompts.
constexpr GlyphRecord kDefaultRecord{kPromptXbox, 0x2198, 0x2199, 0x2196, 0x2197, 0x21FB, 0x21FA};
constexpr std::uint32_t kFirstTypedRecord = SDL_GAMEPAD_TYPE_PS3;
// Indexed by the distance from PS3, so the rows must keep the order of SDL's gamepad types with no
// gaps.
constexpr std::array<GlyphRecord, 7> kTypedRecords{{
    {kPromptPlaystation, 0x21B0, 0x21B1, 0x21B2, 0x21B3, 0x21F8, 0x21F7},  // PS3
    {kPromptPlaystation, 0x21B0, 0x21B1, 0x21B2, 0x21B3, 0x21E8, 0x21E6},  // PS4
    {kPromptPlaystation, 0x21B0, 0x21B1, 0x21B2, 0x21B3, 0x2208, 0x2206},  // PS5
    {kPromptNintendo, 0x219C, 0x219D, 0x219A, 0x219B, 0x21FE, 0x21FD},     // Switch Pro
    {kPromptNintendo, 0x219C, 0x219D, 0x219A, 0x219B, 0x21FE, 0x21FD},     // Joy-Con left
    {kPromptNintendo, 0x219C, 0x219D, 0x219A, 0x219B, 0x21FE, 0x21FD},     // Joy-Con right
    {kPromptNintendo, 0x219C, 0x219D, 0x219A, 0x219B, 0x21FE, 0x21FD},     // Joy-Con pair
}};

const GlyphRecord& recordFor(std::uint32_t type) {
    // Unsigned on purpose of the range check: PS5 is 6 - 4 = 2, the third row, while a type below
    // PS3 wraps to a huge index and falls to the default record.
    const std::uint32_t index = type - kFirstTypedRecord;
    return index < kTypedRecords.size() ? kTypedRecords[index] : kDefaultRecord;
}

// SDL names the face buttons of a type; a type it does not list is labelled like an unknown one.
SDL_GamepadButtonLabel labelOf(std::uint32_t type, SDL_GamepadButton button) {
    const auto known = type < SDL_GAMEPAD_TYPE_COUNT ? static_cast<SDL_GamepadType>(type) : SDL_GAMEPAD_TYPE_UNKNOWN;
    return SDL_GetGamepadButtonLabelForType(known, button);
}

// Works from the printed label, not the position: the south button is A on an Xbox pad, a cross on
// a PlayStation pad and B on a Switch Pro pad.
std::uint32_t faceGlyph(SDL_GamepadButtonLabel label) {
    switch (label) {
    case SDL_GAMEPAD_BUTTON_LABEL_A: return 0x21D3;
    case SDL_GAMEPAD_BUTTON_LABEL_B: return 0x21D2;
    case SDL_GAMEPAD_BUTTON_LABEL_X: return 0x21D0;
    case SDL_GAMEPAD_BUTTON_LABEL_Y: return 0x21D1;
    case SDL_GAMEPAD_BUTTON_LABEL_CROSS: return 0x21E3;
    case SDL_GAMEPAD_BUTTON_LABEL_CIRCLE: return 0x21E2;
    case SDL_GAMEPAD_BUTTON_LABEL_SQUARE: return 0x21E0;
    case SDL_GAMEPAD_BUTTON_LABEL_TRIANGLE: return 0x21E1;
    default: return 0;
    }
}

// Red lies in the lowest byte: A's 0x5C, 0xB8, 0x3C pack to 0x3CB85C before the flag is added. The
// flag tells a real colour from the 0 of a label without one, such as the PlayStation shapes.
std::uint32_t faceColour(SDL_GamepadButtonLabel label) {
    const auto rgb = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        return kPromptColourPresent | r | g << 8 | b << 16;
    };
    switch (label) {
    case SDL_GAMEPAD_BUTTON_LABEL_A: return rgb(0x5C, 0xB8, 0x3C);
    case SDL_GAMEPAD_BUTTON_LABEL_B: return rgb(0xE0, 0x3C, 0x32);
    case SDL_GAMEPAD_BUTTON_LABEL_X: return rgb(0x2E, 0x6E, 0xE0);
    case SDL_GAMEPAD_BUTTON_LABEL_Y: return rgb(0xF0, 0xC0, 0x1E);
    default: return 0;
    }
}

std::uint32_t keyGlyph(SDL_Scancode key) {
    // Relies on SDL numbering the letters in sequence: C is two past A and gives 0xFF23.
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) return 0xFF21 + (key - SDL_SCANCODE_A);
    // SDL places the 0 key after 9, so it lies outside this range and has no glyph.
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_9) return 0xFF11 + (key - SDL_SCANCODE_1);
    switch (key) {
    case SDL_SCANCODE_RETURN: return 0x242E;
    case SDL_SCANCODE_RIGHT: return 0x23F5;
    case SDL_SCANCODE_LEFT: return 0x23F4;
    case SDL_SCANCODE_DOWN: return 0x23F7;
    case SDL_SCANCODE_UP: return 0x23F6;
    case SDL_SCANCODE_RSHIFT: return 0x2450;
    default: return 0;
    }
}

std::uint32_t controllerGlyph(const host::ControllerRow& row, std::uint32_t type) {
    const GlyphRecord& record = recordFor(type);
    switch (row.button) {
    case SDL_GAMEPAD_BUTTON_SOUTH:
    case SDL_GAMEPAD_BUTTON_EAST:
    case SDL_GAMEPAD_BUTTON_WEST:
    case SDL_GAMEPAD_BUTTON_NORTH: return faceGlyph(labelOf(type, row.button));
    case SDL_GAMEPAD_BUTTON_BACK: return record.select;
    case SDL_GAMEPAD_BUTTON_START: return record.start;
    case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER: return record.l1;
    case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER: return record.r1;
    case SDL_GAMEPAD_BUTTON_LEFT_STICK: return 0x21BA;
    case SDL_GAMEPAD_BUTTON_RIGHT_STICK: return 0x21BB;
    case SDL_GAMEPAD_BUTTON_DPAD_UP: return 0x219F;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: return 0x21A1;
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT: return 0x219E;
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: return 0x21A0;
    // A row without a button stands for a trigger; any axis other than the left trigger is taken
    // as the right one.
    case SDL_GAMEPAD_BUTTON_INVALID: return row.axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER ? record.l2 : record.r2;
    default: return 0;
    }
}

}  // namespace

// Kinds outside the three controller families, unknown values included, are named as the keyboard.
std::string_view promptKindName(std::uint8_t kind) {
    switch (kind) {
    case kPromptXbox: return "xbox";
    case kPromptPlaystation: return "playstation";
    case kPromptNintendo: return "nintendo";
    default: return "keyboard";
    }
}

void ButtonPromptStyle::set(std::uint8_t kind, std::uint32_t gamepadType) {
    // Repeating the current choice neither moves the counter nor logs. A new type within one
    // family does both, since PS4 and PS5, for instance, differ in their start and select glyphs.
    if (kind == kind_ && gamepadType == gamepadType_) return;
    kind_ = kind;
    gamepadType_ = gamepadType;
    ++changeCounter_;
    vantor::log::logf(vantor::log::kInfo, "input", "button prompts show the {} glyphs", promptKindName(kind));
}

// The gamepad type is kept, so it is still there when the same controller is used again.
void ButtonPromptStyle::useKeyboard() { set(kPromptKeyboard, gamepadType_); }

// The kind is taken from the type's own record, which keeps the two fields in agreement.
void ButtonPromptStyle::useGamepadType(SDL_GamepadType type) {
    const auto value = static_cast<std::uint32_t>(type);
    set(recordFor(value).kind, value);
}

std::uint32_t ButtonPromptStyle::glyphOf(std::uint16_t bit) const {
    // An empty mask or a combination has no single glyph. The test also guards the row lookup
    // below, as countr_zero of an empty 16-bit mask would be 16, past the last bit; 0x4000 gives
    // 14.
    if (std::popcount(bit) != 1) return 0;
    if (kind_ == kPromptKeyboard) {
        const host::KeyboardRow* row = host::keyboard_row_for_mask(bit);
        // No row means that no key is bound to the button.
        return row == nullptr ? 0 : keyGlyph(row->key);
    }
    return controllerGlyph(host::controller_row_for_bit(static_cast<unsigned>(std::countr_zero(bit))), gamepadType_);
}

std::uint32_t ButtonPromptStyle::colourOf(std::uint16_t bit) const {
    // Keyboard, PlayStation and Nintendo prompts carry no colour, even where a Nintendo label is
    // also A, B, X or Y.
    if (kind_ != kPromptXbox || std::popcount(bit) != 1) return 0;
    const host::ControllerRow& row = host::controller_row_for_bit(static_cast<unsigned>(std::countr_zero(bit)));
    // Triggers are axes, so SDL has no label for them. Shoulders and other buttons do pass, but
    // their label is not a face letter and faceColour answers 0.
    if (row.button == SDL_GAMEPAD_BUTTON_INVALID) return 0;
    return faceColour(labelOf(gamepadType_, row.button));
}

}  // namespace psx::ui
