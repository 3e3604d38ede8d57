/*
 * Drives MenuDocument over small documents, with a fake machine behind it, and checks focus,
 * panes, values, log lines and the requests that reach the machine. Constructing the menu pairs
 * tabs with panes, generates the title's rows and binds each row by its attribute, so the machine
 * has to be set up before build(). After that open() shows the selected pane, keys, pad buttons
 * and clicks move the focus or change what a row is bound to, and the values are written into the
 * document while the menu is open. The last tests cover the shipped document and the button
 * prompts.
 */
#include "ui/menu_document.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "menu_fake_machine.hpp"
#include "menu_test_support.hpp"
#include "one_glyph_font.hpp"
#include "tests/machine/log_capture.hpp"
#include "ui/menu_tabs.hpp"
#include "ui/rml/markup.hpp"

namespace psx::ui {
namespace {

using machine_test::captureLog;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// A menu over markup of the test's own, in a context of its own.
class MenuFixture : public testing::Test {
protected:
    // The variable is static and outlives each fixture, so a step made in one test would otherwise
    // be the starting value of the next.
    void TearDown() override { menu_test::SettingsFile::clear(speed_); }

    // May be called several times in a test. Each call loads a new document and replaces the menu,
    // so a reference returned earlier is dead afterwards. The replacement is constructed before
    // the assignment destroys the old menu.
    MenuDocument& build(std::string_view rml, bool with_machine = true) {
        document_ = context_.loadDocumentFromMemory(rml);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a reference.
        EXPECT_NE(document_, nullptr) << rml;
        // Binding happens in the constructor, so the capture has to surround it to catch the
        // reports about rows and panes.
        log_ = captureLog("rmlui", [&] {
            menu_ = std::make_unique<MenuDocument>(&context_, document_, with_machine ? &machine_ : nullptr);
        });
        return *menu_;
    }
    rml::Element* by_id(std::string_view id) { return document_->getElementById(id); }
    std::string focused_id() {
        rml::Element* focused = context_.getFocusElement();
        // A marker of its own for no focus, since a focused element without an id gives an empty
        // string.
        return focused == nullptr ? "<none>" : focused->getId();
    }
    std::vector<bool> shown_panes() {
        std::vector<bool> shown;
        // Reads the panes' pseudo-class in document order, so the tests judge what the document
        // would show and not what the menu believes.
        for (rml::Element* pane : document_->getElementsByTagName("pane")) shown.push_back(pane->isPseudoClassSet("shown"));
        return shown;
    }

    static inline vantor::cvar::Var<std::int32_t> speed_{"test_menu_speed", {}, 5};
    // The comma expression registers the variable once, during static initialisation, and gives
    // the flag a value to hold. It stands after speed_ so that the variable exists first.
    static inline const bool registered_ = (vantor::cvar::register_var(speed_), true);
    // The label holds every kind of character the markup has to escape here: angle brackets, an
    // ampersand and double quotes. The machine does not offer the setting until a test passes it
    // to setTitleSettings.
    const game::TitleSetting settings_[1] = {
        {.name = "test_menu_speed", .label = "Speed <fast> & \"slow\"", .variable = &speed_, .min = 0, .max = 10,
         .step = 1},
    };

