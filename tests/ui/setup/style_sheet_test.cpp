// The setup screen's style sheet as it reaches the elements of the setup document: the colours,
// sizes and spacing of its style table, by state and by viewport.
#include "ui/setup/style_sheet.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/rml/context.hpp"
#include "ui/rml/element_document.hpp"
#include "ui/setup/setup_markup.hpp"

namespace {

using psx::rml::Element;
using setup_ui::ComputedStyle;
using setup_ui::Length;
using setup_ui::StyleSheet;
using setup_ui::Viewport;

// A fixture is built for each test, so classes and properties set on the document by one test
// never reach another. The styles come from the element tree and sheet_ alone; nothing is laid out
// or drawn.
class SetupStyleTest : public testing::Test {
protected:
    SetupStyleTest() {
        document_ = context_.loadDocumentFromMemory(setup_ui::kSetupRml, "setup.rml");
        // The tests fetch this row with getChild(0), which relies on the markup leaving the rows
        // container empty.
        rows()->appendChild(std::make_unique<Element>("div"))->setClass("row", true);
        Element* row = rows()->getChild(0);
        // The tests find these spans by position, the mark as child 0 and the label as child 1, so
        // the order of the two appends matters.
        row->appendChild(std::make_unique<Element>("span"))->setClass("mark", true);
        row->appendChild(std::make_unique<Element>("span"))->setClass("label", true);
    }
    Element* by(std::string_view id) { return document_->getElementById(id); }
    Element* rows() { return by("rows"); }
    // The style of the element as the cascade gives it, its ancestors' first.
    ComputedStyle style(const Element& element, Viewport viewport = {960, 540}) const {
        // Each ancestor goes in at the front, so the chain runs from the root down to the element
        // itself.
        std::vector<const Element*> chain;
        for (const Element* at = &element; at != nullptr; at = at->getParentNode()) chain.insert(chain.begin(), at);
        ComputedStyle computed;
        // The style computed for one element is handed to the next as its parent's. This is how
        // inherited values come down; the root starts from an empty style. Computing the element
        // alone would lose whatever it inherits.
        for (const Element* at : chain) computed = sheet_.compute(*at, computed, viewport);
        return computed;
    }

    // The context gets neither a renderer nor fonts, since no test here draws a frame.
    psx::rml::Context context_{"setup", {960, 540}, nullptr, nullptr};
    psx::rml::ElementDocument* document_ = nullptr;
    StyleSheet sheet_ = StyleSheet::parse(setup_ui::kSetupRcss);
};

// Each case sets its class, reads one property of the computed style and takes the class off
// again. All cases share one document, so a case must leave it as it found it.
TEST_F(SetupStyleTest, ButtonsStatusAndRowMarksTakeTheColoursOfTheirState) {
    ASSERT_NE(document_, nullptr);
    Element* row = rows()->getChild(0);
    struct Case {
        const char* what;
        const char* id;  // null: the row's mark, then its label
        const char* classes;
        const char* property;
        const char* value;
    };
    const Case cases[] = {
        {"browse", "browse", "", "background-color", "#1d2740"},
        {"browse border", "browse", "", "border-color", "#2f3d5c"},
        {"browse text", "browse", "", "color", "#e8ecf4"},
        {"start", "start", "", "background-color", "#5aa2ff"},
        {"start text", "start", "", "color", "#0b0e14"},
        {"disabled start", "start", "disabled", "background-color", "#2a3348"},
        {"disabled start border", "start", "disabled", "border-color", "#2a3348"},
        {"disabled start text", "start", "disabled", "color", "#66708a"},
        {"again", "again", "", "background-color", "#141926"},
        {"status", "status", "", "color", "#8b93a7"},
        {"refused status", "status", "rejected", "color", "#ff6b6b"},
        {"accepted status", "status", "accepted", "color", "#4fc98a"},
        {"empty mark", nullptr, "", "background-color", "#1b2233"},
        {"empty mark border", nullptr, "", "border-color", "#3a4560"},
        {"provided mark", nullptr, "provided", "background-color", "#4fc98a"},
        {"provided mark border", nullptr, "provided", "border-color", "#4fc98a"},
        {"panel", "panel", "", "background-color", "#141926"},
        {"screen", "body", "", "background-color", "#0b0e14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The null id has to be tested first, because a string_view must not be built from a null
        // pointer. The name "body" stands for the document element itself, which is not looked up
        // by id.
        Element* element = c.id == nullptr ? row->getChild(0) : std::string_view(c.id) == "body" ? document_ : by(c.id);
        // A mark shows the state of its row: the class goes on the row while the style is read
        // from the mark. For the other cases both are the same element.
        Element* classed = c.id == nullptr ? row : element;
        if (*c.classes != '\0') classed->setClass(c.classes, true);
        EXPECT_EQ(style(*element).get(c.property), c.value);
        // Without this the status line would still be "rejected" when the "accepted" case reads
        // its colour, and two rules would compete.
        if (*c.classes != '\0') classed->setClass(c.classes, false);
    }
}

TEST_F(SetupStyleTest, TextsInheritTheirColourAndHiddenContainersHideTheirButtons) {
    Element* row = rows()->getChild(0);
    // The label's colour follows its row: muted while the row is plain, the body's text colour
    // once the row is "provided".
    EXPECT_EQ(style(*row->getChild(1)).get("color"), "#8b93a7");
    row->setClass("provided", true);
    EXPECT_EQ(style(*row->getChild(1)).get("color"), "#e8ecf4");
    EXPECT_EQ(style(*by("actions")).get("color"), "#e8ecf4") << "the body's text colour";

    by("chooser")->setProperty("visibility", "hidden");
    // Nothing is set on the button itself. The value comes down from the chooser through the chain
    // that style() walks.
    EXPECT_EQ(style(*by("browse")).get("visibility"), "hidden");
    EXPECT_EQ(style(*by("progress")).get("visibility"), "hidden") << "the sheet hides the bar";
    by("progress")->setProperty("visibility", "visible");
    EXPECT_EQ(style(*by("progress")).get("visibility"), "visible") << "what the screen sets wins";
}

// The media blocks by viewport in dp: short (height up to 560), narrow (width up to 640), and a
// phone held sideways (height up to 440), the later blocks over the earlier ones.
TEST_F(SetupStyleTest, TheViewportChoosesTheSizes) {
    // An empty boxSizing means that the sheet gives the property no value at that viewport.
    struct Case {
        Viewport viewport;
        const char* title;
        const char* screenPadding;  // left
        const char* markWidth;
        const char* startFont;
        const char* boxSizing;
    };
    // The 560 high case equals the 540 one, so the height limit is inclusive. At 600x400 all three
    // blocks match: the title goes from 24dp to 22dp to 21dp, and the start button's 18dp gives
    // way to the narrow block's 16dp.
    const Case cases[] = {
        {{960, 800}, "32dp", "4%", "30dp", "20dp", ""},
        {{960, 540}, "24dp", "3%", "22dp", "18dp", ""},
        {{960, 560}, "24dp", "3%", "22dp", "18dp", ""},
        {{600, 800}, "22dp", "3%", "22dp", "16dp", "border-box"},
        {{600, 400}, "21dp", "3%", "22dp", "16dp", "border-box"},
    };
    Element* mark = rows()->getChild(0)->getChild(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.viewport.width) + "x" + std::to_string(c.viewport.height));
        EXPECT_EQ(style(*by("title"), c.viewport).get("font-size"), c.title);
        EXPECT_EQ(style(*by("screen"), c.viewport).get("padding-left"), c.screenPadding);
        EXPECT_EQ(style(*mark, c.viewport).get("width"), c.markWidth);
        EXPECT_EQ(style(*by("start"), c.viewport).get("font-size"), c.startFont);
        EXPECT_EQ(style(*by("screen"), c.viewport).get("box-sizing"), c.boxSizing);
    }
}

