/*
 * Checks which family of button glyphs is shown for a keyboard or a controller type, and which
 * glyph and colour each pad button then gets. A style begins as the keyboard; choosing a
 * controller type sets both the family and the type it remembers, and glyphs and colours are
 * looked up from these two. Most tests build a style per type and compare it with a table, while
 * the last one drives a single style through a sequence and watches its change counter and log.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/machine/log_capture.hpp"
#include "ui/button_prompt_style.hpp"

namespace {

using machine_test::captureLog;
using machine_test::countOf;
using psx::ui::ButtonPromptStyle;
using psx::ui::kPromptKeyboard;
using psx::ui::kPromptNintendo;
using psx::ui::kPromptPlaystation;
using psx::ui::kPromptXbox;
using psx::ui::promptKindName;

// The part of the log line common to all families. Counting it alone shows that nothing was
// logged, whatever the family.
constexpr const char* kLine = "button prompts show the ";

ButtonPromptStyle styleOf(SDL_GamepadType type) {
    ButtonPromptStyle style;
    style.useGamepadType(type);
    return style;
}

TEST(ButtonPromptStyle, EveryControllerTypeSelectsItsFamily) {
    const struct {
        // Held as an int and cast at the call, which keeps the table free of casts and lets the
        // failure message print a number.
        int type;
        std::uint8_t kind;
    } cases[] = {
        {SDL_GAMEPAD_TYPE_UNKNOWN, kPromptXbox},
        {SDL_GAMEPAD_TYPE_STANDARD, kPromptXbox},
        {SDL_GAMEPAD_TYPE_XBOX360, kPromptXbox},
        {SDL_GAMEPAD_TYPE_XBOXONE, kPromptXbox},
        {SDL_GAMEPAD_TYPE_PS3, kPromptPlaystation},
        {SDL_GAMEPAD_TYPE_PS4, kPromptPlaystation},
        {SDL_GAMEPAD_TYPE_PS5, kPromptPlaystation},
        {SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, kPromptNintendo},
        {SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT, kPromptNintendo},
        {SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT, kPromptNintendo},
        {SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, kPromptNintendo},
        {SDL_GAMEPAD_TYPE_COUNT, kPromptXbox},
    };
    // SDL_GAMEPAD_TYPE_COUNT is the end marker of SDL's list and no controller. It falls back to
    // the Xbox family, but the style still remembers the number it was given.
    for (const auto& c : cases) {
        const ButtonPromptStyle style = styleOf(static_cast<SDL_GamepadType>(c.type));
        EXPECT_EQ(style.kind(), c.kind) << c.type;
        EXPECT_EQ(style.gamepadType(), static_cast<std::uint32_t>(c.type));
    }
}

TEST(ButtonPromptStyle, KindNames) {
    const struct {
        std::uint8_t kind;
        const char* name;
    } cases[] = {{0, "keyboard"}, {1, "xbox"}, {2, "playstation"}, {3, "nintendo"}, {4, "keyboard"}, {255, "keyboard"}};
    // Only 0 to 3 are families; the numbers 4 and 255 past them read as the keyboard.
    for (const auto& c : cases) EXPECT_EQ(promptKindName(c.kind), c.name) << int(c.kind);
}

// One pad button's glyph in each style: the keyboard, then the controller types.
struct GlyphRow {
    // The mask of one button in the pad's 16-bit word; the rows cover all sixteen bits.
    std::uint16_t bit;
    // Code points in the prompt font, where 0 means that there is nothing to show, as for l3 and
    // r3 on the keyboard.
    std::uint32_t keyboard, xbox, ps3, ps4, ps5, switchPro;
};

TEST(ButtonPromptStyle, GlyphOfEveryButtonInEveryStyle) {
    // The PlayStation columns differ only in select and start. For the face buttons the position
    // counts and not the letter: cross is the lower button, labelled A on an Xbox pad and B on a
    // Switch pad, so 0x21D3 and 0x21D2 trade places between those columns.
    const GlyphRow rows[] = {
        {0x0001, 0x2450, 0x21FA, 0x21F7, 0x21E6, 0x2206, 0x21FD},  // select
        {0x0002, 0, 0x21BA, 0x21BA, 0x21BA, 0x21BA, 0x21BA},       // l3
        {0x0004, 0, 0x21BB, 0x21BB, 0x21BB, 0x21BB, 0x21BB},       // r3
        {0x0008, 0x242E, 0x21FB, 0x21F8, 0x21E8, 0x2208, 0x21FE},  // start
        {0x0010, 0x23F6, 0x219F, 0x219F, 0x219F, 0x219F, 0x219F},  // up
        {0x0020, 0x23F5, 0x21A0, 0x21A0, 0x21A0, 0x21A0, 0x21A0},  // right
        {0x0040, 0x23F7, 0x21A1, 0x21A1, 0x21A1, 0x21A1, 0x21A1},  // down
        {0x0080, 0x23F4, 0x219E, 0x219E, 0x219E, 0x219E, 0x219E},  // left
        {0x0100, 0xFF11, 0x2196, 0x21B2, 0x21B2, 0x21B2, 0x219A},  // l2
        {0x0200, 0xFF13, 0x2197, 0x21B3, 0x21B3, 0x21B3, 0x219B},  // r2
        {0x0400, 0xFF31, 0x2198, 0x21B0, 0x21B0, 0x21B0, 0x219C},  // l1
        {0x0800, 0xFF25, 0x2199, 0x21B1, 0x21B1, 0x21B1, 0x219D},  // r1
        {0x1000, 0xFF29, 0x21D1, 0x21E1, 0x21E1, 0x21E1, 0x21D0},  // triangle: Y, triangle, X
        {0x2000, 0xFF2C, 0x21D2, 0x21E2, 0x21E2, 0x21E2, 0x21D3},  // circle: B, circle, A
        {0x4000, 0xFF2B, 0x21D3, 0x21E3, 0x21E3, 0x21E3, 0x21D2},  // cross: A, cross, B
        {0x8000, 0xFF2A, 0x21D0, 0x21E0, 0x21E0, 0x21E0, 0x21D1},  // square: X, square, Y
    };
    // A style that was never given a controller shows the keyboard.
    const ButtonPromptStyle keyboard;
    const ButtonPromptStyle xbox = styleOf(SDL_GAMEPAD_TYPE_XBOXONE);
    const ButtonPromptStyle unknown = styleOf(SDL_GAMEPAD_TYPE_UNKNOWN);
    const ButtonPromptStyle ps3 = styleOf(SDL_GAMEPAD_TYPE_PS3);
    const ButtonPromptStyle ps4 = styleOf(SDL_GAMEPAD_TYPE_PS4);
    const ButtonPromptStyle ps5 = styleOf(SDL_GAMEPAD_TYPE_PS5);
    const ButtonPromptStyle switchPro = styleOf(SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO);
    // A single Joy-Con must read the same column as the Switch Pro pad.
    const ButtonPromptStyle joyConLeft = styleOf(SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT);
    ButtonPromptStyle foreign;  // a type past SDL's list reads the default record and labels
    // Family and type are set separately here, which allows a type number that no SDL constant
    // stands for.
    foreign.set(kPromptXbox, 99);
    for (const GlyphRow& row : rows) {
        EXPECT_EQ(keyboard.glyphOf(row.bit), row.keyboard) << std::hex << row.bit;
        EXPECT_EQ(xbox.glyphOf(row.bit), row.xbox) << std::hex << row.bit;
        EXPECT_EQ(unknown.glyphOf(row.bit), row.xbox) << std::hex << row.bit;
        EXPECT_EQ(foreign.glyphOf(row.bit), row.xbox) << std::hex << row.bit;
        EXPECT_EQ(ps3.glyphOf(row.bit), row.ps3) << std::hex << row.bit;
        EXPECT_EQ(ps4.glyphOf(row.bit), row.ps4) << std::hex << row.bit;
        EXPECT_EQ(ps5.glyphOf(row.bit), row.ps5) << std::hex << row.bit;
        EXPECT_EQ(switchPro.glyphOf(row.bit), row.switchPro) << std::hex << row.bit;
        EXPECT_EQ(joyConLeft.glyphOf(row.bit), row.switchPro) << std::hex << row.bit;
    }
}

TEST(ButtonPromptStyle, NoGlyphAndNoColourForAnythingButOneButton) {
    ButtonPromptStyle style;
    // -1 skips the switch, so the first round tests the keyboard. The same style then goes on
    // through the other types.
    for (const int type : {-1, int(SDL_GAMEPAD_TYPE_XBOXONE), int(SDL_GAMEPAD_TYPE_PS4),
                           int(SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO)}) {
        if (type >= 0) style.useGamepadType(static_cast<SDL_GamepadType>(type));
        // No button, then two buttons at once (select with l3, cross with select, cross with
        // square), then all sixteen. A prompt stands for exactly one button, so a combination
        // gives 0 and not the glyph of one of its parts.
        for (const std::uint16_t bits : {0x0000, 0x0003, 0x4001, 0xC000, 0xFFFF}) {
            EXPECT_EQ(style.glyphOf(bits), 0u) << type << " " << std::hex << bits;
            EXPECT_EQ(style.colourOf(bits), 0u) << type << " " << std::hex << bits;
        }
    }
}

TEST(ButtonPromptStyle, OnlyTheXboxFaceButtonsHaveColours) {
    // Red is in the lowest byte, then green, then blue. The bit above them keeps every real
    // colour, even black, different from the 0 that means no colour.
    const auto rgb = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        return 0x01000000 | r | g << 8 | b << 16;
    };
    const ButtonPromptStyle xbox = styleOf(SDL_GAMEPAD_TYPE_XBOX360);
    const ButtonPromptStyle styles[] = {ButtonPromptStyle{}, styleOf(SDL_GAMEPAD_TYPE_PS3),
                                        styleOf(SDL_GAMEPAD_TYPE_PS5),
                                        styleOf(SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR)};
    // Every single-bit mask is tried, so the twelve buttons that are not face buttons must also
    // come out as 0.
    for (unsigned bit = 0; bit < 16; ++bit) {
        const auto mask = static_cast<std::uint16_t>(1u << bit);
        std::uint32_t expected = 0;
        if (mask == 0x4000) expected = rgb(0x5C, 0xB8, 0x3C);  // cross: A
        if (mask == 0x2000) expected = rgb(0xE0, 0x3C, 0x32);  // circle: B
        if (mask == 0x8000) expected = rgb(0x2E, 0x6E, 0xE0);  // square: X
        if (mask == 0x1000) expected = rgb(0xF0, 0xC0, 0x1E);  // triangle: Y
        EXPECT_EQ(xbox.colourOf(mask), expected) << std::hex << mask;
        // The same masks give no colour in the other families, the keyboard among them.
        for (const ButtonPromptStyle& other : styles) {
            EXPECT_EQ(other.colourOf(mask), 0u) << int(other.kind()) << " " << mask;
        }
    }
    // Written out as a number, so the byte order is checked without the helper above: 5C, B8 and
    // 3C appear from the lowest byte upwards.
    EXPECT_EQ(xbox.colourOf(0x4000), 0x013CB85Cu);
    EXPECT_EQ(xbox.colourOf(0x0100), 0u);  // l2 is a trigger: no button, no label
}

TEST(ButtonPromptStyle, TheSwitchProShowsItsStartAndWhateverSdlLabelsItsSouthButton) {
    const ButtonPromptStyle style = styleOf(SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO);
    EXPECT_EQ(style.glyphOf(0x0008), 0x21FEu);
    // The label is requested from SDL at run time, so the expected glyph follows the SDL library
    // that the test is linked with.
    const SDL_GamepadButtonLabel label =
        SDL_GetGamepadButtonLabelForType(SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, SDL_GAMEPAD_BUTTON_SOUTH);
    const std::uint32_t expected = label == SDL_GAMEPAD_BUTTON_LABEL_A   ? 0x21D3
                                   : label == SDL_GAMEPAD_BUTTON_LABEL_B ? 0x21D2
                                   : label == SDL_GAMEPAD_BUTTON_LABEL_X ? 0x21D0
                                   : label == SDL_GAMEPAD_BUTTON_LABEL_Y ? 0x21D1
                                                                         : 0;
    // An unrecognised label would make the expected value 0, and a style without a glyph would
    // then pass the comparison below.
    EXPECT_NE(expected, 0u);
    EXPECT_EQ(style.glyphOf(0x4000), expected);
}

TEST(ButtonPromptStyle, AKeyKeepsTheControllersTypeSoItsNextPressIsAChangeAgain) {
    ButtonPromptStyle style;
    // Only differences from this starting value are checked, not the value itself.
    std::uint32_t counter = style.changeCounter();
    // The steps share one style, so each depends on those before it and their order matters.
    const struct {
        const char* what;
        bool keyboard;
        SDL_GamepadType type;
        std::uint8_t kind;
        // SDL's number for the type: 3 is Xbox One, 5 PS4, 6 PS5 and 7 Switch Pro. The key steps
        // expect 5 because the keyboard changes the family and leaves the type as it was.
        std::uint32_t keptType;
        const char* logged;  // null: no change
    } steps[] = {
        {"ps4 press", false, SDL_GAMEPAD_TYPE_PS4, kPromptPlaystation, 5, "playstation"},
        {"ps4 press again", false, SDL_GAMEPAD_TYPE_PS4, kPromptPlaystation, 5, nullptr},
        {"key", true, {}, kPromptKeyboard, 5, "keyboard"},
        {"key again", true, {}, kPromptKeyboard, 5, nullptr},
        {"ps4 press after the key", false, SDL_GAMEPAD_TYPE_PS4, kPromptPlaystation, 5, "playstation"},
        {"ps5 press", false, SDL_GAMEPAD_TYPE_PS5, kPromptPlaystation, 6, "playstation"},
        {"switch press", false, SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, kPromptNintendo, 7, "nintendo"},
        {"xbox press", false, SDL_GAMEPAD_TYPE_XBOXONE, kPromptXbox, 3, "xbox"},
    };
    for (const auto& step : steps) {
        const std::string log = captureLog("", [&] {
            // The key steps leave their type field empty, and it is not read for them.
            if (step.keyboard) {
                style.useKeyboard();
            } else {
                style.useGamepadType(step.type);
            }
        });
        EXPECT_EQ(style.kind(), step.kind) << step.what;
        EXPECT_EQ(style.gamepadType(), step.keptType) << step.what;
        // Choosing what is already shown must neither move the counter nor write to the log.
        if (step.logged == nullptr) {
            EXPECT_EQ(style.changeCounter(), counter) << step.what;
            EXPECT_EQ(countOf(log, kLine), 0u) << step.what << ": " << log;
        } else {
            // Exactly one step per change. Going from PS4 to PS5 counts although the family stays
            // the same, since start and select have different glyphs there.
            EXPECT_EQ(style.changeCounter(), ++counter) << step.what;
            const std::string line = std::string("[input] ") + kLine + step.logged + " glyphs";
            EXPECT_EQ(countOf(log, line), 1u) << step.what << ": " << log;
        }
    }
}

}  // namespace
