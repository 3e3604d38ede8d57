/*
 * Maps event ids to their names and keeps an event's integer parameters in a list searched by
 * name.
 */
#include "ui/rml/event.hpp"

#include <algorithm>

namespace psx::rml {

std::string_view eventName(EventId id) {
    switch (id) {
    case EventId::Mousedown: return "mousedown";
    case EventId::Focus: return "focus";
    case EventId::Blur: return "blur";
    case EventId::Keydown: return "keydown";
    case EventId::Keyup: return "keyup";
    case EventId::Mouseup: return "mouseup";
    case EventId::Click: return "click";
    case EventId::Show: return "show";
    case EventId::Hide: return "hide";
    case EventId::Invalid: break;
    }
    // Reached by Invalid and by any value outside the enum.
    return "";
}

int Event::getParameter(std::string_view name, int fallback) const {
    auto found = std::ranges::find_if(parameters_, [&](const auto& pair) { return pair.first == name; });
    return found == parameters_.end() ? fallback : found->second;
}

void Event::setParameter(std::string_view name, int value) {
    auto found = std::ranges::find_if(parameters_, [&](const auto& pair) { return pair.first == name; });
    // One entry per name, so getParameter's first match is the latest value: setting "button" to 0
    // and then 1 leaves a single entry holding 1.
    if (found == parameters_.end())
        parameters_.emplace_back(std::string(name), value);
    else
        found->second = value;
}

}  // namespace psx::rml
