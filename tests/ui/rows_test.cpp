/*
 * Checks the menu's rows from the stored settings up to the element on screen. A RowBinding reads
 * a value as text and changes it on activation: the mod toggles cycle through labels, a title
 * setting steps along a grid, and an action runs a command. A MenuRow joins a binding to its
 * document element, writes the value text into it and passes on clicks and steps. Tests that
 * activate a settings row create a SettingsFile first, because an activation saves and the test
 * reads the result from that file. The title setting tests share one static variable, which is
 * cleared after each of them.
 */
#include "ui/menu_row.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/knobs.hpp"
#include "menu_test_support.hpp"
#include "ui/mod_toggles.hpp"
#include "ui/row_bindings.hpp"

namespace psx::ui {
namespace {

using testing::HasSubstr;
using testing::Not;
using vantor::cvar::Layer;

// When the binding reports no value, its output is dropped and a fixed marker comes back, so tests
// can compare with one string in both cases.
std::string shown(RowBinding& binding) {
    std::string text = "<none>";
    return binding.value_text(text) ? text : "<none>";
}

// The active values, with every title offer switched on so that each toggle is reachable.
config::VideoSettings offering_everything() {
    config::VideoSettings video;
    video.refresh();
    // The offers are set after refresh(), so they hold whatever it filled in.
    video.declaresInterpolation = true;
    video.depthAvailable = true;
    video.widescreenCrop = true;
    return video;
}

TEST(ModToggles, TableNamesAndCount) {
    EXPECT_EQ(mod_toggle_count(), 6u);
    for (const char* name : {"fullscreen", "aspect", "widescreen", "ires", "fps60", "depth"}) {
        EXPECT_TRUE(is_mod_toggle(name)) << name;
    }
    // Names match exactly: a capital letter, a trailing space or an empty string is no toggle.
    for (const char* name : {"Aspect", "", "fullscreen ", "vsync"}) EXPECT_FALSE(is_mod_toggle(name)) << name;
    // Fullscreen counts as a toggle but has no table entry, because its value is not a field of
    // VideoSettings. Code that looks up an entry must handle this name separately or it will meet
    // a null pointer.
    EXPECT_EQ(find_mod_toggle("fullscreen"), nullptr);
    ASSERT_NE(find_mod_toggle("ires"), nullptr);
    // Index 1 is "Vanilla" for ires, since "Auto" holds index 0.
    EXPECT_EQ(find_mod_toggle("ires")->defaultIndex, 1);
}

TEST(ModToggleBinding, ActivationCyclesForwardThroughTheLabelsAndSaves) {
    // The labels go once round and end with the first one again, so the last entry checks the
    // wrap. The fields are all integers, yet fps60 and depth are saved as true or false.
    struct Row {
        const char* name;
        std::int32_t start;
        std::vector<const char*> labels;  // shown at start and after each activation
        std::size_t steps;                // after which the file holds `saved`
        const char* saved;
    } rows[] = {
        {"aspect", 0, {"Vanilla", "16:9", "21:9", "Auto", "Vanilla"}, 1, "\naspect = 1\n"},
        {"ires", 0, {"Auto", "Vanilla", "X2", "X3", "X4", "Auto"}, 2, "\nires = 2\n"},
        {"widescreen", 0, {"Extend", "Crop", "Extend"}, 1, "\nwidescreen = 1\n"},
        {"fps60", 0, {"Off", "On", "Off"}, 1, "\nfps60 = true\n"},
        {"depth", 1, {"On", "Off", "On"}, 1, "\ndepth = false\n"},
    };
    for (const Row& row : rows) {
        // A new file for each row, so a line saved by one cannot satisfy the check of another.
        menu_test::SettingsFile file;
        config::VideoSettings video = offering_everything();
        video.*find_mod_toggle(row.name)->field = row.start;
        auto binding = make_mod_toggle_binding(&video, row.name);
        EXPECT_TRUE(binding->available()) << row.name;
        // A toggle reacts to activation only; it does not offer steps to the left and right.
        EXPECT_FALSE(binding->adjustable()) << row.name;
        for (std::size_t i = 0; i < row.labels.size(); ++i) {
            EXPECT_EQ(shown(*binding), row.labels[i]) << row.name << " after " << i << " steps";
            binding->activate(i % 2 == 0 ? -1 : +1);  // the delta never matters
            // The expected text has a newline on both sides, so it matches a whole line and not
            // the end of a longer name.
            if (i + 1 == row.steps) EXPECT_THAT(file.contents(), HasSubstr(row.saved)) << row.name;
        }
    }
}

TEST(ModToggleBinding, ValuesOutsideTheLabelsShowTheDefaultAndStepOnFromThemselves) {
    // The next value is the stored one plus 1, wrapped to the number of labels. Aspect has 4: 7
    // gives 8 mod 4 = 0, and -3 gives -2, which must wrap up to 2 although C++'s % yields -2.
    // INT32_MAX also has to reach 0, so adding 1 in 32 bits would overflow.
    struct Row {
        const char* name;
        std::int32_t value;
        const char* label;
        std::int32_t stepped;
    } rows[] = {
        {"aspect", 7, "Vanilla", 0},
        {"aspect", -3, "Vanilla", 2},
        {"ires", 9, "Vanilla", 0},
        {"ires", -1, "Vanilla", 0},
        {"depth", 2, "On", 1},
        {"aspect", INT32_MAX, "Vanilla", 0},
    };
    for (const Row& row : rows) {
        menu_test::SettingsFile file;
        config::VideoSettings video = offering_everything();
        // A reference into the settings, so it shows the new value after the activation.
        std::int32_t& field = video.*find_mod_toggle(row.name)->field;
        field = row.value;
        auto binding = make_mod_toggle_binding(&video, row.name);
        EXPECT_EQ(shown(*binding), row.label) << row.name << " " << row.value;
        binding->activate(1);
        EXPECT_EQ(field, row.stepped) << row.name << " " << row.value;
    }
}

TEST(ModToggleBinding, WhatTheTitleDoesNotOfferIsHiddenAndInert) {
    struct Row {
        const char* name;
        // Points at the flag that switches this one toggle's offer off; the other offers stay on.
        bool config::VideoSettings::* offer;
        std::int32_t value;
        const char* label;
    } rows[] = {
        {"fps60", &config::VideoSettings::declaresInterpolation, 1, "On"},
        {"depth", &config::VideoSettings::depthAvailable, 0, "Off"},
        // A title without the crop shows its picture extended whatever the field holds.
        {"widescreen", &config::VideoSettings::widescreenCrop, 1, "Extend"},
    };
    for (const Row& row : rows) {
        menu_test::SettingsFile file;
        config::VideoSettings video = offering_everything();
        video.*row.offer = false;
        std::int32_t& field = video.*find_mod_toggle(row.name)->field;
        field = row.value;
        auto binding = make_mod_toggle_binding(&video, row.name);
        EXPECT_FALSE(binding->available()) << row.name;
        EXPECT_EQ(shown(*binding), row.label) << row.name;
        // The row is hidden, but activating it anyway must neither change the field nor write a
        // file.
        binding->activate(1);
        EXPECT_EQ(field, row.value) << row.name;
        EXPECT_FALSE(std::filesystem::exists(file.path())) << row.name;
    }
}

TEST(ModToggleBinding, WithoutAMachineNothingShowsOrHappens) {
    // Fullscreen is included because its value lives outside the settings object and could be
    // changed even without one; the binding must still refuse.
    for (const char* name : {"aspect", "fullscreen"}) {
        menu_test::SettingsFile file;
        auto binding = make_mod_toggle_binding(nullptr, name);
        EXPECT_FALSE(binding->available()) << name;
        EXPECT_EQ(shown(*binding), "<none>") << name;
        const bool before = config::fullscreen();
        binding->activate(1);
        EXPECT_EQ(config::fullscreen(), before) << name;
        EXPECT_FALSE(std::filesystem::exists(file.path())) << name;
    }
}

TEST(ModToggleBinding, FullscreenFlipsAndSavesWhateverTheEnvironmentSaid) {
    menu_test::SettingsFile file;
    // Puts the value in the environment layer. The row's own write has to win over it at once, as
    // well as reach the file.
    vantor::cvar::find("fullscreen")->parse("true", Layer::Env);
    config::VideoSettings video;
    auto binding = make_mod_toggle_binding(&video, "fullscreen");
    EXPECT_TRUE(binding->available());
    EXPECT_EQ(shown(*binding), "On");
    binding->activate(-1);
    EXPECT_FALSE(config::fullscreen());
    EXPECT_EQ(shown(*binding), "Off");
    EXPECT_THAT(file.contents(), HasSubstr("\nfullscreen = false\n"));
    binding->activate(1);
    EXPECT_EQ(shown(*binding), "On");
    EXPECT_THAT(file.contents(), HasSubstr("\nfullscreen = true\n"));
}

// A title's setting over a variable of the test's own.
class TitleSettingRow : public testing::Test {
protected:
    // The variable is static, so a value left in it would carry over into the next test.
    void TearDown() override { menu_test::SettingsFile::clear(variable_); }
    // Labels and suffix are views and the setting only refers to them, so the caller's arrays have
    // to outlive it.
    game::TitleSetting setting(std::int32_t min, std::int32_t max, std::int32_t step,
                               std::span<const std::string_view> labels = {}, std::string_view suffix = "") {
        return {.name = "test_row_setting", .label = "Row setting", .suffix = suffix, .variable = &variable_,
                .min = min, .max = max, .step = step, .labels = labels};
    }
    static inline vantor::cvar::Var<std::int32_t> variable_{"test_row_setting", {}, 0};
    // The comma expression lets a call serve as an initialiser, so the variable is registered once
    // for all tests. It is declared after variable_, which is therefore constructed first.
    static inline const bool registered_ = (vantor::cvar::register_var(variable_), true);
};

TEST_F(TitleSettingRow, ValuesSnapToTheGridAndStepsStopAtItsEnds) {
    // The maximum of 10 is not on the grid, so the highest value a row can reach is 8.
    const game::TitleSetting grid = setting(0, 10, 4);  // 0, 4, 8
    struct Row {
        std::int32_t value;
        const char* text;
        int delta;
        std::int32_t stepped;
    } rows[] = {
        {6, "8", +1, 8},  // 6 - 0 + 2 = 8
        {5, "4", -1, 0},
        {8, "8", +1, 8},
        {4, "4", -1, 0},
        {0, "0", -1, 0},
        {0, "0", +1, 4},
        {10, "8", -1, 4},
        {-40, "0", +2, 8},
        {99, "8", -5, 0},
        {2, "4", +1, 8},  // a half step rounds up
        {1, "0", INT32_MAX, 8},
        {9, "8", INT32_MIN, 0},
    };
    // A value is snapped first and stepped afterwards. 5 gives (5 + 2) / 4 = 1, so 4 is shown and
    // one step down is 0. 10 would round to 12 and is held at 8. The extreme deltas must stop at
    // the ends without overflowing.
    for (const Row& row : rows) {
        EXPECT_EQ(title_setting_text(grid, row.value), row.text) << row.value;
        EXPECT_EQ(title_setting_stepped(grid, row.value, row.delta), row.stepped) << row.value << " " << row.delta;
    }
    // A step of zero, a range of one point and a maximum below the minimum all leave only the
    // minimum. The zero step would otherwise be a division by zero.
    for (const game::TitleSetting& degenerate : {setting(3, 10, 0), setting(3, 3, 1), setting(3, -5, 2)}) {
        EXPECT_EQ(title_setting_stepped(degenerate, 7, 1), 3);
        EXPECT_EQ(title_setting_text(degenerate, 7), "3");
    }
}

TEST_F(TitleSettingRow, LabelsNameTheFirstStepPointsAndTheNumberWithItsSuffixTheRest) {
    constexpr std::string_view labels[] = {"Off", "Low"};
    const game::TitleSetting s = setting(10, 40, 10, labels, " %");
    EXPECT_EQ(title_setting_text(s, 10), "Off");
    // A label is picked by grid position, not by value: (21 - 10 + 5) / 10 = 1 snaps to 20, the
    // second point. The third point has no label and shows its number.
    EXPECT_EQ(title_setting_text(s, 21), "Low");
    EXPECT_EQ(title_setting_text(s, 30), "30 %");
    EXPECT_EQ(title_setting_text(s, 400), "40 %");
    constexpr std::string_view off_on[] = {"Off", "On"};
    const game::TitleSetting camera = setting(0, 1, 1, off_on);
    EXPECT_EQ(title_setting_text(camera, 0), "Off");
    EXPECT_EQ(title_setting_text(camera, 1), "On");
}

TEST_F(TitleSettingRow, SteppingWritesTheSettingsLayerAndSaves) {
    menu_test::SettingsFile file;
    const game::TitleSetting s = setting(0, 10, 4);
    config::VideoSettings video;
    auto binding = make_title_setting_binding(&s, &video);
    EXPECT_TRUE(binding->available());
    EXPECT_TRUE(binding->adjustable());
    variable_.set(Layer::Runtime, 5);  // shown as 4, stepped from 4
    binding->activate(+1);
    EXPECT_TRUE(variable_.isSet(Layer::Settings));
    // The 5 from the runtime layer snaps to 4 and one step up makes 8, written to a different
    // layer than the one it was read from.
    EXPECT_EQ(variable_.valueAt(Layer::Settings), 8);
    EXPECT_THAT(file.contents(), HasSubstr("\ntest_row_setting = 8\n"));
    // The runtime layer still overrides what the row wrote, and the row shows it.
    EXPECT_EQ(shown(*binding), "4");
    // Removing the override uncovers the 8 that the row had written underneath.
    variable_.clearLayer(Layer::Runtime);
    EXPECT_EQ(shown(*binding), "8");
    binding->activate(-1);
    EXPECT_EQ(shown(*binding), "4");

    // Without the video settings the layer changes but nothing is saved.
    auto unsaved = make_title_setting_binding(&s, nullptr);
    unsaved->activate(-1);
    // The variable went from 4 to 0, while the file below still holds the 4 from the last saving
    // step.
    EXPECT_EQ(variable_.get(), 0);
    EXPECT_THAT(file.contents(), HasSubstr("\ntest_row_setting = 4\n"));
}

TEST(ActionBinding, RunsItsCommandAndAsksItsTest) {
    int runs = 0;
    bool enabled = false;
    // Both lambdas capture by reference. The test is asked again on each call, so changing enabled
    // alters the answer of the same binding.
    auto binding = make_action_binding([&] { ++runs; }, [&] { return enabled; });
    EXPECT_FALSE(binding->available());
    enabled = true;
    EXPECT_TRUE(binding->available());
    EXPECT_FALSE(binding->adjustable());
    EXPECT_EQ(shown(*binding), "<none>");
    binding->activate(-1);
    binding->activate(+1);
    EXPECT_EQ(runs, 2);

    auto empty = make_action_binding({}, {});
    EXPECT_TRUE(empty->available());
    // Calling an empty std::function throws, so the binding has to check for a command first.
    // Without a test function the row counts as available.
    empty->activate(1);
}

class MenuRowTest : public testing::Test {
protected:
    // Loads a new document on each call and returns its first row. The document is kept in
    // document_ so that a test can also reach elements outside the row.
    rml::Element* row(std::string_view rml) {
        document_ = documents_.load(rml);
        document_->show();
        return document_->querySelector("select-button");
    }
    menu_test::Documents documents_;
    rml::ElementDocument* document_ = nullptr;
};

// Counts what the row asked of it.
class CountingBinding final : public RowBinding {
public:
    // The row takes ownership of the binding, so the counts live in a vector of the test's own,
    // which must outlive the row.
    explicit CountingBinding(std::vector<int>& deltas) : deltas_(deltas) {}
    bool available() override { return true; }
    bool value_text(std::string& out) override {
        // The angle brackets are there on purpose: they show whether the row escapes the text. The
        // count changes the text after each activation.
        out = "<" + std::to_string(deltas_.size()) + ">";
        return true;
    }
    void activate(int delta) override { deltas_.push_back(delta); }
    bool adjustable() override { return true; }

private:
    std::vector<int>& deltas_;
};

TEST_F(MenuRowTest, RefreshShowsTheValueAndAdjustSteps) {
    rml::Element* element = row("<select-button adjust=\"x\"><key>Speed</key><span><value>old</value></span>"
                                "</select-button>");
    std::vector<int> deltas;
    MenuRow menu_row(element, std::make_unique<CountingBinding>(deltas), {});
    ASSERT_NE(menu_row.value_element(), nullptr);
    // Building the row leaves the element's text alone; the binding is first read by refresh().
    EXPECT_EQ(menu_row.value_element()->getInnerRML(), "old");
    menu_row.refresh();
    EXPECT_EQ(menu_row.value_element()->getInnerRML(), "&lt;0&gt;");  // shown as text, not markup
    menu_row.adjust(-1);
    EXPECT_EQ(deltas, std::vector<int>{-1});
    // The text has moved on without another refresh() call, so adjust() updates the element
    // itself.
    EXPECT_EQ(menu_row.value_element()->getInnerRML(), "&lt;1&gt;");
}

TEST_F(MenuRowTest, AClickReachesTheHandlerWithTheRow) {
    rml::Element* element = row("<select-button action=\"close\"><key>Close</key><value/></select-button>");
    std::vector<MenuRow*> clicked;
    MenuRow menu_row(element, nullptr, [&](MenuRow& r) { clicked.push_back(&r); });
    element->querySelector("key")->dispatchEvent(rml::EventId::Click);  // bubbles up to the row
    EXPECT_EQ(clicked, std::vector<MenuRow*>{&menu_row});
    MenuRow without_handler(element, nullptr, {});
    // Two rows now listen on this element. The first records the click again, which makes two, and
    // the one without a handler must ignore it.
    element->dispatchEvent(rml::EventId::Click);
    EXPECT_EQ(clicked.size(), 2u);
}

TEST_F(MenuRowTest, ContainsItsElementAndWhatIsInside) {
    rml::Element* element = row("<select-button toggle=\"aspect\"><key>Aspect</key><value>v</value></select-button>"
                                "<p id=\"outside\">x</p>");
    MenuRow menu_row(element, nullptr, {});
    EXPECT_TRUE(menu_row.contains(element));
    EXPECT_TRUE(menu_row.contains(menu_row.value_element()));
    // The child is the text inside the value element, so the check has to climb more than one
    // level.
    EXPECT_TRUE(menu_row.contains(menu_row.value_element()->getChild(0)));
    EXPECT_FALSE(menu_row.contains(document_->getElementById("outside")));
    // The document encloses the row, so it is an ancestor and not part of it.
    EXPECT_FALSE(menu_row.contains(document_));
    EXPECT_FALSE(menu_row.contains(nullptr));
    // A row without an element contains nothing, and a null argument must not match its null
    // element.
    MenuRow no_element(nullptr, nullptr, {});
    EXPECT_FALSE(no_element.contains(element));
    EXPECT_FALSE(no_element.contains(nullptr));
}

TEST_F(MenuRowTest, DescribeNamesTheKindKeyAndValue) {
    // The kind comes from the row's attributes: action wins over toggle, an empty toggle does not
    // get in the way of adjust, and with none of them the row is INERT. Key and value are printed
    // as plain text with entities decoded, and as empty strings when their element is absent. The
    // note at the end depends on the binding being null.
    struct Row {
        const char* rml;
        bool bound;
        const char* line;
    } rows[] = {
        {"<select-button><key>Nothing</key></select-button>", false,
         "INERT=\"\" \"Nothing\" = \"\"   <-- NO BINDING (inert)"},
        {"<select-button action=\"close\" toggle=\"aspect\"><key>Close &amp; go</key><value></value>"
         "</select-button>",
         true, "action=\"close\" \"Close & go\" = \"\""},
        {"<select-button adjust=\"title:speed\" toggle=\"\"><key>Speed</key><value>4 &lt;px&gt;</value>"
         "</select-button>",
         true, "adjust=\"title:speed\" \"Speed\" = \"4 <px>\""},
        {"<select-button toggle=\"nope\"><value>v</value></select-button>", false,
         "toggle=\"nope\" \"\" = \"v\"   <-- NO BINDING (inert)"},
    };
    for (const Row& r : rows) {
        // Declared before the row so that it is destroyed after it, since the binding inside the
        // row refers to it.
        std::vector<int> deltas;
        MenuRow menu_row(row(r.rml), r.bound ? std::make_unique<CountingBinding>(deltas) : nullptr, {});
        EXPECT_EQ(menu_row.describe(), r.line) << r.rml;
    }
    EXPECT_EQ(MenuRow(nullptr, nullptr, {}).describe(), "<no element>");
}

}  // namespace
}  // namespace psx::ui
