#pragma once
// One pane of the menu: its rows are the select-button elements below it. A row whose binding
// is unavailable is hidden when the pane is built and stays hidden; a row without a binding is
// kept, inert. Only the shown pane (pseudo-class "shown") refreshes its rows.

#include <vector>

#include "ui/component.hpp"
#include "ui/menu_row.hpp"
#include "ui/row_builder.hpp"

namespace psx::ui {

class MenuPane final : public Component {
public:
    // The builder must outlive the pane: the rows' click handlers call it.
    MenuPane(rml::Element* element, RowBuilder& builder);

    void set_shown(bool shown);
    bool is_shown() const;
    void refresh() override;
    // The first row that takes the focus; false when none does.
    bool focus_first_row();
    // The first row that is the element or holds it; null for none.
    MenuRow* row_for(const rml::Element* element) const;
    const std::vector<MenuRow*>& rows() const { return rows_; }

private:
    std::vector<MenuRow*> rows_;
};

}  // namespace psx::ui
