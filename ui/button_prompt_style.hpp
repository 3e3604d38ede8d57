#pragma once
// The button prompts follow the device the player last used: the keyboard's keys or the buttons
// of an Xbox-style, PlayStation or Nintendo controller. The style turns a pad button into its
// character of the prompt font "promptfont.ttf" and, on Xbox-style controllers, into the face
// button's colour. The host input service owns the process's one style and switches it as input
// arrives; the menu's prompts and the outline atlas read it and follow its change counter.

#include <SDL3/SDL_gamepad.h>

#include <cstdint>
#include <string_view>

#include "host/input/button_prompts.hpp"
#include "present/outline/prompt_glyph_style.hpp"

namespace psx::ui {

inline constexpr std::uint8_t kPromptKeyboard = 0;
inline constexpr std::uint8_t kPromptXbox = 1;
inline constexpr std::uint8_t kPromptPlaystation = present::kPromptKindPlaystation;
inline constexpr std::uint8_t kPromptNintendo = 3;

// "keyboard" for any kind it does not know.
std::string_view promptKindName(std::uint8_t kind);

// A face button's colour: this flag with red in the low byte, then green, then blue.
inline constexpr std::uint32_t kPromptColourPresent = 0x01000000;

class ButtonPromptStyle final : public host::ButtonPrompts, public present::PromptGlyphStyle {
public:
    void set(std::uint8_t kind, std::uint32_t gamepadType);
    // The controller's type is kept, so that pressing its buttons again is a change.
    void useKeyboard() override;
    void useGamepadType(SDL_GamepadType type) override;

    // The prompt font's code point of one pad button (a single bit), 0 for none.
    std::uint32_t glyphOf(std::uint16_t bit) const override;
    // The button's colour as kPromptColourPresent | r | g << 8 | b << 16, 0 for none.
    std::uint32_t colourOf(std::uint16_t bit) const override;

    std::uint8_t kind() const override { return kind_; }
    std::uint32_t gamepadType() const { return gamepadType_; }
    // Moves on every change of kind or type.
    std::uint32_t changeCounter() const { return changeCounter_; }

private:
    std::uint8_t kind_ = kPromptKeyboard;
    std::uint32_t gamepadType_ = 0;
    std::uint32_t changeCounter_ = 0;
};

}  // namespace psx::ui
