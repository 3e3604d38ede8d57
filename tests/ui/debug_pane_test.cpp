// The debug tab generated from a title's debug menu: its markup, the bindings its rows get, the
// values its parameter and warp rows step through, and the verb lines its run rows send through
// the title's verbs, names with blanks included.

#include "ui/debug_pane.hpp"

#include <gtest/gtest.h>

#include <format>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/command_line.hpp"
#include "config/video_settings.hpp"
#include "machine/game_hardware.hpp"
#include "provision/title_identity.hpp"
#include "tests/machine/log_capture.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "ui/build_text.hpp"
#include "ui/menu_machine.hpp"
#include "ui/rml/element.hpp"
#include "ui/row_binding.hpp"

namespace {

using psx::game::DebugArgument;
using psx::game::DebugParameter;
using psx::game::DebugParameterKind;
using psx::game::DebugVerb;
using psx::game::TitleDebugMenu;
using psx::game::WarpPlace;
using psx::ui::DebugPane;

// The value text that run rows and the Go row show while they can be run; a row that cannot run
// shows "unavailable" instead.
constexpr std::string_view kArrow = "\xE2\x86\x92";

// A runtime that does nothing but hand out the menu pointer. It does not own the menu, and the
// default null stands for a title without a debug menu.
class MenuRuntime final : public psx::game::GameRuntime {
public:
    void install(psx::game::TitleMachine&) override {}
    TitleDebugMenu* debugMenu() override { return menu; }
    TitleDebugMenu* menu = nullptr;
};

// The menu's view of a running machine, with public fields so that a test can change the title,
// the family name or the menu between two calls on a pane. What these tests don't need answers
// with an empty or default value.
class FakeMachine final : public psx::ui::MenuMachine {
public:
    psx::Core& core() override { return hardware->core; }
    psx::game::GameRuntime& runtime() override { return runtimeObject; }
    psx::config::VideoSettings& videoSettings() override { return video; }
    std::span<const psx::game::TitleSetting> titleSettings() const override { return {}; }
    const psx::host::TitleIdentity* titleIdentity() const override { return title; }
    std::string_view familyName() const override { return family; }
    bool cameFromSelector() const override { return false; }
    void requestReturnToSelector() override {}
    void requestQuit() override {}
    psx::present::RenderScale renderScale() const override { return {}; }
    psx::ui::ButtonPromptStyle* promptStyle() const override { return nullptr; }

    // Real hardware, because the menu's callbacks take a Core reference. It is made with the
    // object, so core() can dereference it without a check.
    std::unique_ptr<psx::GameHardware> hardware = psx::makeGameHardware();
    MenuRuntime runtimeObject;
    psx::config::VideoSettings video;
    // Not owned: the identity a test points this at must live as long as the pane may ask for it.
    const psx::host::TitleIdentity* title = nullptr;
    std::string_view family;
};

// Both callbacks keep the pointer and not a copy, so the list must outlive every call into the
// menu. An index outside the list makes at() throw instead of reading past the end.
psx::game::DebugNames namesOf(const std::vector<std::string>* names) {
    return {.count = [names](psx::Core&) { return static_cast<int>(names->size()); },
            .name = [names](psx::Core&, int i) { return names->at(static_cast<std::size_t>(i)); }};
}

// Answers with the verb's name and every argument it was given.
DebugVerb::Handler echo(std::string name) {
    // Arguments that were not given are left out, so the reply shows how many values got through:
    // "three [5]" means one of three.
    return [name](psx::Core&, std::span<const DebugArgument> arguments, std::string& reply) {
        reply = name;
        for (const DebugArgument& argument : arguments) {
            if (argument.given) reply += std::format(" [{}]", argument.text);
        }
    };
}

// A machine whose title's debug menu the test fills in; every reply of the pane is kept.
struct PaneFixture {
    // The runtime points into this same object. A copied or moved fixture would still point at the
    // menu of the old one, so build it where it is used.
    PaneFixture() { machine.runtimeObject.menu = &menu; }
    DebugPane pane() {
        // The reply handler captures this, so the fixture must outlive the pane it returns.
        return DebugPane(&machine, [this](const std::string& reply) { replies.push_back(reply); });
    }
    // Gets a new binding for each read, as activate does for each step. A step therefore shows up
    // here only if the pane, not the binding, holds the chosen value.
    std::string valueOf(DebugPane& pane, std::string_view row) {
        std::unique_ptr<psx::ui::RowBinding> binding = pane.binding_for(row);
        std::string text = "<no binding>";
        if (binding) binding->value_text(text);
        return text;
    }
    void activate(DebugPane& pane, std::string_view row, int delta = 1) {
        std::unique_ptr<psx::ui::RowBinding> binding = pane.binding_for(row);
        // A fatal assertion in a helper leaves only the helper; the calling test goes on with its
        // next line.
        ASSERT_NE(binding, nullptr) << row;
        binding->activate(delta);
    }

