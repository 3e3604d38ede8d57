/*
 * Runs documents through a context with a recording renderer and checks what is drawn, where the
 * elements' boxes lie and which elements receive input. Boxes are filled in by layout, which
 * happens in render() or update(), so a test must call one of them before it measures an element
 * or aims a click at its centre. ViewTest holds the common menu, and Scene offers the same menu as
 * a plain object so that two can be compared. The clipping tests look at the recorded triangles,
 * and the tab fitting test reads the list of draw items straight from the layout.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "recording_render_interface.hpp"
#include "ui/component.hpp"
#include "ui/rml/context.hpp"
#include "ui/rml/markup.hpp"
#include "ui/rml/view_layout.hpp"

namespace psx::rml {
namespace {

// The order of the text here is the order expected from frame(). Both panes are always in the
// tree; the "shown" pseudo-class decides which is laid out. Within the first pane the readout is
// child 2, which a case of kChanges relies on.
constexpr const char* kMenu =
    "<h1 id=\"title\">Menu</h1>"
    "<tab-bar id=\"bar\"><tab id=\"video\">Video</tab><tab id=\"audio\">Audio</tab></tab-bar>"
    "<pane id=\"p1\"><select-button id=\"scale\" adjust=\"scale\"><key>Scale</key><value id=\"sv\">2x</value>"
    "</select-button><select-button id=\"quit\" action=\"quit\"><key>Quit</key><value/></select-button>"
    "<div id=\"readout\">Ready</div></pane>"
    "<pane id=\"p2\"><select-button><key>Volume</key><value>9</value></select-button></pane>";

// The document is loaded but left hidden, with the first pane and tab marked, so a test calls
// show() when it wants something drawn.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        document = context.loadDocumentFromMemory(kMenu);
        ASSERT_NE(document, nullptr);
        by("p1")->setPseudoClass("shown", true);
        by("video")->setPseudoClass("selected", true);
    }
    Element* by(std::string_view id) { return document->getElementById(id); }
    // The recording is cleared first, so the text returned is that of this frame alone. It is read
    // back from the glyphs drawn, and the texts of separate elements run together without a gap.
    std::string frame() {
        renderer.clear();
        context.render();
        return renderer.drawnText(*fonts.font(FontStyle::Regular));
    }
    // The box is the one from the last layout, so a change made since then is not in it yet.
    static Vector2f centre(const Element& element) {
        const Box& box = element.getBox();
        return {box.position.x + box.size.x / 2, box.position.y + box.size.y / 2};
    }
    // The button events carry no position. The move before them decides which element is pressed,
    // and it takes whole pixels, so the fraction is cut off.
    void click(Vector2f at) {
        context.processMouseMove(static_cast<int>(at.x), static_cast<int>(at.y), 0);
        context.processMouseButtonDown(0, 0);
        context.processMouseButtonUp(0, 0);
    }

    // The context holds pointers to the renderer and the fonts. Being declared before it, they are
    // built first and destroyed last.
    testing::RecordingRenderInterface renderer;
    FontAtlas fonts;  // no faces: ImGui's own, so that the test needs no font files
    Context context{"view", {800, 600}, &renderer, &fonts};
    ElementDocument* document = nullptr;
};

TEST_F(ViewTest, AHiddenDocumentDrawsNothing) {
    EXPECT_EQ(frame(), "");
    EXPECT_TRUE(renderer.draws.empty());
    // Not even the font texture is created while nothing is visible.
    EXPECT_TRUE(renderer.textures.empty());
    document->show();
    EXPECT_FALSE(frame().empty());
    document->hide();
    EXPECT_EQ(frame(), "");
    EXPECT_TRUE(renderer.draws.empty());
    // Nor can a hidden document be clicked where its rows were.
    EXPECT_EQ(context.getElementAtPoint({400, 100}), nullptr);
}

TEST_F(ViewTest, DrawsTheShownPaneAsAVerticalMenu) {
    document->show();
    // "Volume" is missing because its pane is not shown, though it is in the tree.
    EXPECT_EQ(frame(), "MenuVideoAudioScale2xQuitReady");
    const Box& bar = by("bar")->getBox();
    const Box& video = by("video")->getBox();
    const Box& audio = by("audio")->getBox();
    const Box& scale = by("scale")->getBox();
    const Box& quit = by("quit")->getBox();
    EXPECT_LT(by("title")->getBox().position.y, bar.position.y);
    EXPECT_EQ(video.position.y, audio.position.y) << "tabs share one row";
    EXPECT_LT(video.position.x, audio.position.x);
    EXPECT_LT(bar.position.y, scale.position.y);
    EXPECT_LT(scale.position.y, quit.position.y);
    EXPECT_EQ(scale.size.x, quit.size.x) << "rows are full width";
    EXPECT_EQ(scale.size.x, bar.size.x);
    EXPECT_LT(by("scale")->querySelector("key")->getBox().position.x, by("sv")->getBox().position.x);
    // The last row of the document is the one in the second pane. An empty box is how an element
    // that was not laid out can be told.
    EXPECT_TRUE(document->getElementsByTagName("select-button").back()->getBox().empty()) << "pane 2 is hidden";

    by("p1")->setPseudoClass("shown", false);
    by("p2")->setPseudoClass("shown", true);
    // The panes do not exclude each other: with both marked, as below, they are drawn one after
    // the other in the order of the markup.
    EXPECT_EQ(frame(), "MenuVideoAudioVolume9");
    by("quit")->setProperty("display", "none");
    by("p1")->setPseudoClass("shown", true);
    EXPECT_EQ(frame(), "MenuVideoAudioScale2xReadyVolume9");
}

TEST_F(ViewTest, AHiddenElementIsNeitherDrawnNorClickedNorFocused) {
    document->show();
    by("quit")->setProperty("visibility", "hidden");
    EXPECT_EQ(frame(), "MenuVideoAudioScale2xReady");
    // The frame just drawn also cleared the box the row had, so a click has nothing to hit.
    EXPECT_TRUE(by("quit")->getBox().empty());
    EXPECT_FALSE(by("quit")->focus());
    by("quit")->setProperty("visibility", "visible");
    EXPECT_EQ(frame(), "MenuVideoAudioScale2xQuitReady");
    EXPECT_TRUE(by("quit")->focus());
}

TEST_F(ViewTest, ALineBreakStartsANewLineOfTheSameText) {
    document->show();
    ASSERT_TRUE(by("readout")->setInnerRML("one<br/>two"));
    frame();
    // The title is a single line, which makes its height a measure for the readout.
    const float oneLine = by("title")->getBox().size.y;
    // The break draws no glyph of its own, so the two words read as one here; only the height
    // below shows that they are on separate lines.
    EXPECT_EQ(frame(), "MenuVideoAudioScale2xQuitonetwo");
    EXPECT_GT(by("readout")->getBox().size.y, oneLine * 1.5f) << "two lines of text";
}

TEST_F(ViewTest, DrawsThroughTheRenderInterfacePremultiplied) {
    document->show();
    frame();
    ASSERT_FALSE(renderer.draws.empty());
    EXPECT_TRUE(renderer.compiled.empty()) << "every geometry is released after its draw";
    EXPECT_FALSE(renderer.scissorEnabled);
    // One texture serves the whole frame, the font atlas.
    ASSERT_EQ(renderer.textures.size(), 1u);
    const auto& atlas = renderer.textures[0];
    for (std::size_t i = 0; i < atlas.bytes.size(); i += 4) {
        std::uint8_t a = atlas.bytes[i + 3];
        // ImGui's atlas is white: premultiplied, every channel equals alpha.
        ASSERT_TRUE(atlas.bytes[i] == a && atlas.bytes[i + 1] == a && atlas.bytes[i + 2] == a) << i;
    }
    // Premultiplying scales each channel by 216 / 255: 16 gives 13.6, stored as 14, 18 gives 15.2,
    // stored as 15, and 26 gives 22.0. The flag is set if any vertex has exactly this colour.
    bool panel = false;
    for (const auto& draw : renderer.draws) {
        // Each draw must carry its own clip rectangle, and that must stay within the 800 by 600 of
        // the context.
        EXPECT_TRUE(draw.scissorEnabled);
        EXPECT_GE(draw.scissor.p0.x, 0);
        EXPECT_LE(draw.scissor.p1.x, 800);
        EXPECT_LE(draw.scissor.p1.y, 600);
        // Fills and text name the same texture.
        EXPECT_EQ(draw.texture, 1001u);
        // Asserted rather than expected, since an index past the end would make the rest of the
        // draw meaningless.
        for (int index : draw.indices) ASSERT_LT(static_cast<std::size_t>(index), draw.vertices.size());
        for (const Vertex& v : draw.vertices) {
            // A premultiplied channel can never exceed its alpha, so a larger one would mean a
            // colour passed on unscaled.
            ASSERT_LE(std::max({v.r, v.g, v.b}), v.a);
            // The panel's colour (16, 18, 26) at alpha 216.
            panel |= v.a == 216 && v.r == 14 && v.g == 15 && v.b == 22;
        }
    }
    EXPECT_TRUE(panel);
    // A second frame reuses the texture.
    frame();
    EXPECT_EQ(renderer.textures.size(), 1u);
}

TEST_F(ViewTest, AClickOnAnElementsBoxReachesItsListenersAndFocusesIt) {
    document->show();
    frame();
    // Declared before the listeners that write to it, so it outlives them.
    std::vector<std::string> clicks;
    ui::ScopedEventListener row(by("scale"), EventId::Click,
                                [&](Event& e) { clicks.push_back("scale<" + e.getTargetElement()->getTagName()); },
                                false);
    ui::ScopedEventListener tab(by("audio"), EventId::Click, [&](Event&) { clicks.push_back("audio"); }, false);
    click(centre(*by("sv")));
    // The listener sits on the row while the click hits the value inside it. The event bubbles up,
    // and its target stays the innermost element hit.
    EXPECT_EQ(clicks, (std::vector<std::string>{"scale<value"}));
    // The value does not take the focus itself; it goes to the row around it.
    EXPECT_EQ(context.getFocusElement(), by("scale"));
    // The middle of the row lies between key and value, so this time the row itself is the target.
    click(centre(*by("scale")));
    click(centre(*by("audio")));
    EXPECT_EQ(clicks, (std::vector<std::string>{"scale<value", "scale<select-button", "audio"}));
    EXPECT_EQ(context.getFocusElement(), by("audio"));

    // A press on one element released on another is no click; outside the panel is nothing.
    clicks.clear();
    // The press and the release are sent by hand because click() would do both at the same place.
    Vector2f from = centre(*by("scale")), to = centre(*by("quit"));
    context.processMouseMove(static_cast<int>(from.x), static_cast<int>(from.y), 0);
    context.processMouseButtonDown(0, 0);
    context.processMouseMove(static_cast<int>(to.x), static_cast<int>(to.y), 0);
    context.processMouseButtonUp(0, 0);
    // This point lies in the margin outside the panel.
    click({2, 2});
    EXPECT_TRUE(clicks.empty());
    // The pointer is still outside the panel. A press that hits nothing returns false, which tells
    // the caller that the document did not use it.
    EXPECT_FALSE(context.processMouseButtonDown(0, 0));
}

TEST_F(ViewTest, TheWheelAndTheFocusScrollALongDocument) {
    std::string rows;
    // Forty rows are more than the view can hold, which the assertion below confirms before any
    // scrolling is tried.
    for (int i = 0; i < 40; ++i)
        rows += "<select-button id=\"r" + std::to_string(i) + "\"><key>Row</key><value/></select-button>";
    ASSERT_TRUE(by("p1")->setInnerRML(rows));
    document->show();
    frame();
    const float firstTop = by("r0")->getBox().position.y;
    // The lower edge of the visible part, in the same coordinates as the boxes.
    const float view = document->viewTop() + document->viewHeight();
    ASSERT_GT(by("r39")->getBox().position.y, view);

    Vector2f at = centre(*by("r0"));
    // The wheel event has no position either, so the pointer is first put over the document that
    // is to scroll.
    context.processMouseMove(static_cast<int>(at.x), static_cast<int>(at.y), 0);
    EXPECT_TRUE(context.processMouseWheel({0, 1}, 0));
    frame();
    // A positive wheel step moves down the document, so the first row goes up. Its box shows this
    // only after the next frame has laid the rows out again.
    EXPECT_LT(by("r0")->getBox().position.y, firstTop);
    EXPECT_FALSE(context.processMouseWheel({0, -1000}, 0) && document->scrollTop() != 0);
    // The step was far larger than the distance left to the top, and the offset stops at 0 instead
    // of going negative.
    EXPECT_EQ(document->scrollTop(), 0);

    // Focusing the last row brings it into view; the content never scrolls past its end.
    ASSERT_TRUE(by("r39")->focus());
    by("r39")->scrollIntoView({ScrollAlignment::Nearest, ScrollAlignment::Nearest, ScrollBehavior::Instant,
                               ScrollParentage::All});
    frame();
    const Box& last = by("r39")->getBox();
    // Half a pixel is allowed for rounding of the offset.
    EXPECT_LE(last.position.y + last.size.y, view + 0.5f);
    EXPECT_GE(last.position.y, document->viewTop());
    // The last row ends the content, so bringing it into view has already scrolled to the end. A
    // large step further down must leave the offset unchanged.
    float bottom = document->scrollTop();
    context.processMouseWheel({0, 1000}, 0);
    EXPECT_EQ(document->scrollTop(), bottom);
}

TEST_F(ViewTest, UpdateLaysOutWithoutDrawing) {
    document->show();
    context.update();
    EXPECT_TRUE(renderer.draws.empty());
    // Boxes are there although no draw was recorded: update() does the layout that render() would
    // otherwise do.
    EXPECT_FALSE(by("scale")->getBox().empty());
    EXPECT_TRUE(document->getElementsByTagName("select-button").back()->getBox().empty());
    // Another pane shown: its rows can be clicked before any frame is drawn.
    by("p1")->setPseudoClass("shown", false);
    by("p2")->setPseudoClass("shown", true);
    // The pseudo-classes alone do not move the boxes. This call lays the second pane out and
    // empties the boxes of the first.
    context.update();
    EXPECT_TRUE(by("scale")->getBox().empty());
    Element* volume = document->getElementsByTagName("select-button").back();
    int clicks = 0;
    ui::ScopedEventListener listener(volume, EventId::Click, [&](Event&) { ++clicks; }, false);
    click(centre(*volume));
    EXPECT_EQ(clicks, 1);
    // Neither the updates nor the click caused any drawing.
    EXPECT_TRUE(renderer.draws.empty());
}

// The test menu shown on its first tab in a context of its own.
struct Scene {
    // The document is already loaded by its member initializer when this body runs. Unlike
    // ViewTest, a scene is shown from the start.
    Scene() {
        by("p1")->setPseudoClass("shown", true);
        by("video")->setPseudoClass("selected", true);
        document->show();
    }
    Element* by(std::string_view id) { return document->getElementById(id); }
    // Every triangle corner drawn, with its clip rectangle.
    std::vector<std::vector<float>> frame() {
        renderer.clear();
        context.render();
        std::vector<std::vector<float>> corners;
        for (const auto& draw : renderer.draws)
            for (int index : draw.indices) {
                // The checked access throws on an index past the end rather than comparing stray
                // memory.
                const Vertex& v = draw.vertices.at(static_cast<std::size_t>(index));
                // Corners are listed in draw order through the indices, so two frames compare
                // equal when they draw the same triangles with the same clips. How vertices are
                // shared or split into draws makes no difference.
                corners.push_back({v.x, v.y, float(v.r), float(v.g), float(v.b), float(v.a), v.u, v.v,
                                   float(draw.scissor.p0.x), float(draw.scissor.p0.y), float(draw.scissor.p1.x),
                                   float(draw.scissor.p1.y)});
            }
        return corners;
    }

    testing::RecordingRenderInterface renderer;
    FontAtlas fonts;
    Context context{"view", {800, 600}, &renderer, &fonts};
    // Must stay the last member: its initializer uses the context, which in turn uses the renderer
    // and the fonts.
    ElementDocument* document = context.loadDocumentFromMemory(kMenu);
};

// Enough rows to overflow the view, so that setting a scroll offset has an effect.
std::string longPane() {
    std::string rows;
    for (int i = 0; i < 40; ++i) rows += "<select-button><key>Row</key><value/></select-button>";
    return rows;
}

// The setup, null when none is needed, runs before the first layout, and the change runs after it.
// Plain function pointers suffice because the lambdas capture nothing.
struct ChangeCase {
    const char* name;
    void (*setup)(Scene&);
    void (*change)(Scene&);
};

// Each change must alter the picture, as the test also demands a frame different from the one
// before. A state to be undone or moved away from, such as a disabled row, is therefore made in
// the setup.
const ChangeCase kChanges[] = {
    {"another pane shown", nullptr,
     [](Scene& s) {
         s.by("p1")->setPseudoClass("shown", false);
         s.by("p2")->setPseudoClass("shown", true);
     }},
    {"another tab selected", nullptr,
     [](Scene& s) {
         // Setting the pseudo-class on one tab does not clear it on the other, so both are
         // changed.
         s.by("video")->setPseudoClass("selected", false);
         s.by("audio")->setPseudoClass("selected", true);
     }},
    {"a row disabled", nullptr, [](Scene& s) { s.by("quit")->setAttribute("disabled", ""); }},
    {"a row enabled again", [](Scene& s) { s.by("quit")->setAttribute("disabled", ""); },
     [](Scene& s) { s.by("quit")->removeAttribute("disabled"); }},
    {"a row taken out of the view", nullptr, [](Scene& s) { s.by("quit")->setProperty("display", "none"); }},
    {"a row back in the view", [](Scene& s) { s.by("quit")->setProperty("display", "none"); },
     [](Scene& s) { s.by("quit")->removeProperty("display"); }},
    {"a value's content replaced", nullptr, [](Scene& s) { s.by("sv")->setInnerRML("4x"); }},
    {"a text node rewritten", nullptr, [](Scene& s) { s.by("sv")->getChild(0)->setRawText("3x"); }},
    {"a child appended", nullptr,
     [](Scene& s) { s.by("p1")->appendChild(std::move(parseRml("<p>More</p>").value().front())); }},
    {"a child taken out", nullptr, [](Scene& s) { s.by("p1")->releaseChild(2); }},
    {"the focus moved", nullptr, [](Scene& s) { s.by("scale")->focus(); }},
    {"the focused element destroyed", [](Scene& s) { s.by("scale")->focus(); },
     [](Scene& s) { s.by("p1")->setInnerRML("<select-button><key>Other</key></select-button>"); }},
    {"scrolled", [](Scene& s) { s.by("p1")->setInnerRML(longPane()); },
     [](Scene& s) { s.document->setScrollTop(100); }},
    {"resized", nullptr, [](Scene& s) { s.context.setDimensions({640, 480}); }},
    {"another pixel ratio", nullptr, [](Scene& s) { s.context.setDensityIndependentPixelRatio(1.5f); }},
    {"the document hidden", nullptr, [](Scene& s) { s.document->hide(); }},
    {"another document shown over it", nullptr,
     [](Scene& s) { s.context.loadDocumentFromMemory("<p>Over</p>")->show(); }},
    {"an empty document unloaded", [](Scene& s) { s.context.loadDocumentFromMemory("")->show(); },
     [](Scene& s) { s.context.unloadDocument(s.context.getDocument(1)); }},
    {"a face added", nullptr,
     [](Scene& s) {
         // The face goes into the atlas the context merely points to. No element changes, so the
         // layout has to notice the change in the fonts.
         ASSERT_TRUE(s.fonts.loadFontFace(std::string(TANDREL_SOURCE_DIR) + "/assets/rml/fonts/FiraSans-Regular.ttf"));
     }},
};

// A layout may be reused while nothing has changed. Each case checks that a change is noticed, by
// comparing the frame after it with one whose layout was forced.
TEST(ViewChanges, AFrameDrawsWhatChangedSinceTheLastLayoutAsAFreshLayoutWould) {
    for (const ChangeCase& c : kChanges) {
        SCOPED_TRACE(c.name);
        // Laid out by update, changed before the frame is drawn.
        Scene updated;
        if (c.setup != nullptr) c.setup(updated);
        updated.context.update();
        const auto before = updated.frame();
        // Brings the layout up to date once more, so that the change is the only thing left for
        // the next frame to pick up.
        updated.context.update();
        c.change(updated);
        const auto after = updated.frame();
        // The same, laid out anew whatever changed.
        Scene fresh;
        if (c.setup != nullptr) c.setup(fresh);
        fresh.context.update();
        c.change(fresh);
        // Declares everything changed, so the expected frame does not depend on the change being
        // noticed.
        fresh.context.contentChanged();
        // Guards the comparison below: a change without visible effect would make it pass even if
        // the layout had been reused wrongly.
        EXPECT_NE(after, before) << "the change shows";
        EXPECT_EQ(after, fresh.frame());
    }
}

struct ClipCase {
    const char* name;
    const char* markup;
    const char* holder;  // the element whose box every glyph drawn must lie in
};

// GoogleTest finds this by argument type and prints the case's name. Without it a failure would
// show the raw bytes of the struct.
void PrintTo(const ClipCase& c, std::ostream* out) { *out << c.name; }

// Only the holder has text, so every glyph quad drawn is its own.
const ClipCase kClips[] = {
    {"a tab label wider than its tab",
     "<tab-bar><tab id=\"long\">Settings of every game and every title</tab><tab id=\"next\"> </tab></tab-bar>",
     "long"},
    {"a row key running into its value",
     "<select-button><key id=\"key\">A key that runs the whole width of the row and past it</key>"
     "<value id=\"value\"> </value></select-button>",
     "key"},
    {"a row value wider than half its row",
     "<select-button><key> </key><value id=\"value\">A value that runs the whole width of the row and past it"
     "</value></select-button>",
     "value"},
};

class ViewClip : public ::testing::TestWithParam<ClipCase> {};

// Checks both halves of the rule: the box stays within its parent, and the visible part of each
// glyph stays within the box.
TEST_P(ViewClip, ALongTextDrawsNothingOutsideItsBox) {
    testing::RecordingRenderInterface renderer;
    FontAtlas fonts;
    // The context is small, so that the long texts cannot fit.
    Context context{"view", {320, 240}, &renderer, &fonts};
    ElementDocument* document = context.loadDocumentFromMemory(GetParam().markup);
    ASSERT_NE(document, nullptr);
    document->show();
    context.render();
    const Element* holder = document->getElementById(GetParam().holder);
    const Box& box = holder->getBox();
    // An empty box would mean that the holder was not laid out, and the comparisons below would
    // say nothing.
    ASSERT_FALSE(box.empty());
    // Its box, where clicks land, stays inside the tab bar or row it belongs to.
    const Box& around = holder->getParentNode()->getBox();
    EXPECT_GE(box.position.x, around.position.x) << GetParam().name;
    EXPECT_LE(box.position.x + box.size.x, around.position.x + around.size.x) << GetParam().name;
    int glyphs = 0;
    // The indices are read three at a time as triangles, and a glyph is made of two of them.
    for (const auto& draw : renderer.draws)
        for (std::size_t i = 0; i + 2 < draw.indices.size(); i += 3) {
            // Starting from the opposite extremes lets the first corner set both bounds.
            float left = FLT_MAX, right = -FLT_MAX;
            bool textured = false;
            const Vertex& first = draw.vertices.at(static_cast<std::size_t>(draw.indices[i]));
            for (std::size_t c = 0; c < 3; ++c) {
                const Vertex& v = draw.vertices.at(static_cast<std::size_t>(draw.indices[i + c]));
                left = std::min(left, v.x), right = std::max(right, v.x);
                // A triangle with different texture coordinates at its corners shows a piece of
                // the atlas, so it belongs to a glyph.
                textured |= v.u != first.u || v.v != first.v;  // fills sample one white texel
            }
            if (!textured) continue;
            ASSERT_TRUE(draw.scissorEnabled);
            // What counts is the part left after clipping: a glyph from 150 to 170 under a clip
            // that ends at 160 is measured as 150 to 160.
            left = std::max(left, float(draw.scissor.p0.x));
            right = std::min(right, float(draw.scissor.p1.x));
            if (left >= right) continue;  // clipped away whole
            ++glyphs;
            // The clip rectangle has whole pixels, so the box is widened to whole pixels before
            // comparing.
            EXPECT_GE(left, std::floor(box.position.x)) << GetParam().name;
            EXPECT_LE(right, std::ceil(box.position.x + box.size.x)) << GetParam().name;
        }
    // Without a glyph the loop above would check nothing and still pass.
    EXPECT_GT(glyphs, 0) << "the text is drawn at all";
}

// The index serves as the test's name because GoogleTest allows no spaces there, and the cases'
// names have them.
INSTANTIATE_TEST_SUITE_P(Texts, ViewClip, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::to_string(info.index); });

struct TabFitCase {
    const char* name;
    Vector2i dimensions;
    std::vector<std::string> labels;
    bool even;     // the tabs share the bar in equal parts
    bool smaller;  // the labels are drawn below the text size
};

// The cases cover three outcomes: equal shares when each label fits its share, unequal widths at
// full text size when only the long label needs more, and smaller text when the labels do not fit
// even so.
const TabFitCase kTabFits[] = {
    {"the menu's tabs in a small window", {320, 240}, {"Settings", "Game", "Debug", "About"}, false, true},
    {"the menu's tabs in a window wide enough to share it", {640, 480}, {"Settings", "Game", "Debug", "About"},
     true, false},
    {"one long label among short ones", {520, 240}, {"Settings and more", "A", "B", "C"}, false, false},
    {"five labels in a small window", {320, 240}, {"Settings", "Controls", "Display", "Debug", "About"}, false,
     true},
};

// Every tab label of the menu's faces is drawn whole inside its own tab, which lies in the bar,
// in the order of the markup.
TEST(ViewTabs, EveryTabLabelIsDrawnWholeInsideItsTab) {
    const std::filesystem::path faces = std::filesystem::path(TANDREL_SOURCE_DIR) / "assets/rml/fonts";
    // The test measures the real faces, so it is skipped where the font files are absent.
    if (!std::filesystem::exists(faces / "FiraSans-Bold.ttf")) GTEST_SKIP() << "no fonts in " << faces;
    FontAtlas fonts;
    ASSERT_TRUE(fonts.loadFontFace(faces / "FiraSans-Regular.ttf"));
    ASSERT_TRUE(fonts.loadFontFace(faces / "FiraSans-Bold.ttf"));
    const ViewMetrics metrics(1.0f);
    for (const TabFitCase& c : kTabFits) {
        SCOPED_TRACE(c.name);
        // No renderer is needed, as the items are taken from layoutDocument() and never drawn.
        Context context{"view", c.dimensions, nullptr, &fonts};
        std::string markup = "<tab-bar id=\"bar\">";
        for (const std::string& label : c.labels) markup += "<tab>" + label + "</tab>";
        ElementDocument* document = context.loadDocumentFromMemory(markup + "</tab-bar>");
        ASSERT_NE(document, nullptr);
        std::vector<DrawItem> items;
        layoutDocument(items, fonts, metrics, *document, nullptr, c.dimensions);

        // A stack of the clips open at this point of the list; the last one applies to the text
        // that follows. The pointers stay valid because items is not changed after the layout.
        std::vector<const DrawItem*> clips;
        std::vector<std::string> drawn;
        for (const DrawItem& item : items) {
            if (item.kind == DrawItem::Kind::PushClip) clips.push_back(&item);
            if (item.kind == DrawItem::Kind::PopClip) clips.pop_back();
            if (item.kind != DrawItem::Kind::Text) continue;
            // Each label must be drawn under some clip, or there would be no tab area to compare
            // it with.
            ASSERT_FALSE(clips.empty());
            const DrawItem& clip = *clips.back();
            // Measures the label in the face and size it is drawn with. FLT_MAX and 0 turn off the
            // width limit and wrapping, so the result is the full length of one line.
            const ImVec2 size = fonts.font(item.style)->CalcTextSizeA(item.fontSize, FLT_MAX, 0, item.text.data(),
                                                                     item.text.data() + item.text.size());
            EXPECT_GE(item.min.x, clip.min.x) << item.text;
            EXPECT_LE(item.min.x + size.x, clip.max.x) << item.text << " is cut";
            EXPECT_GE(item.min.y, clip.min.y) << item.text;
            EXPECT_LE(item.min.y + size.y, clip.max.y) << item.text;
            // This must hold for each label, so either all are below the normal text size or none
            // is.
            EXPECT_EQ(item.fontSize < metrics.fontSize, c.smaller) << item.text << " at " << item.fontSize;
            drawn.push_back(item.text);
        }
        // Comparing whole strings in order also rules out a label that was shortened, left out or
        // moved.
        EXPECT_EQ(drawn, c.labels);

        const Box& bar = document->getElementById("bar")->getBox();
        // The right edge of the tab before. It starts at the left edge of the bar, so the first
        // tab is checked against the bar itself.
        float right = bar.position.x;
        const std::vector<Element*> tabs = document->getElementsByTagName("tab");
        for (const Element* tab : tabs) {
            const Box& box = tab->getBox();
            EXPECT_GE(box.position.x, right) << "after the tab before, in the bar";
            right = box.position.x + box.size.x;
            EXPECT_EQ(box.position.y, bar.position.y);
            // The first tab always equals itself. The others must match its width when the shares
            // are even and must differ from it when they are not.
            EXPECT_EQ(box.size.x == tabs.front()->getBox().size.x, c.even || tab == tabs.front());
        }
        // The widths are sums of floats, so a hundredth of a pixel is allowed at the end of the
        // bar.
        EXPECT_LE(right, bar.position.x + bar.size.x + 0.01f);
    }
}

TEST_F(ViewTest, TheDebuggerIsImGuisMetricsWindow) {
    // The fixture's document stays hidden, so any text in these frames comes from the debugger.
    context.setDebuggerVisible(true);
    frame();  // a new window is measured before it is drawn
    // Spaces draw no glyph, so the window's title is read back without them.
    EXPECT_NE(frame().find("DearImGuiMetrics/Debugger"), std::string::npos);
    context.setDebuggerVisible(false);
    EXPECT_EQ(frame(), "");
}

}  // namespace
}  // namespace psx::rml
