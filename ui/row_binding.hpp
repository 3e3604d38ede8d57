#pragma once
// What a menu row shows and does. The menu document picks one from the row's attributes; a row
// without one stays focusable and inert.

#include <string>

namespace psx::ui {

class RowBinding {
public:
    virtual ~RowBinding() = default;
    // Whether the row can be used now; a pane hides a row that cannot while it is built.
    virtual bool available() = 0;
    // The text of the row's value element; false shows none and leaves `out` alone.
    virtual bool value_text(std::string& out) = 0;
    // +1 activates; -1 and +1 are also Left and Right on an adjustable row.
    virtual void activate(int delta) = 0;
    // Whether Left and Right step the row (true) or move between tabs (false).
    virtual bool adjustable() = 0;
};

}  // namespace psx::ui
