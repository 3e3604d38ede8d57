/*
 * Keeps a tree of components in step with the elements they mirror. Refresh and focus requests
 * travel from a component down through its children in order, while the selected and disabled
 * states live on the element itself as pseudo-classes, so no second copy can drift. Event
 * callbacks hang on listener objects that detach themselves on destruction, and the text helpers
 * compare before they write.
 */
#include "ui/component.hpp"

#include "support/log.hpp"
#include "ui/rml/markup.hpp"

namespace psx::ui {

ScopedEventListener::ScopedEventListener(rml::Element* element, rml::EventId event,
                                         std::function<void(rml::Event&)> callback, bool capture)
    : element_(element), event_(event), capture_(capture), callback_(std::move(callback)) {
    if (element_ != nullptr) element_->addEventListener(event_, this, capture_);
}

ScopedEventListener::~ScopedEventListener() {
    // The member is cleared before the removal, so an onDetach arriving during it matches nothing.
    if (element_ != nullptr) {
        rml::Element* element = element_;
        element_ = nullptr;
        element->removeEventListener(event_, this, capture_);
    }
}

void ScopedEventListener::processEvent(rml::Event& event) {
    if (callback_) callback_(event);
}

void ScopedEventListener::onDetach(rml::Element* element) {
    if (element == element_) element_ = nullptr;
}

// The listeners go first, so that this node's callbacks are off their elements before the children
// they may refer to are destroyed.
Component::~Component() {
    while (!listeners_.empty()) listeners_.pop_back();
    while (!children_.empty()) children_.pop_back();
}

void Component::refresh() {
    for (auto& child : children_) child->refresh();
}

// Depth first: a disabled component refuses for its whole subtree, then its own element is tried,
// then the children in order until one accepts.
bool Component::focus_first() {
    if (is_disabled()) return false;
    if (element_ != nullptr && element_->focus(true)) {
        element_->scrollIntoView({rml::ScrollAlignment::Nearest, rml::ScrollAlignment::Nearest,
                                  rml::ScrollBehavior::Instant, rml::ScrollParentage::All});
        return true;
    }
    for (auto& child : children_)
        if (child->focus_first()) return true;
    return false;
}

bool Component::is_selected() { return element_ != nullptr && element_->isPseudoClassSet("selected"); }

void Component::set_selected(bool on) {
    if (element_ == nullptr || element_->isPseudoClassSet("selected") == on) return;
    element_->setPseudoClass("selected", on);
}

bool Component::is_disabled() { return element_ != nullptr && element_->isPseudoClassSet("disabled"); }

void Component::set_disabled(bool on) {
    if (element_ == nullptr || element_->isPseudoClassSet("disabled") == on) return;
    // The attribute and the pseudo-class change together, since is_disabled reads the second
    // alone. The blur takes focus off an element that has just been disabled.
    if (on) {
        element_->setAttribute("disabled", "");
        element_->setPseudoClass("disabled", true);
        element_->blur();
    } else {
        element_->removeAttribute("disabled");
        element_->setPseudoClass("disabled", false);
    }
}

void Component::listen(rml::Element* element, rml::EventId event, std::function<void(rml::Event&)> callback,
                       bool capture) {
    if (element == nullptr) element = element_;
    if (element == nullptr) return;
    listeners_.push_back(std::make_unique<ScopedEventListener>(element, event, std::move(callback), capture));
}

void set_inner_rml(rml::Element* element, const std::string& rml) {
    if (element == nullptr) return;
    if (element->getInnerRML() == rml) return;
    element->setInnerRML(rml);
    std::string id = element->getId();
    std::string label = id.empty() ? element->getTagName() : "#" + id;
    vantor::log::logf(vantor::log::kDebug, "rmlui", "text {} = \"{}\"", label, rml::decodeRml(element->getInnerRML()));
}

void set_text(rml::Element* element, std::string_view text) { set_inner_rml(element, rml::encodeRml(text)); }

void ShownText::show(std::string_view text) {
    // Without written_, an empty first text would equal the still empty last_ and leave whatever
    // the element held.
    if (element_ == nullptr || (written_ && text == last_)) return;
    set_text(element_, text);
    last_ = text;
    written_ = true;
}

}  // namespace psx::ui
