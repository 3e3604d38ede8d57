/*
 * Exercises component text, selection, disabling, focus, listeners and child ownership against a
 * real rml context and document. The fixture loads one small document before each test, and the
 * tests wrap its elements in Probe components, which open up the protected calls and record their
 * own destruction. Events are dispatched straight on elements, and results are read back from the
 * document, the context's focus or the log. Several tests depend on what goes first, the component
 * or its element, so the order of their steps matters.
 */
#include "ui/component.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/log.hpp"
#include "ui/rml/context.hpp"

namespace psx::ui {
namespace {

// A component as the menu's subclasses use it, and one that reports its destruction.
struct Probe : Component {
    // The list behind gone must outlive the probe, because the destructor writes to it. With the
    // default null nothing is recorded.
    Probe(rml::Element* element, std::vector<std::string>* gone = nullptr, std::string name = "")
        : Component(element), gone(gone), name(std::move(name)) {}
    // A derived destructor body runs before the base class lets go of its children, so a parent's
    // name lands in the list ahead of theirs.
    ~Probe() override {
        if (gone != nullptr) gone->push_back(name);
    }
    using Component::add_child;
    using Component::listen;
    std::vector<std::string>* gone;
    std::string name;
};

class ComponentTest : public testing::Test {
protected:
    void SetUp() override {
        // The row has a key and a value to write into, the second button is empty, and the status
        // div has an id for the log to name it by.
        document_ = context_.loadDocumentFromMemory(
            "<pane id=\"pane\"><select-button id=\"row\"><key>Label</key><value/></select-button>"
            "<select-button id=\"second\"/><div id=\"status\"/></pane>");
        // A fatal failure here leaves SetUp and skips the test body, so nothing below dereferences
        // a null document.
        ASSERT_NE(document_, nullptr);
        by("pane")->setPseudoClass("shown", true);
        document_->show();
    }
    // Looks the id up on each call, so it finds the new elements after a test has replaced the
    // content.
    rml::Element* by(std::string_view id) { return document_->getElementById(id); }
    // The debug lines set_text wrote on "rmlui".
    std::vector<std::string> logged(const std::function<void()>& action) {
        vantor::log::set_channels("rmlui");
        testing::internal::CaptureStderr();
        action();
        std::string text = testing::internal::GetCapturedStderr();
        vantor::log::set_channels("");
        std::vector<std::string> lines;
        // Cuts each line from its first "text " up to the newline, dropping any log prefix.
        // Jumping to the end of the line keeps a second "text " in the same line from counting.
        // Without a final newline, end is npos: the rest is taken and the next find ends the loop.
        for (std::size_t at = 0; (at = text.find("text ", at)) != std::string::npos;) {
            std::size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
        return lines;
    }

    rml::Context context_{"components", {640, 480}, nullptr, nullptr};
    rml::ElementDocument* document_ = nullptr;
};

TEST_F(ComponentTest, SetTextChangesAndLogsOnlyWhatDiffers) {
    rml::Element* value = by("row")->querySelector("value");
    std::vector<std::string> lines = logged([&] {
        set_text(value, "On");
        rml::Element* text = value->getChild(0);
        set_text(value, "On");
        EXPECT_EQ(value->getChild(0), text) << "an unchanged text is not rebuilt";
        set_text(by("status"), "a<b> & \"c\"");
        set_text(nullptr, "nothing");
    });
    // Four calls leave two lines: the repeated "On" and the null element log nothing. An element
    // without an id is named by its tag, one with an id by "#status", and the text is logged
    // unescaped.
    EXPECT_EQ(lines, (std::vector<std::string>{"text value = \"On\"", "text #status = \"a<b> & \"c\"\""}));
    // Escaped, the text shows as it stands; as markup, it makes elements.
    EXPECT_EQ(by("status")->getInnerText(), "a<b> & \"c\"");
    EXPECT_EQ(by("status")->getElementsByTagName("b").size(), 0u);
    // Apart from blanks, the bare ampersand is what sets this apart from the markup accepted
    // below.
    set_inner_rml(by("status"), "a<b> & </b>");
    EXPECT_EQ(by("status")->getElementsByTagName("b").size(), 0u) << "malformed markup is refused";
    set_inner_rml(by("status"), "a<b>&amp;</b>");
    EXPECT_EQ(by("status")->getElementsByTagName("b").size(), 1u);
    EXPECT_EQ(by("status")->getInnerText(), "a&");
}

TEST_F(ComponentTest, SelectionAndDisablingGoThroughPseudoClasses) {
    Probe row(by("row"));
    EXPECT_FALSE(row.is_selected());
    row.set_selected(true);
    EXPECT_TRUE(by("row")->isPseudoClassSet("selected"));
    EXPECT_TRUE(row.is_selected());
    row.set_selected(false);
    EXPECT_FALSE(row.is_selected());

    // Asserted, because the later check that disabling drops the focus would prove nothing if the
    // row had never held it.
    ASSERT_TRUE(by("row")->focus());
    row.set_disabled(true);
    EXPECT_TRUE(row.is_disabled());
    EXPECT_TRUE(by("row")->hasAttribute("disabled"));
    EXPECT_EQ(context_.getFocusElement(), nullptr) << "a disabled element keeps no focus";
    EXPECT_FALSE(by("row")->focus());
    row.set_disabled(false);
    EXPECT_FALSE(row.is_disabled());
    EXPECT_FALSE(by("row")->hasAttribute("disabled"));
    EXPECT_FALSE(by("row")->isPseudoClassSet("disabled"));
    EXPECT_TRUE(by("row")->focus());

    // The attribute alone does not make the component disabled.
    by("second")->setAttribute("disabled", "");
    EXPECT_FALSE(Probe(by("second")).is_disabled());

    // A component without an element accepts the setters as no-ops and answers false to each
    // query.
    Probe none(nullptr);
    none.set_selected(true);
    none.set_disabled(true);
    EXPECT_FALSE(none.is_selected());
    EXPECT_FALSE(none.is_disabled());
    EXPECT_FALSE(none.focus_first());
}

TEST_F(ComponentTest, FocusFirstFallsBackToTheChildrenInOrder) {
    Probe pane(by("pane"));  // a pane takes no focus itself
    // The pane owns the child; the returned pointer is only good while the pane lives.
    Probe* row = pane.add_child(std::make_unique<Probe>(by("row")));
    pane.add_child(std::make_unique<Probe>(by("second")));
    EXPECT_TRUE(pane.focus_first());
    EXPECT_EQ(context_.getFocusElement(), by("row"));

    row->set_disabled(true);
    EXPECT_TRUE(pane.focus_first());
    EXPECT_EQ(context_.getFocusElement(), by("second"));

    // A disabled component answers false without asking its children.
    by("second")->blur();
    by("pane")->setPseudoClass("disabled", true);
    // The second button is still enabled and would have taken the focus, so the false answer comes
    // from the pane's own state.
    EXPECT_FALSE(pane.focus_first());
    EXPECT_EQ(context_.getFocusElement(), nullptr);
}

TEST_F(ComponentTest, ListenersRunTheirCallbacksUntilTheirElementGoes) {
    std::vector<std::string> clicks;
    // Held by pointer so that the test can destroy the component while its document lives on.
    auto pane = std::make_unique<Probe>(by("pane"));
    pane->listen(nullptr, rml::EventId::Click, [&](rml::Event& e) { clicks.push_back("pane:" + e.getTargetElement()->getId()); });
    pane->listen(by("row"), rml::EventId::Click, [&](rml::Event&) { clicks.push_back("row"); });
    pane->listen(by("row"), rml::EventId::Click, {});  // an empty callback swallows the event
    by("row")->dispatchEvent(rml::EventId::Click);
    // The click reaches the row first and then bubbles to the pane, whose null element argument
    // stood for its own element. The empty callback stops neither of the other two.
    EXPECT_EQ(clicks, (std::vector<std::string>{"row", "pane:row"}));

    // Without any element the callback is dropped at once.
    auto held = std::make_shared<int>(0);
    Probe orphan(nullptr);
    orphan.listen(nullptr, rml::EventId::Click, [held](rml::Event&) {});
    // The lambda's copy had raised the count to 2; back at 1, nothing has kept the callback.
    EXPECT_EQ(held.use_count(), 1);

    // The row goes with the pane's content; its listeners learn it, and the pane's listener
    // on the pane itself still works.
    rml::Element* row = by("row");
    by("pane")->setInnerRML("<select-button id=\"fresh\"/>");
    clicks.clear();
    by("fresh")->dispatchEvent(rml::EventId::Click);
    EXPECT_EQ(clicks, (std::vector<std::string>{"pane:fresh"}));
    (void)row;
    pane.reset();  // must not reach the destroyed row
    clicks.clear();
    by("fresh")->dispatchEvent(rml::EventId::Click);
    EXPECT_TRUE(clicks.empty()) << "destroying the component unregisters its listeners";
}

TEST_F(ComponentTest, ScopedListenerIgnoresTheDetachOfAnotherElement) {
    int calls = 0;
    ScopedEventListener listener(by("row"), rml::EventId::Click, [&](rml::Event&) { ++calls; }, false);
    listener.onDetach(by("second"));
    EXPECT_EQ(listener.element(), by("row"));
    by("row")->dispatchEvent(rml::EventId::Click);
    EXPECT_EQ(calls, 1);
    // Emptying the document detaches the row itself, and this time the listener forgets its
    // element.
    document_->setInnerRML("");
    EXPECT_EQ(listener.element(), nullptr);
}

TEST_F(ComponentTest, ChildrenGoLastAddedFirst) {
    std::vector<std::string> gone;
    {
        Probe root(by("pane"), &gone, "root");
        Probe* a = root.add_child(std::make_unique<Probe>(by("row"), &gone, "a"));
        a->add_child(std::make_unique<Probe>(nullptr, &gone, "a1"));
        root.add_child(std::make_unique<Probe>(by("second"), &gone, "b"));
    }
    // Root reports first, then its children from the last: b, then a, whose own report precedes
    // that of its child a1.
    EXPECT_EQ(gone, (std::vector<std::string>{"root", "b", "a", "a1"}));
}

}  // namespace
}  // namespace psx::ui