    menu_test::SettingsFile file_;
    menu_test::FakeMachine machine_;
    rml::Context context_{"menu", {1280, 720}, nullptr, nullptr};
    rml::ElementDocument* document_ = nullptr;
    // Declared after the machine and the context it is given pointers to, so that it is destroyed
    // before them.
    std::unique_ptr<MenuDocument> menu_;
    std::string log_;
};

TEST_F(MenuFixture, WithoutATabBarThePanesAreBuiltAndLeftRightStayOnTheRow) {
    MenuDocument& menu = build(
        "<pane><select-button id=\"close\" action=\"close\"><key>Close</key><value/></select-button></pane>");
    EXPECT_THAT(log_, HasSubstr("menu built: 0 tabs, 1 panes, 1 rows, 0 readouts\n"));
    EXPECT_EQ(menu.tab_bar(), nullptr);
    // With no tab bar nothing selects a pane, so the test shows it by hand before a row can take
    // the focus.
    menu.panes()[0]->set_shown(true);
    menu.open();
    EXPECT_TRUE(menu.panes()[0]->focus_first_row());
    for (SDL_Keycode key : {SDLK_LEFT, SDLK_RIGHT}) {
        // Left and Right are consumed even though the row has nothing to step and there is no
        // other tab to go to.
        EXPECT_TRUE(menu.on_key(key));
        EXPECT_EQ(focused_id(), "close");
        EXPECT_TRUE(menu.is_open());
    }
}

TEST_F(MenuFixture, MoreTabsThanPanesIsReportedAndTheUnpairedTabShowsNoPane) {
    MenuDocument& menu = build("<tab-bar><tab>A</tab><tab>B</tab><tab>C</tab></tab-bar><pane/><pane/>");
    EXPECT_THAT(log_, HasSubstr("menu document mismatch: 3 <tab> vs 2 <pane>; 1 of them pair with nothing"));
    EXPECT_THAT(log_, HasSubstr("menu built: 3 tabs, 2 panes, 0 rows, 0 readouts\n"));
    EXPECT_EQ(shown_panes(), (std::vector<bool>{true, false}));
    // Tab 2 has no pane of the same index. Selecting it must still hide the pane shown before, so
    // both read false.
    menu.tab_bar()->select(2);
    EXPECT_EQ(shown_panes(), (std::vector<bool>{false, false}));
    menu.tab_bar()->select(1);
    EXPECT_EQ(shown_panes(), (std::vector<bool>{false, true}));
}

TEST_F(MenuFixture, TitleSettingsAreWrittenIntoTheirElementAsRows) {
    constexpr const char* kRml = "<pane><div id=\"title_settings\"><p>as written</p></div></pane>";
    build(kRml);  // the title declares none
    EXPECT_EQ(by_id("title_settings")->getInnerRML(), "<p>as written</p>");

    // The setting stays with the machine for the rest of the test, so the last build shows that
    // leaving out the machine is enough to keep the element as written.
    machine_.setTitleSettings(settings_);
    MenuDocument& menu = build(kRml);
    // The generated rows replace the element's former content, and the label is encoded on the way
    // in; unescaped, its `<fast>` would be read as a tag.
    EXPECT_EQ(by_id("title_settings")->getInnerRML(),
              "<div class=\"section-heading spaced\">Enhancements</div><select-button adjust=\"title:test_menu_speed\">"
              "<key>Speed &lt;fast&gt; &amp; &quot;slow&quot;</key><value></value></select-button>");
    ASSERT_EQ(menu.row_count(), 1);
    EXPECT_EQ(menu.unrecognised(), 0u);
    EXPECT_TRUE(menu.panes()[0]->rows()[0]->binding()->adjustable());

    build(kRml, false);  // no machine, no settings
    EXPECT_EQ(by_id("title_settings")->getInnerRML(), "<p>as written</p>");
}

TEST_F(MenuFixture, RowsThatNameNothingAreInertCountedAndReported) {
    machine_.setTitleSettings(settings_);
    // Rows A to E each fail in their own way: a setting the title does not declare, an adjust
    // value without a known prefix, an unknown toggle, no attribute at all and a debug name with
    // no debug menu behind it. F and G are the working rows beside them.
    MenuDocument& menu = build(
        "<pane>"
        "<select-button adjust=\"title:nope\"><key>A</key></select-button>"
        "<select-button adjust=\"speed\"><key>B</key></select-button>"
        "<select-button toggle=\"vsync\"><key>C</key></select-button>"
        "<select-button><key>D</key></select-button>"
        "<select-button adjust=\"debug:nothing\"><key>E</key></select-button>"
        "<select-button adjust=\"title:test_menu_speed\"><key>F</key><value/></select-button>"
        "<select-button action=\"close\" toggle=\"vsync\"><key>G</key></select-button>"
        "</pane>");
    EXPECT_THAT(log_, HasSubstr("menu row adjust=\"title:nope\" is unrecognised and inert"));
    EXPECT_THAT(log_, HasSubstr("menu row adjust=\"speed\" is unrecognised and inert"));
    EXPECT_THAT(log_, HasSubstr("menu row toggle=\"vsync\" is unrecognised and inert (6 toggles exist)"));
    EXPECT_THAT(log_, HasSubstr("menu row has no action/toggle/adjust attribute; it is focusable but inert"));
    EXPECT_THAT(log_, HasSubstr("menu row \"debug:nothing\" names no verb or parameter of the title's debug menu"));
    EXPECT_THAT(log_, HasSubstr("menu built: 0 tabs, 1 panes, 7 rows, 0 readouts, with the unrecognised rows "
                                "reported above\n"));
    // Inert rows still count among the seven, so five unrecognised leaves F and G bound.
    EXPECT_EQ(menu.unrecognised(), 5u);
    const std::vector<MenuRow*>& rows = menu.panes()[0]->rows();
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t i : {0u, 1u, 2u, 3u, 4u}) EXPECT_EQ(rows[i]->binding(), nullptr) << i;
    EXPECT_NE(rows[5]->binding(), nullptr);
    EXPECT_NE(rows[6]->binding(), nullptr);  // the action wins over the toggle
}

TEST_F(MenuFixture, ReturnToSelectorOnlyForAMachineFromTheSelector) {
    constexpr const char* kRml =
        "<pane><select-button action=\"return_to_selector\"><key>Back</key><value/></select-button></pane>";
    for (bool from_selector : {false, true}) {
        machine_.fromSelector = from_selector;
        // The machine is shared by both rounds, so its counter has to start again for each.
        machine_.returnRequests = 0;
        MenuDocument& menu = build(kRml);
        EXPECT_EQ(menu.row_count(), from_selector ? 1 : 0) << from_selector;
        // An empty string means that no display was set on the row, so it shows as it normally
        // would; a row that cannot be used is hidden and also left out of the row count.
        EXPECT_EQ(document_->querySelector("select-button")->getProperty("display"), from_selector ? "" : "none");
        EXPECT_EQ(menu.action_enabled("return_to_selector"), from_selector);
        menu.open();
        // The action closes the menu in both rounds, but the request reaches the machine only when
        // it came from the selector.
        menu.run_action("return_to_selector");
        EXPECT_FALSE(menu.is_open());
        EXPECT_FALSE(document_->isVisible());
        EXPECT_EQ(machine_.returnRequests, from_selector ? 1 : 0);
    }
    MenuDocument& without = build(kRml, false);
    EXPECT_FALSE(without.action_enabled("return_to_selector"));
    without.open();
    // With no machine there is nobody to ask, and the action still has to close the menu.
    without.run_action("return_to_selector");
    EXPECT_FALSE(without.is_open());
}

TEST_F(MenuFixture, QuitAsksTheMachineToEndTheSessionAndUnknownActionsDoNothing) {
    MenuDocument& menu = build("<pane/>");
    menu.open();
    const std::string log = captureLog("rmlui", [&] {
        menu.run_action("quit");
        menu.run_action("reboot");
    });
    // Exactly one, so the unknown action that followed was not passed on as a quit.
    EXPECT_EQ(machine_.quitRequests, 1);
    EXPECT_THAT(log, HasSubstr("quit from menu"));
    EXPECT_THAT(log, HasSubstr("menu row action=\"reboot\" is unrecognised; the button does nothing"));
    // Unlike the return to the selector, quitting leaves the menu open.
    EXPECT_TRUE(menu.is_open());
}

// The process goes on after a quit: the session's own teardown ends it.
TEST_F(MenuFixture, QuitDoesNotEndTheProcess) {
    MenuDocument& menu = build("<pane/>");
    // The block runs in a child process, so its change to quitRequests is not visible here. The
    // exit code carries the result out: 7 if one request was counted, 8 otherwise. The text on
    // stderr shows that execution went on past the quit.
    EXPECT_EXIT(
        {
            menu.run_action("quit");
            std::fputs("still running", stderr);
            std::exit(machine_.quitRequests == 1 ? 7 : 8);
        },
        testing::ExitedWithCode(7), "still running");
}

TEST_F(MenuFixture, KeysAndPadAreIgnoredWhileClosedAndUnmappedOnesNotConsumed) {
    MenuDocument& menu = build("<pane><select-button action=\"close\"><key>C</key></select-button></pane>");
    EXPECT_FALSE(menu.is_open());
    for (SDL_Keycode key : {SDLK_RETURN, SDLK_DOWN, SDLK_A}) EXPECT_FALSE(menu.on_key(key)) << key;
    // A closed menu must report input as not consumed, even for buttons it would act on when open.
    for (std::uint16_t bit : {0x4000, 0x0040, 0x0008}) EXPECT_FALSE(menu.on_pad(bit)) << bit;
    menu.open();
    // Enter with no focused row is consumed and does nothing.
    ASSERT_EQ(context_.getFocusElement(), nullptr);
    EXPECT_TRUE(menu.on_key(SDLK_RETURN));
    EXPECT_TRUE(menu.is_open());
    for (SDL_Keycode key : {SDLK_A, SDLK_ESCAPE, SDLK_TAB, SDLK_KP_2}) EXPECT_FALSE(menu.on_key(key)) << key;
    // A press is matched as a whole value, not bit by bit: 0x6000 is 0x4000 and 0x2000 together,
    // each of which works alone in the navigation cases, and the pair is not consumed.
    for (std::uint16_t bit : {0x0000, 0x0008, 0x0001, 0x1000, 0x8000, 0x0400, 0x6000, 0xFFFF})
        EXPECT_FALSE(menu.on_pad(bit)) << bit;
    EXPECT_TRUE(menu.is_open());
}

// A tab whose pane has no row leaves nothing focused: the row of the pane it hid must not be
// the one a confirm press activates.
TEST_F(MenuFixture, AConfirmOnATabWithoutRowsActivatesNoHiddenRow) {
    MenuDocument& menu =
        build("<tab-bar><tab>Game</tab><tab>About</tab></tab-bar>"
              "<pane><select-button id=\"quit\" action=\"quit\"><key>Quit</key><value/></select-button></pane>"
              "<pane><p>Nothing to choose here.</p></pane>");
    menu.open();
    ASSERT_EQ(focused_id(), "quit");
    // The Quit row has nothing to step, so Right moves to the next tab. That hides the pane whose
    // row had the focus, which sets up the situation under test.
    EXPECT_TRUE(menu.on_key(SDLK_RIGHT));
    ASSERT_EQ(menu.tab_bar()->selected(), 1);
    ASSERT_EQ(shown_panes(), (std::vector<bool>{false, true}));
    // The press is consumed even though nothing is focused, so success has to be judged by the
    // quit count.
    EXPECT_TRUE(menu.on_pad(0x4000));
    EXPECT_EQ(machine_.quitRequests, 0) << "the Quit row of the hidden pane was activated";
    EXPECT_EQ(focused_id(), "<none>");
}

// Three tabs over panes of two, one and one rows, with ids on everything that can take the focus
// so that focused_id() can name it. The speed row is bound only if the machine has settings_ when
// the menu is built; otherwise it is inert.
constexpr const char* kNavigation =
    "<tab-bar><tab id=\"t0\">A</tab><tab id=\"t1\">B</tab><tab id=\"t2\">C</tab></tab-bar>"
    "<pane>"
    "<select-button id=\"aspect\" toggle=\"aspect\"><key>Aspect</key><value id=\"aspect_value\"/></select-button>"
    "<select-button id=\"speed\" adjust=\"title:test_menu_speed\"><key>Speed</key><value id=\"speed_value\"/>"
    "</select-button>"
    "</pane>"
    "<pane><select-button id=\"close\" action=\"close\"><key>Close</key><value/></select-button></pane>"
    "<pane><select-button id=\"quit\" action=\"quit\"><key>Quit</key><value/></select-button></pane>";

// One key press or one pad button.
struct Input {
    bool pad;
    // Holds either an SDL key code or a pad bit, and is wide enough for both; the pad flag tells
    // which, and the bit is narrowed again where it is sent.
    std::uint32_t code;
};
Input key(SDL_Keycode code) { return {false, code}; }
Input pad(std::uint16_t bit) { return {true, bit}; }

struct NavigationCase {
    const char* what;
    std::vector<Input> inputs;
    // After the inputs:
    int tab;
    const char* focused;
    const char* aspect;
    std::int32_t speed;
    bool open;
};

// Every case starts from a freshly opened menu: first tab, its first row focused, aspect
// Vanilla, speed 5.
TEST_F(MenuFixture, NavigationByKeyAndByPad) {
    // Focus and selection are separate. Up from the first row reaches the last tab, t2, while tab
    // 0 stays selected. Down twice goes from aspect to speed and then to t0, skipping close and
    // quit because their panes are hidden. Values follow the same tracing: two Enters take the
    // aspect from Vanilla through 16:9 to 21:9, and two Lefts take the speed from 5 to 3.
    const NavigationCase cases[] = {
        {"nothing", {}, 0, "aspect", "Vanilla", 5, true},
        {"Down", {key(SDLK_DOWN)}, 0, "speed", "Vanilla", 5, true},
        {"pad Down", {pad(0x0040)}, 0, "speed", "Vanilla", 5, true},
        {"Down Up", {key(SDLK_DOWN), key(SDLK_UP)}, 0, "aspect", "Vanilla", 5, true},
        {"pad Down Up", {pad(0x0040), pad(0x0010)}, 0, "aspect", "Vanilla", 5, true},
        // The focus runs over the tabs too, in document order, and wraps.
        {"Up", {key(SDLK_UP)}, 0, "t2", "Vanilla", 5, true},
        {"Down Down", {key(SDLK_DOWN), key(SDLK_DOWN)}, 0, "t0", "Vanilla", 5, true},
        {"Return", {key(SDLK_RETURN)}, 0, "aspect", "16:9", 5, true},
        {"Space", {key(SDLK_SPACE)}, 0, "aspect", "16:9", 5, true},
        {"keypad Enter twice", {key(SDLK_KP_ENTER), key(SDLK_KP_ENTER)}, 0, "aspect", "21:9", 5, true},
        {"Cross", {pad(0x4000)}, 0, "aspect", "16:9", 5, true},
        {"Circle", {pad(0x2000)}, 0, "<none>", "Vanilla", 5, false},
        // Left and Right on a row that does not step move between tabs, wrapping.
        {"Right on a toggle", {key(SDLK_RIGHT)}, 1, "close", "Vanilla", 5, true},
        {"Left on a toggle", {key(SDLK_LEFT)}, 2, "quit", "Vanilla", 5, true},
        {"pad Left on a toggle", {pad(0x0080)}, 2, "quit", "Vanilla", 5, true},
        {"Right Right Right", {key(SDLK_RIGHT), key(SDLK_RIGHT), key(SDLK_RIGHT)}, 0, "aspect", "Vanilla", 5, true},
        // On a stepped row they step it.
        {"Right on a setting", {key(SDLK_DOWN), key(SDLK_RIGHT)}, 0, "speed", "Vanilla", 6, true},
        {"Left on a setting", {key(SDLK_DOWN), key(SDLK_LEFT), key(SDLK_LEFT)}, 0, "speed", "Vanilla", 3, true},
        {"pad Right on a setting", {pad(0x0040), pad(0x0020)}, 0, "speed", "Vanilla", 6, true},
        {"Enter on a setting", {key(SDLK_DOWN), key(SDLK_RETURN)}, 0, "speed", "Vanilla", 6, true},
        // Enter on a focused tab is no row: nothing happens.
        {"Enter on a tab", {key(SDLK_UP), key(SDLK_RETURN)}, 0, "t2", "Vanilla", 5, true},
        {"Left on a tab", {key(SDLK_UP), key(SDLK_LEFT)}, 2, "quit", "Vanilla", 5, true},
        // The close row closes the menu.
        {"close row", {key(SDLK_RIGHT), pad(0x4000)}, 1, "<none>", "Vanilla", 5, false},
    };
    // Has to come before the first build, as the speed row is bound when the menu is constructed.
    machine_.setTitleSettings(settings_);
    machine_.video.refresh();
    for (const NavigationCase& c : cases) {
        // Both variables outlive a case. Without clearing, the 16:9 left by one case would be the
        // starting point of the next.
        menu_test::SettingsFile::clear(*vantor::cvar::find("aspect"));
        menu_test::SettingsFile::clear(speed_);
        machine_.video.refresh();
        MenuDocument& menu = build(kNavigation);
        menu.open();
        // The expectations count from this row, so a case with another start would say nothing
        // about its inputs.
        ASSERT_EQ(focused_id(), "aspect") << c.what;
        for (const Input& input : c.inputs) {
            const bool handled = input.pad ? menu.on_pad(static_cast<std::uint16_t>(input.code)) : menu.on_key(input.code);
            // Inputs that change nothing, such as Enter on a tab, must be consumed as well.
            EXPECT_TRUE(handled) << c.what;
        }
        // State, visibility and focus are compared before the menu is opened again below, since
        // opening would alter all three.
        EXPECT_EQ(menu.is_open(), c.open) << c.what;
        EXPECT_EQ(document_->isVisible(), c.open) << c.what;
        EXPECT_EQ(menu.tab_bar()->selected(), c.tab) << c.what;
        EXPECT_EQ(focused_id(), c.focused) << c.what;
        menu.open();  // the values show whether or not the case closed the menu
        menu.refresh();
        EXPECT_EQ(by_id("aspect_value")->getInnerText(), c.aspect) << c.what;
        EXPECT_EQ(speed_.get(), c.speed) << c.what;
    }
}

TEST_F(MenuFixture, OpeningShowsTheSelectedPaneAndFocusesItsFirstRowClosingDropsTheFocus) {
    MenuDocument& menu = build(kNavigation);
    EXPECT_FALSE(document_->isVisible());
    EXPECT_EQ(focused_id(), "<none>");
    menu.open();
    EXPECT_TRUE(document_->isVisible());
    EXPECT_EQ(focused_id(), "aspect");
    menu.tab_bar()->select(1);
    menu.close();
    EXPECT_FALSE(document_->isVisible());
    // Closing has to clear the focus in the context itself, or a hidden row would keep it.
    EXPECT_EQ(context_.getFocusElement(), nullptr);
    menu.open();  // the tab bar keeps its tab between openings
    EXPECT_EQ(menu.tab_bar()->selected(), 1);
    EXPECT_EQ(shown_panes(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(focused_id(), "close");
}

TEST_F(MenuFixture, RefreshWritesValuesOnlyWhileOpen) {
    MenuDocument& menu = build(kNavigation);
    // A refresh of a closed menu must leave the value element empty.
    menu.refresh();
    EXPECT_EQ(by_id("aspect_value")->getInnerRML(), "");
    // Opening alone fills in the values; no refresh is called between this and the check.
    menu.open();
    EXPECT_EQ(by_id("aspect_value")->getInnerRML(), "Vanilla");
}

TEST_F(MenuFixture, AClickedRowTakesTheFocusAndIsActivated) {
    machine_.setTitleSettings(settings_);
    MenuDocument& menu = build(kNavigation);
    menu.open();
    // The click goes to the key element inside the row, as a pointer would hit it, so it has to
    // travel up to the row. That focuses the row and activates it like Enter, which steps the
    // setting by 1 from 5 to 6.
    by_id("speed")->querySelector("key")->dispatchEvent(rml::EventId::Click);
    EXPECT_EQ(focused_id(), "speed");
    EXPECT_EQ(speed_.get(), 6);
}

TEST_F(MenuFixture, DumpListsPanesAndRows) {
    machine_.setTitleSettings(settings_);
    MenuDocument& menu = build(kNavigation);
    menu.open();
    const std::string log = captureLog("rmlui", [&] { menu.dump(); });
    // The four rows are two in the first pane and one in each of the others. The first pane
    // carries both marks, being selected and shown, and the others carry none. A row without a
    // value to show, like Quit, is listed with an empty one.
    EXPECT_THAT(log, HasSubstr("MENU: 3 tabs, 3 panes, 4 rows, 0 readouts, 0 unrecognised row(s)\n"));
    EXPECT_THAT(log, HasSubstr("  pane 0 [SELECTED] [shown]: 2 row(s)\n"));
    EXPECT_THAT(log, HasSubstr("    toggle=\"aspect\" \"Aspect\" = \"Vanilla\"\n"));
    EXPECT_THAT(log, HasSubstr("    adjust=\"title:test_menu_speed\" \"Speed\" = \"5\"\n"));
    EXPECT_THAT(log, HasSubstr("  pane 1: 1 row(s)\n"));
    EXPECT_THAT(log, HasSubstr("    action=\"quit\" \"Quit\" = \"\"\n"));
}

TEST_F(MenuFixture, TheDebugTabIsGeneratedBoundAndShowsItsReplies) {
    game::TitleDebugMenu debug;
    // One verb with one numeric parameter from 1 to 3. The handler answers with the number it
    // receives, so the reply proves which value was passed.
    debug.verbs.push_back({.name = "echo",
                           .help = "Echo",
                           .parameters = {{.name = "times", .kind = game::DebugParameterKind::Number, .min = 1, .max = 3}},
                           .menu = true,
                           .handler = [](Core&, std::span<const game::DebugArgument> arguments, std::string& reply) {
                               reply = "echoed " + std::to_string(arguments[0].number);
                           }});
    // A section lists its verbs by their index in debug.verbs, so 0 means the echo verb just
    // added.
    debug.sections.push_back({.name = "Tools", .verbs = {0}, .readouts = {}});
    // The rows are generated while the menu is constructed, so the debug menu has to be in place
    // first.
    machine_.setDebugMenu(&debug);
    MenuDocument& menu = build(
        "<tab-bar><tab>Debug</tab><tab>About</tab></tab-bar>"
        "<pane><div id=\"title_debug\"></div><p id=\"debug_status\"></p></pane>"
        "<pane><div id=\"about\"></div></pane>");
    EXPECT_EQ(menu.unrecognised(), 0u) << log_;
    ASSERT_EQ(menu.row_count(), 2);  // the parameter and the run row
    EXPECT_THAT(by_id("about")->getInnerText(), HasSubstr("Build "));
    menu.open();
    const std::vector<MenuRow*>& rows = menu.panes()[0]->rows();
    EXPECT_EQ(menu.panes()[0]->row_for(context_.getFocusElement()), rows[0]);
    EXPECT_TRUE(menu.on_key(SDLK_RIGHT));  // the parameter row steps: 1 to 2
    // Still the first tab, so Right was taken as a step of the parameter and not as a move between
    // tabs.
    EXPECT_EQ(menu.tab_bar()->selected(), 0);
    EXPECT_TRUE(menu.on_key(SDLK_DOWN));
    ASSERT_EQ(menu.panes()[0]->row_for(context_.getFocusElement()), rows[1]);
    // The run row passes the parameter row's current value, 2, to the handler, and the reply is
    // written into the debug_status element.
    EXPECT_TRUE(menu.on_pad(0x4000));
    EXPECT_EQ(by_id("debug_status")->getInnerText(), "echoed 2");
}

TEST_F(MenuFixture, ANullDocumentGivesAnEmptyMenu) {
    // Constructed directly, since build() expects a document. Opening has no effect without one,
    // so the key is not consumed, and dump() only has to return.
    MenuDocument menu(&context_, nullptr, &machine_);
    menu.open();
    EXPECT_FALSE(menu.is_open());
    EXPECT_FALSE(menu.on_key(SDLK_RETURN));
    EXPECT_EQ(menu.row_count(), 0);
    menu.dump();
}

TEST_F(MenuFixture, TheShippedMenuBindsEveryRow) {
    const std::filesystem::path path = std::filesystem::path(TANDREL_SOURCE_DIR) / "assets/rml/menu.rml";
    machine_.setTitleSettings(settings_);
    struct Case {
        bool machine, selector, offers;
        // The count follows from what the machine offers. Six rows are there with a plain machine,
        // three video rows and the return row bring it to ten, and without a machine only resume
        // and quit are left.
        int rows;
    } cases[] = {
        // fullscreen, aspect, ires, the title's setting; resume, quit
        {true, false, false, 6},
        // and widescreen, 60 fps, depth; return to the selector
        {true, true, true, 10},
        // no machine: no toggles, no title settings
        {false, false, false, 2},
    };
    for (const Case& c : cases) {
        // Set before the menu is constructed, because that is when rows the machine cannot serve
        // are left out.
        machine_.fromSelector = c.selector;
        machine_.video.declaresInterpolation = machine_.video.depthAvailable = machine_.video.widescreenCrop = c.offers;
        // Loaded again for each case, since building a menu writes generated rows into the
        // document.
        document_ = context_.loadDocument(path);
        ASSERT_NE(document_, nullptr) << path;
        log_ = captureLog("rmlui", [&] {
            menu_ = std::make_unique<MenuDocument>(&context_, document_, c.machine ? &machine_ : nullptr);
        });
        // The captured log is printed on failure, as it names the rows that were not recognised.
        EXPECT_EQ(menu_->unrecognised(), 0u) << log_;
        EXPECT_EQ(menu_->tab_count(), 4);
        EXPECT_EQ(menu_->panes().size(), 4u);
        EXPECT_EQ(menu_->row_count(), c.rows) << c.machine << c.selector << c.offers;
        EXPECT_THAT(log_, Not(HasSubstr("mismatch")));
        EXPECT_THAT(log_, Not(HasSubstr("names no PSX button")));
        // The menu finds the elements it fills by their ids, so a renamed one in the document
        // would stay empty without any row being reported.
        for (const char* id : {"video_readout", "debug_status", "title_debug", "about", "title_settings"})
            EXPECT_NE(by_id(id), nullptr) << id;
    }
}

// Where the prompt font has a prompt's glyph the menu shows it; every other prompt its label.
TEST(MenuDocumentPrompts, APromptShowsItsGlyphWhereThePromptFontHasItAndItsLabelElsewhere) {
    struct Case {
        const char* name;
        std::uint16_t promptCodePoint;  // of the prompt font's one glyph; 0: no prompt font
        const char* cross;
        const char* circle;
    };
    // Kept in a named string because the table below holds a pointer into it.
    const std::string crossGlyph = rml::toUtf8(U'\u21E3');
    const Case cases[] = {{"no prompt font", 0, "Cross", "Circle"},
                          {"a prompt font with the cross", 0x21E3, crossGlyph.c_str(), "Circle"}};
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ui_prompts_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rml::FontAtlas fonts;
        if (c.promptCodePoint != 0) {
            // The face has the cross's glyph and no other, so one document shows both outcomes:
            // the cross as a glyph, the circle as its label.
            const std::vector<unsigned char> face = ui_test::oneGlyphFont(c.promptCodePoint);
            // The stream is a temporary that closes at the end of this statement, so the file is
            // complete before the atlas loads it.
            std::ofstream(dir / "promptfont.ttf", std::ios::binary)
                .write(reinterpret_cast<const char*>(face.data()), static_cast<std::streamsize>(face.size()));
            ASSERT_TRUE(fonts.loadFontFace(dir / "promptfont.ttf"));
        }
        // The context is given the atlas by pointer, so the atlas is declared first and outlives
        // it. In the first case the atlas is empty, with no face loaded.
        rml::Context context{"menu", {1280, 720}, nullptr, &fonts};
        rml::ElementDocument* document = context.loadDocumentFromMemory(
            "<p><glyph id=\"cross\" button=\"cross\"/> <glyph id=\"circle\" button=\"circle\"/></p>");
        ASSERT_NE(document, nullptr);
        menu_test::FakeMachine machine;
        // The expected labels, Cross and Circle, go with this pad type, so it is set before the
        // menu is built.
        machine.style.useGamepadType(SDL_GAMEPAD_TYPE_PS4);
        MenuDocument menu(&context, document, &machine);
        menu.open();
        menu.refresh();
        EXPECT_EQ(document->getElementById("cross")->getInnerText(), c.cross);
        EXPECT_EQ(document->getElementById("circle")->getInnerText(), c.circle);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace psx::ui
