#pragma once
// One selectable line of the menu: a select-button element with a key (its label) and a value,
// shown and driven by its binding. A row without a binding can take the focus and does nothing.

#include <functional>
#include <memory>
#include <string>

#include "ui/component.hpp"
#include "ui/row_binding.hpp"

namespace psx::ui {

class MenuRow final : public Component {
public:
    // A click on the row calls on_activated with the row when it is set.
    MenuRow(rml::Element* element, std::unique_ptr<RowBinding> binding, std::function<void(MenuRow&)> on_activated);
    ~MenuRow() override;

    void refresh() override;
    // The binding's activate with delta, then a refresh of the row.
    void adjust(int delta);
    // Whether the row's element is the element or one of its ancestors.
    bool contains(const rml::Element* element) const;
    // kind="attribute" "key" = "value", for the menu dump.
    std::string describe() const;

    RowBinding* binding() const { return binding_.get(); }
    rml::Element* value_element() const { return value_.element(); }

private:
    std::unique_ptr<RowBinding> binding_;
    std::function<void(MenuRow&)> on_activated_;
    ShownText value_;
};

}  // namespace psx::ui
