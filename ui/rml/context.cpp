/*
 * Loading parses markup into a loose list of nodes, moves them under a new document and stores
 * that in documents_, the owning list; showOrder_ only points at documents that were shown. Keys
 * go to the focused element first, and Tab then falls back to moving the focus. A focus move picks
 * an element here, asks it through Element::focus, and comes back to setFocusElement, which swaps
 * the pointer and sends Blur and Focus. Changes that can alter a layout raise the generation
 * through contentChanged.
 */
#include "ui/rml/context.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/log.hpp"
#include "ui/rml/markup.hpp"

namespace psx::rml {
namespace {

// A file whose whole content is one <rml> element keeps its document in <body>.
Element* documentRoot(MarkupNodes& nodes) {
    Element* only = nullptr;
    for (auto& node : nodes) {
        // Blank text around the element does not count, so a line break after </rml> is fine. A
        // second node with content means the list is a plain fragment, which the caller then uses
        // whole.
        if (node->isText() && node->getText().find_first_not_of(" \t\r\n") == std::string::npos) continue;
        if (only != nullptr) return nullptr;
        only = node.get();
    }
    if (only == nullptr || only->getTagName() != "rml") return nullptr;
    for (const auto& child : only->children())
        if (child->getTagName() == "body") return child.get();
    return nullptr;
}

void collectFocusable(Element& root, std::vector<Element*>& out) {
    // These are the conditions Element::focus checks on the element itself, so Tab does not stop
    // at one that would refuse.
    for (Element* element : root.getDescendants())
        if (!element->isText() && element->isFocusable() && !element->isDisabled() && element->isDisplayed())
            out.push_back(element);
}

}  // namespace

void Context::setDimensions(Vector2i dimensions) {
    if (dimensions == dimensions_) return;
    dimensions_ = dimensions;
    contentChanged();
}

void Context::setDensityIndependentPixelRatio(float ratio) {
    if (ratio <= 0 || ratio == pixelRatio_) return;
    pixelRatio_ = ratio;
    contentChanged();
}

ElementDocument* Context::loadDocument(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // An empty file sets the fail bit on `text`, not on `file`, so it passes the check below and
    // reaches the parser as an empty string.
    if (file) text << file.rdbuf();
    if (!file || file.bad()) {
        vantor::log::logf(vantor::log::kError, "rmlui", "cannot read the document {}", path.string());
        return nullptr;
    }
    return loadDocumentFromMemory(text.str(), path.string());
}

ElementDocument* Context::loadDocumentFromMemory(std::string_view rml, std::string sourceUrl) {
    auto parsed = parseRml(rml);
    if (!parsed) {
        vantor::log::logf(vantor::log::kError, "rmlui", "cannot parse the document {}: {}", sourceUrl,
                          parsed.error().describe());
        return nullptr;
    }
    auto document = std::make_unique<ElementDocument>(this, std::move(sourceUrl));
    MarkupNodes nodes = std::move(*parsed);
    if (Element* body = documentRoot(nodes)) {
        // Attributes and title are read while the parsed tree still stands; the assignment to
        // `nodes` below destroys it, `body` included.
        for (const auto& [name, value] : body->getAttributes()) document->setAttribute(name, value);
        if (Element* title = body->getParentNode()->querySelector("title")) document->setTitle(title->getInnerText());
        MarkupNodes content;
        // Children move out of the parsed <body> one by one, in order.
        while (body->getNumChildren() != 0) content.push_back(body->releaseChild(0));
        nodes = std::move(content);
    }
    for (auto& node : nodes) document->appendChild(std::move(node));
    // The document is owned from here but not yet in the show order; documentShown puts it there.
    // The returned pointer is borrowed and ends with unloadDocument.
    documents_.push_back(std::move(document));
    return documents_.back().get();
}

void Context::unloadDocument(ElementDocument* document) {
    auto found = std::ranges::find_if(documents_, [&](const auto& owned) { return owned.get() == document; });
    if (found == documents_.end()) return;
    // The document leaves both lists before it is destroyed, so listeners called while it goes no
    // longer find it here.
    std::erase(showOrder_, document);
    contentChanged();
    std::unique_ptr<ElementDocument> owned = std::move(*found);
    documents_.erase(found);
    owned.reset();
}

void Context::unloadAllDocuments() {
    while (!documents_.empty()) unloadDocument(documents_.back().get());
}

ElementDocument* Context::getDocument(std::size_t index) const {
    return index < documents_.size() ? documents_[index].get() : nullptr;
}

void Context::setFocusElement(Element* element) {
    if (element == focus_) return;
    Element* previous = focus_;
    // The pointer changes before Blur is sent, so a Blur listener already sees the new focus. If
    // that listener moves the focus on, or destroys the new element, focus_ no longer equals
    // `element` and the Focus half below is skipped.
    focus_ = element;
    if (previous != nullptr) {
        previous->setPseudoClass("focus", false);
        previous->dispatchEvent(EventId::Blur);
    }
    if (focus_ != nullptr && focus_ == element) {
        element->setPseudoClass("focus", true);
        element->dispatchEvent(EventId::Focus);
    }
}

void Context::elementDestroyed(Element* element) {
    if (focus_ == element) focus_ = nullptr;
    if (pressed_ == element) pressed_ = nullptr;
}

void Context::documentShown(ElementDocument* document) {
    // A document shown again moves to the end instead of being listed twice.
    std::erase(showOrder_, document);
    showOrder_.push_back(document);
    contentChanged();
}

bool Context::moveFocus(bool backwards) {
    ElementDocument* document = focus_ != nullptr ? focus_->getOwnerDocument() : nullptr;
    // Without a focused element in a visible document, the most recently shown document that is
    // still visible is used.
    if (document == nullptr || !document->isVisible()) {
        document = nullptr;
        for (auto it = showOrder_.rbegin(); it != showOrder_.rend() && document == nullptr; ++it)
            if ((*it)->isVisible()) document = *it;
    }
    if (document == nullptr) return false;
    std::vector<Element*> order;
    collectFocusable(*document, order);
    if (order.empty()) return false;
    // A focus outside the list starts at the first element, or at the last when going backwards.
    // With four elements, back from 0 gives (0 + 4 - 1) % 4 = 3 and forward from 3 gives 0; adding
    // the size first keeps the unsigned subtraction from wrapping.
    auto at = std::ranges::find(order, focus_);
    std::size_t index;
    if (at == order.end())
        index = backwards ? order.size() - 1 : 0;
    else if (backwards)
        index = (static_cast<std::size_t>(at - order.begin()) + order.size() - 1) % order.size();
    else
        index = (static_cast<std::size_t>(at - order.begin()) + 1) % order.size();
    return order[index]->focus(true);
}

bool Context::processKeyDown(KeyIdentifier key, int modifiers) {
    if (focus_ != nullptr) {
        Event event(EventId::Keydown, focus_);
        event.setParameter("key_identifier", key);
        event.setParameter("shift_key", (modifiers & KM_SHIFT) != 0);
        // A false answer means a listener stopped the event. It then counts as used, and Tab does
        // not move the focus.
        if (!focus_->dispatchEvent(event)) return true;
    }
    if (key == KI_TAB) return moveFocus((modifiers & KM_SHIFT) != 0);
    return false;
}

bool Context::processKeyUp(KeyIdentifier key, int modifiers) {
    if (focus_ == nullptr) return false;
    Event event(EventId::Keyup, focus_);
    event.setParameter("key_identifier", key);
    event.setParameter("shift_key", (modifiers & KM_SHIFT) != 0);
    return !focus_->dispatchEvent(event);
}


}  // namespace psx::rml
