/*
 * Tab clicks and outside calls both end in select, which wraps the index, marks that one tab and
 * reports it.
 */
#include "ui/menu_tabs.hpp"

#include <cstdint>
#include <memory>
#include <utility>

namespace psx::ui {

MenuTab::MenuTab(rml::Element* element, std::function<void()> on_click) : Component(element) {
    if (element == nullptr) return;
    listen(element, rml::EventId::Click, [on_click = std::move(on_click)](rml::Event&) {
        if (on_click) on_click();
    });
}

MenuTabBar::MenuTabBar(rml::Element* element, std::function<void(int)> on_select)
    : Component(element), on_select_(std::move(on_select)) {
    if (element == nullptr) return;
    for (rml::Element* tab : element->getElementsByTagName("tab")) {
        const int index = static_cast<int>(tabs_.size());
        tabs_.push_back(add_child(std::make_unique<MenuTab>(tab, [this, index] { select(index); })));
    }
}

void MenuTabBar::select(int index) {
    const auto count = static_cast<std::int64_t>(tabs_.size());
    if (count == 0) return;
    // The count is signed so that negative indices wrap: with 4 tabs, -1 % 4 is -1, plus 4 is 3,
    // the last tab; index 4 gives 0.
    selected_ = static_cast<int>((index % count + count) % count);
    for (std::size_t i = 0; i < tabs_.size(); ++i) tabs_[i]->set_selected(static_cast<int>(i) == selected_);
    // Runs last, so the callback already sees the new selected() and tab marks.
    if (on_select_) on_select_(selected_);
}

}  // namespace psx::ui