// The sheet is written to be awkward: a rule inside a comment, a declaration without a colon, and
// blocks whose last declaration has no semicolon. The bad declaration must be dropped without
// taking the rule after it along.
TEST(SetupStyleSheet, ShorthandsSpreadAndSpecificityBeatsOrder) {
    const StyleSheet sheet = StyleSheet::parse(
        "/* a note { color: #000; } */ #a.b { color: #111111; } .b { color: #222; padding: 1dp 2dp 3dp; }"
        " p { margin: 5% } broken { color #333 } .b { border: 4dp #445566; }");
    Element element("p");
    element.setAttribute("id", "a");
    element.setClass("b", true);
    const ComputedStyle style = sheet.compute(element, {}, {});
    // The selector with an id and a class outranks the plain class, although the .b rule comes
    // later and sets #222.
    EXPECT_EQ(style.get("color"), "#111111");
    // Three values mean top, both sides, bottom: 1dp 2dp 3dp gives the left side the same 2dp as
    // the right.
    EXPECT_EQ(style.get("padding-top"), "1dp");
    EXPECT_EQ(style.get("padding-right"), "2dp");
    EXPECT_EQ(style.get("padding-bottom"), "3dp");
    EXPECT_EQ(style.get("padding-left"), "2dp");
    // A single value fills the sides, so the left margin is 5% too.
    EXPECT_EQ(style.get("margin-left"), "5%");
    // This rule follows the broken one, so finding its values shows that parsing picked up again
    // after it.
    EXPECT_EQ(style.get("border-width"), "4dp");
    EXPECT_EQ(style.get("border-color"), "#445566");
}

TEST(SetupStyleSheet, LengthsAndColoursReadAsWritten) {
    struct Case {
        const char* text;
        float value;
        Length::Unit unit;
    };
    // A bare number counts as pixels. Text that is no length, or has a unit the parser does not
    // take, gives unit None and value 0: the 12 of "12em" is not kept, so the unit tells it apart
    // from a real zero.
    for (const Case c : {Case{"19dp", 19, Length::Unit::Dp}, Case{"3%", 3, Length::Unit::Percent},
                         Case{"0", 0, Length::Unit::Pixels}, Case{"1.5dp", 1.5f, Length::Unit::Dp},
                         Case{"-2px", -2, Length::Unit::Pixels}, Case{"auto", 0, Length::Unit::None},
                         Case{"12em", 0, Length::Unit::None}}) {
        SCOPED_TRACE(c.text);
        const Length length = Length::parse(c.text);
        EXPECT_EQ(length.unit, c.unit);
        EXPECT_FLOAT_EQ(length.value, c.value);
    }
    // The first argument scales dp, 10 * 2 = 20, and the second is what a percentage is taken of,
    // 960 * 0.04 = 38.4. Each length ignores the argument it does not need.
    EXPECT_FLOAT_EQ(Length::parse("10dp").pixels(2, 0), 20);
    EXPECT_FLOAT_EQ(Length::parse("4%").pixels(2, 960), 38.4f);

    std::uint32_t colour = 0;
    ASSERT_TRUE(setup_ui::parse_colour("#ff6b6b", colour));
    EXPECT_EQ(colour, 0xFF6B6BFFu);  // alpha, blue, green, red from the top byte
    ASSERT_TRUE(setup_ui::parse_colour("#fff", colour));
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    // Colour names are refused, and so is a text of the right length with a digit that is not
    // hexadecimal.
    EXPECT_FALSE(setup_ui::parse_colour("red", colour));
    EXPECT_FALSE(setup_ui::parse_colour("#12345g", colour));
}

}  // namespace
