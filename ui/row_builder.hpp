#pragma once
// How a pane obtains its rows' bindings and reports a clicked row; the menu document is one.

#include <memory>

#include "ui/rml/element.hpp"
#include "ui/row_binding.hpp"

namespace psx::ui {

class MenuRow;

class RowBuilder {
public:
    virtual ~RowBuilder() = default;
    // Null: the row has no usable binding and stays inert.
    virtual std::unique_ptr<RowBinding> bind_row(rml::Element* row) = 0;
    virtual void on_row_activated(MenuRow& row) = 0;
};

}  // namespace psx::ui
