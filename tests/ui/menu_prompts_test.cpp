/*
 * Checks that the prompts in a menu document show the right glyph or label for the player's input
 * device. A test builds a document from the shared markup, points a style at a gamepad type or
 * leaves it on the keyboard, and hands both to the prompts with a predicate saying which glyphs
 * the font has. Names are resolved at build, text is written at refresh, and the test reads that
 * text back by element id. The style is passed by pointer and changed between refreshes, so it has
 * to outlive the prompts.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/machine/log_capture.hpp"
#include "tests/ui/menu_test_document.hpp"
#include "ui/button_prompt_style.hpp"
#include "ui/menu_prompts.hpp"
#include "ui/prompt_labels.hpp"
#include "ui/rml/markup.hpp"

namespace {

using machine_test::captureLog;
using machine_test::countOf;
using psx::ui::ButtonPromptStyle;
using psx::ui::MenuPrompts;
using ui_test::MenuTestDocument;

// The names cross and x mean one button, while Cross and the empty name match none, so matching is
// case-sensitive. The start glyph sits one div deeper to show that nested elements are found too.
constexpr const char* kDocument = R"(<div>
  <p>Press <glyph id="cross" button="cross"/> or <glyph id="x" button="x"/> to choose</p>
  <glyph id="capital" button="Cross">kept</glyph>
  <glyph id="none" button="">also kept</glyph>
  <glyph id="l3" button="l3"/>
  <div><glyph id="start" button="start"/></div>
</div>)";

// Claims every code point for the font, which keeps the label fallback out of the tests that check
// glyphs.
const auto kAllGlyphs = [](std::uint32_t) { return true; };

ButtonPromptStyle styleOf(SDL_GamepadType type) {
    ButtonPromptStyle style;
    style.useGamepadType(type);
    return style;
}

TEST(MenuPrompts, AnUnknownButtonNameIsReportedOnceAtBuildAndItsElementIsLeftAlone) {
    MenuTestDocument menu(kDocument);
    ButtonPromptStyle style = styleOf(SDL_GAMEPAD_TYPE_PS4);
    std::string log;
    std::unique_ptr<MenuPrompts> prompts;
    // The build itself runs inside the capture because unknown names are reported there, not at
    // refresh.
    log = captureLog("", [&] { prompts = std::make_unique<MenuPrompts>(menu.document(), &style, kAllGlyphs); });
    const char* line = "[rmlui:error] menu prompt button=\"Cross\" names no PSX button; it shows nothing";
    EXPECT_EQ(countOf(log, line), 1u) << log;
    EXPECT_EQ(countOf(log, "menu prompt button=\"\" names no PSX button; it shows nothing"), 1u) << log;
    // Exactly two reports in total means that the valid names cross, x, l3 and start caused none.
    EXPECT_EQ(countOf(log, "names no PSX button"), 2u) << log;

    // The switch to the keyboard forces the second refresh to rewrite, so this covers both a first
    // write and a later one.
    log = captureLog("", [&] {
        prompts->refresh();
        style.useKeyboard();
        prompts->refresh();
    });
    EXPECT_EQ(countOf(log, "names no PSX button"), 0u) << log;
    EXPECT_EQ(menu.textOf("capital"), "kept");
    EXPECT_EQ(menu.textOf("none"), "also kept");
}

TEST(MenuPrompts, EveryNameOfAButtonShowsItsGlyphAndAButtonWithoutOneShowsNothing) {
    MenuTestDocument menu(kDocument);
    ButtonPromptStyle style = styleOf(SDL_GAMEPAD_TYPE_PS4);
    MenuPrompts prompts(menu.document(), &style, kAllGlyphs);
    prompts.refresh();
    EXPECT_EQ(menu.textOf("cross"), psx::rml::toUtf8(U'\u21E3'));
    EXPECT_EQ(menu.textOf("x"), menu.textOf("cross"));
    EXPECT_EQ(menu.textOf("start"), psx::rml::toUtf8(U'\u21E8'));
    EXPECT_EQ(menu.textOf("l3"), psx::rml::toUtf8(U'\u21BA'));

    style.useKeyboard();
    prompts.refresh();
    // U+FF2B is the fullwidth letter K: fullwidth A is U+FF21, and ten letters on gives U+FF2B.
    EXPECT_EQ(menu.textOf("cross"), psx::rml::toUtf8(U'\uFF2B'));
    EXPECT_EQ(menu.textOf("l3"), "");  // no key drives l3
}

TEST(MenuPrompts, TheGlyphsAreRewrittenOnlyWhenTheStyleChanged) {
    MenuTestDocument menu(kDocument);
    ButtonPromptStyle style = styleOf(SDL_GAMEPAD_TYPE_PS5);
    MenuPrompts prompts(menu.document(), &style, kAllGlyphs);
    prompts.refresh();
    const std::string cross = menu.textOf("cross");

    // Content the refresh would overwrite shows whether it wrote at all.
    menu.byId("cross")->setInnerRML("stale");
    // Nothing changed since the last refresh, so a write here would replace the stale text.
    prompts.refresh();
    style.useGamepadType(SDL_GAMEPAD_TYPE_PS5);  // the same controller again: no change
    prompts.refresh();
    EXPECT_EQ(menu.textOf("cross"), "stale");

    style.useKeyboard();
    prompts.refresh();
    EXPECT_EQ(menu.textOf("cross"), psx::rml::toUtf8(U'\uFF2B'));
    style.useGamepadType(SDL_GAMEPAD_TYPE_PS5);
    prompts.refresh();
    EXPECT_EQ(menu.textOf("cross"), cross);
}

TEST(MenuPrompts, TheFirstRefreshWritesEvenBeforeTheStyleEverChanged) {
    MenuTestDocument menu(kDocument);
    ButtonPromptStyle style;  // keyboard, change counter 0
    MenuPrompts prompts(menu.document(), &style, kAllGlyphs);
    // A refresh that only compared the counter with a remembered 0 would take the untouched style
    // for one already shown and write nothing.
    prompts.refresh();
    EXPECT_EQ(menu.textOf("cross"), psx::rml::toUtf8(U'\uFF2B'));
}

TEST(MenuPrompts, WithoutAStyleNothingIsWritten) {
    MenuTestDocument menu(kDocument);
    menu.byId("cross")->setInnerRML("as written");
    MenuPrompts prompts(menu.document(), nullptr, kAllGlyphs);
    prompts.refresh();
    EXPECT_EQ(menu.textOf("cross"), "as written");
    // The start element has no content in the markup, so unwritten means empty.
    EXPECT_EQ(menu.textOf("start"), "");
}

TEST(MenuPrompts, AGlyphThePromptFontLacksShowsItsLabel) {
    const struct {
        const char* what;
        // Kept as an int so that -1 can stand beside the SDL gamepad values.
        int type;  // -1: the keyboard
        const char* id;
        bool fontHasIt;
        std::string shown;
    } cases[] = {
        {"ps4 cross, font", SDL_GAMEPAD_TYPE_PS4, "cross", true, psx::rml::toUtf8(U'\u21E3')},
        {"ps4 cross, no font", SDL_GAMEPAD_TYPE_PS4, "cross", false, "Cross"},
        {"ps4 start, no font", SDL_GAMEPAD_TYPE_PS4, "start", false, "Options"},
        {"ps3 start, no font", SDL_GAMEPAD_TYPE_PS3, "start", false, "Start"},
        {"xbox cross, no font", SDL_GAMEPAD_TYPE_XBOXONE, "cross", false, "A"},
        {"xbox start, no font", SDL_GAMEPAD_TYPE_XBOXONE, "start", false, "Menu"},
        {"switch cross, no font", SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, "cross", false, "B"},
        {"switch start, no font", SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, "start", false, "+"},
        {"stick, no font", SDL_GAMEPAD_TYPE_PS4, "l3", false, "L3"},
        {"key K, no font", -1, "cross", false, "K"},
        {"key Return, no font", -1, "start", false, "Enter"},
        {"key l3, no font", -1, "l3", false, ""},
    };
    for (const auto& c : cases) {
        MenuTestDocument menu(kDocument);
        ButtonPromptStyle style;
        // For -1 the style is left as constructed, which is the keyboard.
        if (c.type >= 0) style.useGamepadType(static_cast<SDL_GamepadType>(c.type));
        // The predicate ignores the code point and answers for the whole font at once.
        MenuPrompts prompts(menu.document(), &style, [&](std::uint32_t) { return c.fontHasIt; });
        prompts.refresh();
        EXPECT_EQ(menu.textOf(c.id), c.shown) << c.what;
    }
}

TEST(MenuPrompts, WithoutAPromptFontEveryPromptShowsItsLabel) {
    MenuTestDocument menu(kDocument);
    ButtonPromptStyle style = styleOf(SDL_GAMEPAD_TYPE_XBOX360);
    // Leaving out the predicate means that no glyph can be drawn, so labels appear even for a
    // known controller.
    MenuPrompts prompts(menu.document(), &style);
    prompts.refresh();
    EXPECT_EQ(menu.textOf("cross"), "A");
    EXPECT_EQ(menu.textOf("start"), "Menu");
}

TEST(MenuPromptsDeathTest, PromptsWithoutTheirDocumentAreABrokenMenu) {
    ButtonPromptStyle style;
    // The death check runs the constructor in a child process and matches this text against what
    // it prints to stderr.
    EXPECT_DEATH(MenuPrompts(nullptr, &style), "menu prompts made without their document");
}

TEST(PromptLabels, EveryGlyphOfEveryStyleHasALabelInPlainAscii) {
    // The first style is not touched and so covers the keyboard.
    ButtonPromptStyle styles[6];
    styles[1].useGamepadType(SDL_GAMEPAD_TYPE_XBOXONE);
    styles[2].useGamepadType(SDL_GAMEPAD_TYPE_PS3);
    styles[3].useGamepadType(SDL_GAMEPAD_TYPE_PS4);
    styles[4].useGamepadType(SDL_GAMEPAD_TYPE_PS5);
    styles[5].useGamepadType(SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO);
    for (const ButtonPromptStyle& style : styles) {
        for (unsigned bit = 0; bit < 16; ++bit) {
            // Asks for one pad button at a time, from 0x0001 for bit 0 to 0x8000 for bit 15.
            const std::uint32_t glyph = style.glyphOf(static_cast<std::uint16_t>(1u << bit));
            // Zero means that the style has no prompt for the button, and zero has no label
            // either, as checked below.
            if (glyph == 0) continue;
            const std::string_view label = psx::ui::promptLabelOf(glyph);
            EXPECT_FALSE(label.empty()) << std::hex << glyph;
            for (const char c : label) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << std::hex << glyph;
        }
    }
    EXPECT_EQ(psx::ui::promptLabelOf(0), "");
    EXPECT_EQ(psx::ui::promptLabelOf('A'), "");
    EXPECT_EQ(psx::ui::promptLabelOf(0xFF10), "");  // the digit 0 is no prompt
    // The letters run from 0xFF21 for A to 0xFF3A for Z, 25 further on. The neighbour 0xFF3B must
    // give nothing.
    EXPECT_EQ(psx::ui::promptLabelOf(0xFF21), "A");
    EXPECT_EQ(psx::ui::promptLabelOf(0xFF3A), "Z");
    EXPECT_EQ(psx::ui::promptLabelOf(0xFF19), "9");
    EXPECT_EQ(psx::ui::promptLabelOf(0xFF3B), "");
}

}  // namespace
