/*
 * Builds one pane's rows from its markup, asking the builder for a binding per row, then serves
 * visibility, refresh, focus and lookup from that list. Whether the pane is shown is kept only as
 * the element's pseudo-class, which set_shown writes and refresh tests.
 */
#include "ui/menu_pane.hpp"

#include <memory>

namespace psx::ui {

namespace {

constexpr const char* kShown = "shown";

}  // namespace

MenuPane::MenuPane(rml::Element* element, RowBuilder& builder) : Component(element) {
    if (element == nullptr) return;
    for (rml::Element* row : element->getElementsByTagName("select-button")) {
        std::unique_ptr<RowBinding> binding = builder.bind_row(row);
        // A null binding passes this test and its row is kept. A row dropped here never enters
        // rows_, so focus, lookup and refresh skip it.
        if (binding != nullptr && !binding->available()) {
            row->setProperty("display", "none");
            continue;
        }
        rows_.push_back(add_child(std::make_unique<MenuRow>(
            row, std::move(binding), [&builder](MenuRow& activated) { builder.on_row_activated(activated); })));
    }
}

void MenuPane::set_shown(bool shown) {
    if (element() == nullptr || element()->isPseudoClassSet(kShown) == shown) return;
    element()->setPseudoClass(kShown, shown);
}

bool MenuPane::is_shown() const { return element() != nullptr && element()->isPseudoClassSet(kShown); }

void MenuPane::refresh() {
    if (is_shown()) Component::refresh();
}

bool MenuPane::focus_first_row() {
    for (MenuRow* row : rows_) {
        if (row->focus_first()) return true;
    }
    return false;
}

MenuRow* MenuPane::row_for(const rml::Element* element) const {
    if (element == nullptr) return nullptr;
    for (MenuRow* row : rows_) {
        if (row->contains(element)) return row;
    }
    return nullptr;
}

}  // namespace psx::ui
