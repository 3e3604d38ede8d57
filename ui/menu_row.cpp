/*
 * Ties one select-button element to its binding: a click goes out through the callback, while
 * adjust drives the binding and then shows the new value. The remaining methods answer questions
 * about the row, for focus lookup and for the dump.
 */
#include "ui/menu_row.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "ui/rml/markup.hpp"

namespace psx::ui {

namespace {

std::string decoded_content(const rml::Element* element) {
    return element == nullptr ? std::string() : rml::decodeRml(element->getInnerRML());
}

}  // namespace

MenuRow::MenuRow(rml::Element* element, std::unique_ptr<RowBinding> binding,
                 std::function<void(MenuRow&)> on_activated)
    : Component(element), binding_(std::move(binding)), on_activated_(std::move(on_activated)) {
    if (element == nullptr) return;
    value_ = ShownText(element->querySelector("value"));
    listen(element, rml::EventId::Click, [this](rml::Event&) {
        if (on_activated_) on_activated_(*this);
    });
}

// The handler goes first, then the binding, then the listeners and children with the base.
MenuRow::~MenuRow() {
    // The click listener tests this callback, so once it is null a click during teardown does
    // nothing.
    on_activated_ = nullptr;
    binding_.reset();
}

void MenuRow::refresh() {
    // When the binding gives no text, the value already on screen stays.
    if (std::string text; binding_ != nullptr && binding_->value_text(text)) value_.show(text);
    Component::refresh();
}

void MenuRow::adjust(int delta) {
    if (binding_ != nullptr) binding_->activate(delta);
    refresh();
}

bool MenuRow::contains(const rml::Element* element) const {
    const rml::Element* row = this->element();
    if (row == nullptr) return false;
    // Climbs from the given element towards the root, so the row's own element and anything nested
    // in it match; a null element gives false.
    for (const rml::Element* at = element; at != nullptr; at = at->getParentNode()) {
        if (at == row) return true;
    }
    return false;
}

std::string MenuRow::describe() const {
    const rml::Element* row = element();
    if (row == nullptr) return "<no element>";
    std::string_view kind = "INERT";
    std::string value;
    // The first non-empty attribute wins: a row with both toggle and adjust is described as
    // toggle. With none, the line starts with INERT="".
    for (std::string_view attribute : std::array<std::string_view, 3>{"action", "toggle", "adjust"}) {
        value = row->getAttribute(attribute, "");
        if (!value.empty()) {
            kind = attribute;
            break;
        }
    }
    std::string line = std::string(kind) + "=\"" + value + "\" \"" + decoded_content(row->querySelector("key")) +
                       "\" = \"" + decoded_content(value_.element()) + "\"";
    if (binding_ == nullptr) line += "   <-- NO BINDING (inert)";
    return line;
}

}  // namespace psx::ui
