// The style as the host input service switches it: the player's last device wins.
#include <gtest/gtest.h>

#include <memory>

#include "host/input/host_input.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/input_test_support.hpp"
#include "ui/button_prompt_style.hpp"

namespace {

using psx::ui::ButtonPromptStyle;

TEST(ButtonPromptStyleInput, TheHostInputServiceSwitchesItBetweenAControllerAndTheKeyboard) {
    const knob_test::RuntimeKnob hidden{"TANDREL_SHOW_WINDOW", "0"};
    const knob_test::RuntimeKnob noSettings{"TANDREL_SETTINGS", ""};
    // Events left in SDL's queue by earlier tests could otherwise switch the style.
    input_test::drainEvents();
    psx::host::HostInput input;
    auto owned = std::make_unique<ButtonPromptStyle>();
    // The service takes ownership below, but moving the pointer does not move the object, so this
    // reference stays good as long as the service keeps it.
    const ButtonPromptStyle& style = *owned;
    input.setPrompts(std::move(owned));

    input_test::VirtualPad pad(0x054C, 0x0CE6);  // a DualSense
    input.poll(true, 1);
    EXPECT_EQ(style.kind(), psx::ui::kPromptPlaystation);
    EXPECT_EQ(style.glyphOf(0x4000), 0x21E3u);  // cross
    EXPECT_EQ(style.glyphOf(0x0008), 0x2208u);  // the PS5's start

    // No controller is removed here: one key press is enough to switch the glyphs.
    input_test::pushKey(SDL_SCANCODE_K, true);
    input.pumpEvents();
    EXPECT_EQ(style.kind(), psx::ui::kPromptKeyboard);
    EXPECT_EQ(style.glyphOf(0x4000), 0xFF2Bu);  // K

    // A button on the pad that is still connected switches back, and the exact controller type
    // returns with the family.
    input_test::pushGamepadButton(pad.id, SDL_GAMEPAD_BUTTON_EAST, true);
    input.pumpEvents();
    EXPECT_EQ(style.kind(), psx::ui::kPromptPlaystation);
    EXPECT_EQ(style.gamepadType(), static_cast<std::uint32_t>(SDL_GAMEPAD_TYPE_PS5));
}

}  // namespace
