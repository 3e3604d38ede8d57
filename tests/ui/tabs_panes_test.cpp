/*
 * Checks the tab bar and the pane as controllers over small documents parsed from markup, without
 * drawing a frame. The tab bar tests record each index passed to the callback and compare it with
 * selected() and the tabs' pseudo-class. The pane tests go through FakeBuilder, which binds the
 * rows, counts how often each value is read and keeps the rows that were activated. The bindings
 * refer back to the builder, so each test declares it before the pane that uses it. The row
 * indexes expected there follow from the shared markup in kPane.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "menu_test_support.hpp"
#include "ui/menu_pane.hpp"
#include "ui/menu_tabs.hpp"

namespace psx::ui {
namespace {

TEST(MenuTabBar, SelectionWrapsBothWaysAndIsReported) {
    menu_test::Documents documents;
    rml::ElementDocument* document =
        documents.load("<tab-bar><tab>A</tab><div><tab>B</tab></div><tab>C</tab></tab-bar>");
    std::vector<int> reported;
    MenuTabBar bar(document->querySelector("tab-bar"), [&](int index) { reported.push_back(index); });
    EXPECT_EQ(bar.tab_count(), 3);
    EXPECT_TRUE(reported.empty());  // building selects nothing
    const std::vector<rml::Element*> tabs = document->getElementsByTagName("tab");
    // The index is taken modulo the three tabs with a result that is never negative: 7 gives 1,
    // and -4 gives -4 + 6 = 2. INT32_MIN gives 1 and cannot be negated in an int, so wrapping must
    // not rely on its absolute value.
    struct Row {
        int asked, selected;
    } rows[] = {{3, 0}, {-1, 2}, {-4, 2}, {1, 1}, {7, 1}, {-3, 0}, {INT32_MIN, 1}};
    for (const Row& row : rows) {
        // Cleared for each row, so the check below demands exactly one report per call. That
        // includes asking for -4 straight after -1, where tab 2 is already selected.
        reported.clear();
        bar.select(row.asked);
        EXPECT_EQ(bar.selected(), row.selected) << row.asked;
        EXPECT_EQ(reported, std::vector<int>{row.selected}) << row.asked;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(tabs[i]->isPseudoClassSet("selected"), i == row.selected) << row.asked;
    }
}

TEST(MenuTabBar, AClickSelectsItsTabAgainAndAnEmptyBarIgnoresSelect) {
    menu_test::Documents documents;
    rml::ElementDocument* document = documents.load("<tab-bar><tab>A</tab><tab>B</tab></tab-bar><tab-bar/>");
    std::vector<int> reported;
    MenuTabBar bar(document->querySelector("tab-bar"), [&](int index) { reported.push_back(index); });
    rml::Element* second = document->getElementsByTagName("tab")[1];
    second->dispatchEvent(rml::EventId::Click);
    // The second click lands on a tab that is already selected and is still reported, which is why
    // the list holds 1 twice.
    second->dispatchEvent(rml::EventId::Click);
    EXPECT_EQ(reported, (std::vector<int>{1, 1}));
    EXPECT_TRUE(second->isPseudoClassSet("selected"));

    reported.clear();
    MenuTabBar empty(document->getElementsByTagName("tab-bar")[1], [&](int index) { reported.push_back(index); });
    MenuTabBar unattached(nullptr, [&](int index) { reported.push_back(index); });
    // One bar has an element without tabs, the other has no element at all. Both have nothing to
    // wrap an index by, so select() must leave the selection at 0 and call nobody.
    for (MenuTabBar* none : {&empty, &unattached}) {
        EXPECT_EQ(none->tab_count(), 0);
        none->select(1);
        EXPECT_EQ(none->selected(), 0);
    }
    EXPECT_TRUE(reported.empty());
}

// Binds by the row's "toggle" attribute: "off" is unavailable, "none" has no binding, any other
// name shows how often the row was refreshed.
class FakeBuilder final : public RowBuilder {
public:
    class Binding final : public RowBinding {
    public:
        Binding(FakeBuilder& builder, std::string name, bool available)
            : builder_(builder), name_(std::move(name)), available_(available) {}
        bool available() override { return available_; }
        bool value_text(std::string& out) override {
            // Each read raises the count of this name, so the text shown is the number of the
            // refresh that wrote it, starting at 1.
            out = std::to_string(++builder_.refreshes[name_]);
            return true;
        }
        void activate(int) override {}
        bool adjustable() override { return false; }

    private:
        FakeBuilder& builder_;
        std::string name_;
        bool available_;
    };

    // The two refusals differ: "none" yields no binding and the pane keeps the row, while "off"
    // yields a binding that says it is unavailable and the pane hides the row.
    std::unique_ptr<RowBinding> bind_row(rml::Element* row) override {
        const std::string name = row->getAttribute("toggle", "");
        if (name == "none") return nullptr;
        return std::make_unique<Binding>(*this, name, name != "off");
    }
    void on_row_activated(MenuRow& row) override { activated.push_back(&row); }

    std::map<std::string, int> refreshes;
    // The rows belong to the pane; these pointers are kept to compare identity and are valid only
    // while that pane lives.
    std::vector<MenuRow*> activated;
};

constexpr const char* kPane =
    "<pane>"
    "<select-button toggle=\"a\"><key>A</key><value/></select-button>"
    "<select-button toggle=\"off\"><key>Off</key><value/></select-button>"
    "<div><select-button toggle=\"none\"><key>None</key><value/></select-button></div>"
    "<select-button toggle=\"b\"><key>B</key><value id=\"b_value\"/></select-button>"
    "</pane><p id=\"outside\">x</p>";

TEST(MenuPane, UnavailableRowsAreHiddenAndRowsWithoutBindingKept) {
    menu_test::Documents documents;
    rml::ElementDocument* document = documents.load(kPane);
    FakeBuilder builder;
    MenuPane pane(document->querySelector("pane"), builder);
    const std::vector<rml::Element*> elements = document->getElementsByTagName("select-button");
    // Four elements make three rows, so the numbers shift after the hidden one: element 2 is row 1
    // and element 3 is row 2.
    ASSERT_EQ(pane.rows().size(), 3u);
    EXPECT_EQ(pane.rows()[0]->element(), elements[0]);
    EXPECT_EQ(pane.rows()[1]->element(), elements[2]);
    EXPECT_EQ(pane.rows()[1]->binding(), nullptr);
    EXPECT_EQ(pane.rows()[2]->element(), elements[3]);
    EXPECT_EQ(elements[1]->getProperty("display"), "none");
    // An empty string means the pane put no display value on the rows it keeps.
    for (rml::Element* kept : {elements[0], elements[2], elements[3]}) EXPECT_EQ(kept->getProperty("display"), "");

    // A click on a kept row reaches the builder with that row.
    elements[2]->dispatchEvent(rml::EventId::Click);
    EXPECT_EQ(builder.activated, std::vector<MenuRow*>{pane.rows()[1]});
    EXPECT_TRUE(MenuPane(nullptr, builder).rows().empty());
}

TEST(MenuPane, OnlyTheShownPaneRefreshesItsRows) {
    menu_test::Documents documents;
    rml::ElementDocument* document = documents.load(kPane);
    FakeBuilder builder;
    MenuPane pane(document->querySelector("pane"), builder);
    pane.refresh();
    // A new pane starts out not shown. Neither building it nor refreshing it in that state reads a
    // value.
    EXPECT_TRUE(builder.refreshes.empty());
    pane.set_shown(true);
    EXPECT_TRUE(document->querySelector("pane")->isPseudoClassSet("shown"));
    pane.refresh();
    // A count of 1 shows that set_shown() does not refresh by itself. The row without a binding
    // and the hidden row have no entry at all.
    EXPECT_EQ(builder.refreshes, (std::map<std::string, int>{{"a", 1}, {"b", 1}}));
    EXPECT_EQ(document->getElementById("b_value")->getInnerRML(), "1");
    pane.set_shown(false);
    pane.refresh();
    EXPECT_EQ(builder.refreshes["a"], 1);
    EXPECT_FALSE(document->querySelector("pane")->isPseudoClassSet("shown"));
}

TEST(MenuPane, RowForFindsTheRowHoldingAnElement) {
    menu_test::Documents documents;
    rml::ElementDocument* document = documents.load(kPane);
    FakeBuilder builder;
    MenuPane pane(document->querySelector("pane"), builder);
    // The value lies inside the row, so the lookup has to climb from the element to its ancestors.
    // It accepts the row's own element as well.
    EXPECT_EQ(pane.row_for(document->getElementById("b_value")), pane.rows()[2]);
    EXPECT_EQ(pane.row_for(pane.rows()[0]->element()), pane.rows()[0]);
    EXPECT_EQ(pane.row_for(document->getElementById("outside")), nullptr);
    // The pane's element contains the rows but lies inside none of them.
    EXPECT_EQ(pane.row_for(document->querySelector("pane")), nullptr);
    // The hidden row is no row of the pane.
    EXPECT_EQ(pane.row_for(document->getElementsByTagName("select-button")[1]), nullptr);
    EXPECT_EQ(pane.row_for(nullptr), nullptr);
}

TEST(MenuPane, FocusFirstRowTakesTheFirstRowThatAccepts) {
    menu_test::Documents documents;
    rml::ElementDocument* document = documents.load(kPane);
    // With the document shown, the refusal below can only come from the pane.
    document->show();
    FakeBuilder builder;
    MenuPane pane(document->querySelector("pane"), builder);
    EXPECT_FALSE(pane.focus_first_row());  // a pane that is not shown holds no focusable row
    pane.set_shown(true);
    // The first row now refuses the focus, so the search has to go on to the next. That row has no
    // binding, which does not keep it from being focused.
    pane.rows()[0]->set_disabled(true);
    EXPECT_TRUE(pane.focus_first_row());
    EXPECT_EQ(documents.context().getFocusElement(), pane.rows()[1]->element());
    EXPECT_FALSE(MenuPane(nullptr, builder).focus_first_row());
}

}  // namespace
}  // namespace psx::ui