    FakeMachine machine;
    TitleDebugMenu menu;
    std::vector<std::string> replies;
};

// One name with a blank, one plain and one with quotes, so that quoting is tested along with
// stepping. They live at namespace scope because namesOf keeps only their address.
const std::vector<std::string> kDoors = {"Red Door", "Key", "Say \"hi\""};
const std::vector<std::string> kNone = {};

TEST(DebugPane, WithoutAMachineOrAnyDebugContentThePaneIsEmptyOrSaysSo) {
    DebugPane nothing(nullptr, {});
    EXPECT_EQ(nothing.markup(), "");
    EXPECT_EQ(nothing.about(), "");
    EXPECT_EQ(nothing.binding_for("debug:warp"), nullptr);

    const std::string hint = "<p class=\"hint\">This title declares no debug routes.</p>";
    FakeMachine bare;
    // No menu at all gives empty markup, while a menu with nothing to show, as below, gives the
    // hint.
    EXPECT_EQ(DebugPane(&bare, {}).markup(), "") << "a title without a debug menu";

    PaneFixture hidden;
    hidden.menu.verbs.push_back({.name = "secret", .help = "Secret", .menu = false});
    // Sections refer to verbs and readouts by their index in the menu's lists, here verb 0.
    hidden.menu.sections.push_back({.name = "Hidden", .verbs = {0}, .readouts = {}});
    EXPECT_EQ(hidden.pane().markup(), hint) << "a section with neither readouts nor shown verbs has no heading";
}

TEST(DebugPane, MarkupListsWarpLevelsThenEachSectionsReadoutsParametersAndRunRows) {
    PaneFixture f;
    f.menu.warps.levels = {"World", "Level"};
    f.menu.warps.places = [](psx::Core&) {
        return std::vector<WarpPlace>{{.name = "Hub & Spoke", .children = {{.name = "Gate"}}}};
    };
    // The value callbacks may stay empty, since the markup holds just an empty div for each
    // readout, with the readout's index in its id.
    f.menu.readouts = {{.label = "Position", .value = {}}, {.label = "Room", .value = {}}};
    f.menu.verbs.push_back({.name = "open",
                            .help = "Open <door>",
                            .parameters = {{.name = "door", .kind = DebugParameterKind::Name, .names = namesOf(&kDoors)},
                                           {.name = "at", .kind = DebugParameterKind::Address, .min = 0x80010000,
                                            .max = 0x80020000}},
                            .menu = true});
    f.menu.verbs.push_back({.name = "hidden", .help = "Hidden", .menu = false});
    // Row values use the menu-wide index and not the place within the section: the only readout
    // listed here is number 1, so its div is debug_readout_1.
    f.menu.sections.push_back({.name = "Doors", .verbs = {0, 1}, .readouts = {1}});
    // Its one verb is hidden and it has no readouts, so neither a heading nor a row may appear for
    // it between Doors and Place.
    f.menu.sections.push_back({.name = "Empty", .verbs = {1}, .readouts = {}});
    f.menu.sections.push_back({.name = "Place", .verbs = {}, .readouts = {0}});
    DebugPane pane = f.pane();
    // Within a section the readouts come first, then one adjust row for each parameter and last
    // the run row labelled with the help text. Parameters start at their first value: the first
    // name, or the minimum, which for an address is written as 0x80010000.
    EXPECT_EQ(pane.markup(),
              "<div class=\"section-heading\">Warp</div>"
              "<select-button adjust=\"debug:warp:0\"><key>World</key><value>Hub &amp; Spoke</value></select-button>"
              "<select-button adjust=\"debug:warp:1\"><key>Level</key><value>Gate</value></select-button>"
              "<select-button action=\"debug:warp\"><key>Go</key><value></value></select-button>"
              "<div class=\"section-heading spaced\">Doors</div>"
              "<div class=\"readout\" id=\"debug_readout_1\"></div>"
              "<select-button adjust=\"debug:0:0\"><key>door</key><value>Red Door</value></select-button>"
              "<select-button adjust=\"debug:0:1\"><key>at</key><value>0x80010000</value></select-button>"
              "<select-button action=\"debug:0\"><key>Open &lt;door&gt;</key><value></value></select-button>"
              "<div class=\"section-heading spaced\">Place</div>"
              "<div class=\"readout\" id=\"debug_readout_0\"></div>");

    // Without a Warp section the first heading is not spaced, every later one is.
    f.menu.warps.levels.clear();
    // The places callback is still set here, so it is the list of levels that decides whether
    // there is a Warp section.
    EXPECT_EQ(f.pane().markup(),
              "<div class=\"section-heading\">Doors</div>"
              "<div class=\"readout\" id=\"debug_readout_1\"></div>"
              "<select-button adjust=\"debug:0:0\"><key>door</key><value>Red Door</value></select-button>"
              "<select-button adjust=\"debug:0:1\"><key>at</key><value>0x80010000</value></select-button>"
              "<select-button action=\"debug:0\"><key>Open &lt;door&gt;</key><value></value></select-button>"
              "<div class=\"section-heading spaced\">Place</div>"
              "<div class=\"readout\" id=\"debug_readout_0\"></div>");
}

// The markup as the menu document places it: every generated row parses into a select-button
// whose value the pane binds, with its key and value texts as the title named them.
TEST(DebugPane, EveryGeneratedRowParsesAndBindsToWhatItShows) {
    PaneFixture f;
    const std::vector<std::string> names = {"Tom & \"Jerry\" <3"};
    f.menu.warps.levels = {"World <1>"};
    f.menu.warps.places = [](psx::Core&) { return std::vector<WarpPlace>{{.name = "A & B"}}; };
    f.menu.readouts = {{.label = "Room", .value = {}}};
    // Takes index 0 without getting a row, so the rows of the verb after it must read debug:1 and
    // not debug:0.
    f.menu.verbs.push_back({.name = "hidden"});
    f.menu.verbs.push_back({.name = "greet",
                            .help = "Greet \"them\"",
                            .parameters = {{.name = "who", .kind = DebugParameterKind::Name, .names = namesOf(&names)},
                                           {.name = "n", .kind = DebugParameterKind::Number, .min = -3, .max = 3}},
                            .menu = true});
    f.menu.sections.push_back({.name = "People & <pets>", .verbs = {0, 1}, .readouts = {0}});
    DebugPane pane = f.pane();
    psx::rml::Element tab("div");
    // Parsing must succeed as a whole: a name left unescaped, such as "<3", would break the markup
    // for the rows around it too.
    ASSERT_TRUE(tab.setInnerRML(pane.markup()));
    std::vector<std::string> rows;
    for (psx::rml::Element* row : tab.getElementsByTagName("select-button")) {
        // Run rows carry their value in the action attribute and stepping rows in adjust, so one
        // lookup falls back to the other.
        const std::string value = row->getAttribute("action", row->getAttribute("adjust", ""));
        std::unique_ptr<psx::ui::RowBinding> binding = pane.binding_for(value);
        ASSERT_NE(binding, nullptr) << value;
        // Starts as a text no row shows, so a binding that answers without writing one can't pass
        // as a match.
        std::string shown = "(none)";
        const std::string written = row->querySelector("value")->getInnerText();
        // Run rows are written with an empty value, although their binding has a text to show, so
        // only rows with a written value are compared.
        if (!written.empty()) {
            ASSERT_TRUE(binding->value_text(shown));
            EXPECT_EQ(shown, written) << value;
        }
        rows.push_back(value + " " + row->querySelector("key")->getInnerText() + " = " + written);
    }
    // Parsing has undone the escaping, so the texts are again exactly what the title declared. The
    // number row begins at its minimum, -3.
    EXPECT_EQ(rows, (std::vector<std::string>{"debug:warp:0 World <1> = A & B", "debug:warp Go = ",
                                              "debug:1:0 who = Tom & \"Jerry\" <3", "debug:1:1 n = -3",
                                              "debug:1 Greet \"them\" = "}));
    const std::vector<psx::rml::Element*> headings = tab.querySelectorAll("div.section-heading");
    ASSERT_EQ(headings.size(), 2u);
    EXPECT_EQ(headings[1]->getInnerText(), "People & <pets>");
    EXPECT_TRUE(headings[1]->isClassSet("spaced"));
    EXPECT_NE(tab.getElementById("debug_readout_0"), nullptr);
}

TEST(DebugPane, RowValuesNameWarpLevelsVerbsAndParameters) {
    PaneFixture f;
    f.menu.warps.levels = {"World", "Level"};
    f.menu.warps.places = [](psx::Core&) {
        return std::vector<WarpPlace>{{.name = "Hub", .children = {{.name = "Gate"}}}};
    };
    // Eight verbs make 7 the last valid index and 8 the first invalid one. None of them sets menu,
    // and they still bind: hiding a verb affects the markup, not binding_for.
    for (int v = 0; v < 8; ++v) f.menu.verbs.push_back({.name = std::format("verb{}", v), .help = "Run"});
    f.menu.verbs[7].parameters.push_back({.name = "count", .kind = DebugParameterKind::Number, .min = 4, .max = 9});
    // A non-empty text is the reason why the verb can't run now. The row then shows "unavailable",
    // while its binding still reports available().
    f.menu.verbs[7].availability = [](psx::Core&) { return std::string("not now"); };
    struct Case {
        const char* value;
        std::optional<std::string> text;  // none: no binding
        bool adjustable;
    };
    // Leading zeros are accepted, so "debug:007" is verb 7 and "debug:warp:01" is level 1. Signs,
    // blanks, empty parts and trailing letters give no binding. 18446744073709551616 is 2^64:
    // wrapped to 64 bits it would become 0 and wrongly bind verb 0.
    const Case cases[] = {
        {"debug:warp", std::string(kArrow), false},
        {"debug:warp:0", "Hub", true},
        {"debug:warp:1", "Gate", true},
        {"debug:warp:01", "Gate", true},
        {"debug:warp:2", std::nullopt, false},
        {"debug:warp:x", std::nullopt, false},
        {"debug:warp:", std::nullopt, false},
        {"debug:warpy", std::nullopt, false},
        {"debug:warp:-1", std::nullopt, false},
        {"debug:0", std::string(kArrow), false},
        {"debug:7", "unavailable", false},
        {"debug:007", "unavailable", false},
        {"debug:7:0", "4", true},
        {"debug:7:1", std::nullopt, false},
        {"debug:7:", std::nullopt, false},
        {"debug:8", std::nullopt, false},
        {"debug:-1", std::nullopt, false},
        {"debug:", std::nullopt, false},
        {"debug:+1", std::nullopt, false},
        {"debug: 1", std::nullopt, false},
        {"debug:18446744073709551616", std::nullopt, false},
        {"title:camera", std::nullopt, false},
        {"warp", std::nullopt, false},
    };
    DebugPane pane = f.pane();
    for (const Case& c : cases) {
        std::unique_ptr<psx::ui::RowBinding> binding = pane.binding_for(c.value);
        // Asserts that a binding exists exactly when the case names a text, which makes the
        // dereference of c.text below valid.
        ASSERT_EQ(binding != nullptr, c.text.has_value()) << c.value;
        if (!binding) continue;
        std::string text;
        EXPECT_TRUE(binding->available()) << c.value;
        EXPECT_TRUE(binding->value_text(text)) << c.value;
        EXPECT_EQ(text, *c.text) << c.value;
        EXPECT_EQ(binding->adjustable(), c.adjustable) << c.value;
    }
}

TEST(DebugPane, ParametersStepThroughTheirRangeAndWrapBothWays) {
    PaneFixture f;
    f.menu.verbs.push_back(
        {.name = "give",
         .parameters = {{.name = "n", .kind = DebugParameterKind::Number, .min = 1, .max = 3, .optional = true},
                        {.name = "door", .kind = DebugParameterKind::IndexWithNames, .names = namesOf(&kDoors)},
                        {.name = "none", .kind = DebugParameterKind::Name, .names = namesOf(&kNone)},
                        {.name = "huge", .kind = DebugParameterKind::Number, .min = INT64_MIN, .max = INT64_MAX}}});
    // A delta of 0 reads the row without stepping it.
    struct Step {
        const char* row;
        int delta;
        const char* shown;
    };
    // The steps build on each other, because the pane keeps each position. The optional number
    // runs through 1, 2, 3 and "--", so one step back from 1 gives "--" and another gives 3. The
    // doors have three places: from 2, a step of 2 lands on (2 + 2) mod 3 = 1, "Key". An empty
    // name list has nothing but "--".
    const Step steps[] = {
        {"debug:0:0", 0, "1"},        {"debug:0:0", 1, "2"},          {"debug:0:0", 1, "3"},
        {"debug:0:0", 1, "--"},       {"debug:0:0", 1, "1"},          {"debug:0:0", -1, "--"},
        {"debug:0:0", -1, "3"},       {"debug:0:1", 0, "0 - Red Door"}, {"debug:0:1", -1, "2 - Say \"hi\""},
        {"debug:0:1", 2, "1 - Key"},  {"debug:0:2", 0, "--"},         {"debug:0:2", 1, "--"},
        {"debug:0:3", 0, "-9223372036854775808"}, {"debug:0:3", 1, "-9223372036854775808"},
    };
    DebugPane pane = f.pane();
    for (const Step& s : steps) {
        if (s.delta != 0) f.activate(pane, s.row, s.delta);
        EXPECT_EQ(f.valueOf(pane, s.row), s.shown) << s.row << " after " << s.delta;
    }
}

TEST(DebugPane, AVerbLineEndsAtTheFirstUnsetParameter) {
    PaneFixture f;
    // Optional, so its values run 5, 6, unset; one step back from the starting 5 makes it unset.
    const DebugParameter optional = {.name = "n", .kind = DebugParameterKind::Number, .min = 5, .max = 6,
                                     .optional = true};
    f.menu.verbs.push_back({.name = "three", .parameters = {optional, optional, optional}, .handler = echo("three")});
    f.menu.verbs.push_back(
        {.name = "mixed",
         .parameters = {{.name = "at", .kind = DebugParameterKind::Address, .min = 0x1F800000, .max = 0x1F800400},
                        {.name = "odd", .kind = static_cast<DebugParameterKind>(9), .min = 0, .max = 1},
                        {.name = "door", .kind = DebugParameterKind::IndexWithNames, .names = namesOf(&kDoors)},
                        {.name = "note", .kind = DebugParameterKind::Text},
                    }});
    DebugPane pane = f.pane();
    EXPECT_EQ(pane.verb_line(0), "three 5 5 5");
    f.activate(pane, "debug:0:1", -1);
    // The third parameter still stands at 5 but is left out: arguments go by position, and sending
    // it would make it the second one.
    EXPECT_EQ(pane.verb_line(0), "three 5");
    f.activate(pane, "debug:0");
    // The handler gets the same shortened line, so it sees a single given argument.
    EXPECT_EQ(f.replies, std::vector<std::string>{"three [5]"});
    EXPECT_EQ(pane.verb_line(1), "mixed 0x1F800000 0");
}

// A name with a blank is quoted in the verb line, and the command line reads it back as one word:
// the title's verb gets the name it offered.
TEST(DebugPane, ANameWithABlankReachesTheVerbAsOneWord) {
    PaneFixture f;
    f.menu.verbs.push_back(
        {.name = "open",
         .parameters = {{.name = "door", .kind = DebugParameterKind::Name, .names = namesOf(&kDoors)},
                        {.name = "times", .kind = DebugParameterKind::Number, .min = 2, .max = 2}},
         .handler = echo("opened")});
    DebugPane pane = f.pane();
    const std::string line = pane.verb_line(0);
    EXPECT_EQ(line, "open \"Red Door\" 2");
    // Reads the line back with the tokenizer of the command line, so that the quoting is checked
    // against its reader and not just against an expected text.
    const CommandLine quoted = CommandLine::tokenize(line);
    ASSERT_EQ(quoted.size(), 3u);
    EXPECT_EQ(quoted.token(1), "Red Door");
    EXPECT_EQ(CommandLine::tokenize("open Red Door 2").size(), 4u) << "joined with a blank alone, it falls apart";

    const std::string log = machine_test::captureLog("", [&] {
        // Runs before it steps, so the three rounds send doors 0, 1 and 2. The last name contains
        // quotes itself, which have to survive the way through the line as well.
        for (int step = 0; step < 3; ++step) {
            f.activate(pane, "debug:0");
            f.activate(pane, "debug:0:0");
        }
    });
    EXPECT_EQ(f.replies, (std::vector<std::string>{"opened [Red Door] [2]", "opened [Key] [2]",
                                                   "opened [Say \"hi\"] [2]"}));
    // The log holds the line as it was sent, quotes included, followed by the reply.
    EXPECT_NE(log.find("debug menu 'open \"Red Door\" 2': opened [Red Door] [2]"), std::string::npos) << log;
}

TEST(DebugPane, LinesTheTitleDoesNotKnowOrCannotReadAreAnsweredAndLogged) {
    PaneFixture f;
    f.menu.verbs.push_back({.name = "open", .handler = echo("opened")});
    DebugPane pane = f.pane();
    const std::string log = machine_test::captureLog("", [&] {
        // The answer repeats the whole line and not just the unknown first word.
        pane.run_line("close now");
        pane.run_line("open");
    });
    EXPECT_EQ(f.replies, (std::vector<std::string>{"not a debug verb: close now", "opened"}));
    EXPECT_NE(log.find("debug menu 'close now': not a debug verb: close now"), std::string::npos) << log;

    // Shares the machine but has no reply handler; running a line must not call the empty
    // function.
    DebugPane silent(&f.machine, {});
    silent.run_line("open");  // no reply handler: the reply is only logged
}

TEST(DebugPane, WarpLevelsWalkThePlaceTreeAndGoRunsTheTitlesWarpVerb) {
    PaneFixture f;
    std::string notReady;
    f.menu.warps.levels = {"World", "Level", "Spot"};
    // Reads notReady at each call, so the test can turn warping off later without touching the
    // menu. The warp verb below shares this callback, so the Go row and the verb agree on whether
    // warping is possible.
    f.menu.warps.readiness = [&notReady](psx::Core&) { return notReady; };
    // The branches differ in depth and width, so a position that is valid under one place may not
    // exist under another.
    f.menu.warps.places = [](psx::Core&) {
        return std::vector<WarpPlace>{
            {.name = "Hub", .children = {{.name = "Gate", .children = {{.name = "Door"}, {.name = "Roof"}}}}},
            {.name = "Shore",
             .children = {{.name = "Beach", .children = {{.name = "Sand"}}},
                          {.name = "Cave", .children = {{.name = "Deep"}, {.name = "Deeper"}}}}},
            {.name = "Void"},
        };
    };
    // Takes the destination as a single text: the index chosen at each level, joined by slashes.
    f.menu.verbs.push_back({.name = "warp",
                            .parameters = {{.name = "place", .kind = DebugParameterKind::Text}},
                            .availability = f.menu.warps.readiness,
                            .handler = echo("warped")});
    DebugPane pane = f.pane();
    auto shown = [&] {
        return std::format("{}/{}/{} {}", f.valueOf(pane, "debug:warp:0"), f.valueOf(pane, "debug:warp:1"),
                           f.valueOf(pane, "debug:warp:2"), f.valueOf(pane, "debug:warp"));
    };
    EXPECT_EQ(shown(), std::format("Hub/Gate/Door {}", kArrow));
    f.activate(pane, "debug:warp:2");
    EXPECT_EQ(shown(), std::format("Hub/Gate/Roof {}", kArrow));
    f.activate(pane, "debug:warp:0");
    // Spot was at index 1, "Roof", and Beach has just one child. Keeping the old index would point
    // past its end.
    EXPECT_EQ(shown(), std::format("Shore/Beach/Sand {}", kArrow)) << "the deeper levels go back to their first place";
    // Shore has two levels, so one step back from Beach wraps to Cave. Three steps from Deep among
    // two spots give 3 mod 2 = 1, "Deeper".
    f.activate(pane, "debug:warp:1", -1);
    f.activate(pane, "debug:warp:2", 3);
    EXPECT_EQ(shown(), std::format("Shore/Cave/Deeper {}", kArrow));
    // Sent before World moves on, while Shore, Cave and Deeper each stand at index 1; this gives
    // the "1/1/1" in the replies.
    f.activate(pane, "debug:warp");
    f.activate(pane, "debug:warp:0");
    // Go is unavailable here although the readiness text is still empty, so an incomplete path is
    // enough to block it.
    EXPECT_EQ(shown(), "Void/-/- unavailable") << "a place without children offers nothing below it";
    // Stepping a level that has nothing to choose from leaves the row as it was.
    f.activate(pane, "debug:warp:1");
    EXPECT_EQ(shown(), "Void/-/- unavailable");
    f.activate(pane, "debug:warp:0", -1);
    notReady = "no warping during a cut scene";
    // Back on Shore the levels below start at Beach and Sand again; the earlier choice of Cave and
    // Deeper is not remembered. Now it is the readiness text that makes Go unavailable.
    EXPECT_EQ(shown(), "Shore/Beach/Sand unavailable");
    // An unavailable row can still be activated. The verb's handler doesn't run, and the reply
    // gives the reason after "refused: ".
    f.activate(pane, "debug:warp");
    EXPECT_EQ(f.replies, (std::vector<std::string>{"warped [1/1/1]", "refused: no warping during a cut scene"}));
}

TEST(DebugPane, AboutNamesTheTitleThePortTheTitlesLinesAndTheBuild) {
    PaneFixture f;
    psx::host::TitleIdentity title;
    title.displayTitle = "Orvik & Co";
    title.serial = "SCUS-00001";
    f.menu.aboutLines = {"Debug <rows> by the port"};
    f.machine.family = "Orvik";
    f.machine.title = &title;
    const std::string build = "<p class=\"hint\">Build " + std::string(psx::ui::kBuildText) + "</p>";
    // The title and serial come first as a plain paragraph; the port, the title's own lines and
    // the build follow as hints. Names and lines from the title are escaped.
    EXPECT_EQ(f.pane().about(), "<p>Orvik &amp; Co (SCUS-00001)</p>"
                                "<p class=\"hint\">Orvik, a native port on tandrel</p>"
                                "<p class=\"hint\">Debug &lt;rows&gt; by the port</p>" +
                                    build);
    f.machine.title = nullptr;
    f.menu.aboutLines.clear();
    // Without a title the port line moves to the top and loses its hint class, as the first
    // paragraph is the plain one.
    EXPECT_EQ(f.pane().about(), "<p>Orvik, a native port on tandrel</p>" + build);
    f.machine.family = "";
    // With neither title nor family only the build line is left, and it stays a hint even when it
    // stands first.
    EXPECT_EQ(f.pane().about(), build);
}

TEST(DebugPane, IndicesAreWholeDecimalTexts) {
    // UINT64_MAX is the largest index accepted and one more is refused instead of wrapping to 0.
    // The whole text has to be digits, so a sign, a blank on either side or a hex prefix is
    // refused.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x1", std::nullopt},
    };
    for (const auto& [text, index] : cases) EXPECT_EQ(psx::ui::parse_index(text), index) << text;
    // The label is escaped, quotes included, and an empty value still writes its element, which
    // gives the menu a place to put the binding's text.
    EXPECT_EQ(psx::ui::select_button_rml("action", "debug:3", "A \"b\" & <c>", ""),
              "<select-button action=\"debug:3\"><key>A &quot;b&quot; &amp; &lt;c&gt;</key><value></value>"
              "</select-button>");
    // With false the paragraph gets no hint class.
    EXPECT_EQ(psx::ui::paragraph_rml("x", false), "<p>x</p>");
    EXPECT_EQ(psx::ui::debug_readout_id(12), "debug_readout_12");
}

}  // namespace
