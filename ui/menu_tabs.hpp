#pragma once
// The bar of tabs over the menu's panes: exactly one tab is selected (pseudo-class "selected"),
// and every selection, a click on the selected tab included, is reported.

#include <functional>
#include <vector>

#include "ui/component.hpp"

namespace psx::ui {

class MenuTab final : public Component {
public:
    MenuTab(rml::Element* element, std::function<void()> on_click);
};

class MenuTabBar final : public Component {
public:
    // The tabs are the "tab" elements below the bar's element; nothing is selected yet.
    MenuTabBar(rml::Element* element, std::function<void(int)> on_select);

    // Wraps into the tabs both ways (-1 selects the last); nothing at all without tabs.
    void select(int index);
    int selected() const { return selected_; }
    int tab_count() const { return static_cast<int>(tabs_.size()); }

private:
    std::vector<MenuTab*> tabs_;
    std::function<void(int)> on_select_;
    int selected_ = 0;
};

}  // namespace psx::ui
