/*
 * Keeps one document's visibility and scroll offset and tells the context, when there is one, as
 * they change. New content or view heights go back through setScrollTop, so the offset stays in
 * range.
 */
#include "ui/rml/element_document.hpp"

#include <algorithm>

#include "ui/rml/context.hpp"

namespace psx::rml {

ElementDocument::ElementDocument(Context* context, std::string sourceUrl)
    : Element("body"), context_(context), sourceUrl_(std::move(sourceUrl)) {
    adopt(this);
}

ElementDocument::~ElementDocument() {
    // The content goes while the document can still tell its context.
    detachListeners();
    // Left to the base destructor, the children would go after context_ and the other members here
    // were already destroyed.
    clearChildren();
    if (context_ != nullptr) context_->elementDestroyed(this);
    adopt(nullptr);
}

void ElementDocument::show() {
    if (!visible_) {
        visible_ = true;
        dispatchEvent(EventId::Show);
    }
    // Runs on a repeated show() too, which sends no second Show event.
    if (context_ != nullptr) context_->documentShown(this);
}

void ElementDocument::hide() {
    if (!visible_) return;
    visible_ = false;
    if (context_ != nullptr) {
        context_->contentChanged();
        Element* focus = context_->getFocusElement();
        if (focus != nullptr && isAncestorOf(focus)) context_->setFocusElement(nullptr);
    }
    dispatchEvent(EventId::Hide);
}

void ElementDocument::setScrollTop(float top) {
    // Content 500 high in a view of 300 scrolls to 200 at most; shorter content gives 0, keeping
    // the clamp's bounds in order.
    float most = std::max(0.0f, contentHeight_ - viewHeight_);
    float clamped = std::clamp(top, 0.0f, most);
    if (clamped == scrollTop_) return;
    scrollTop_ = clamped;
    if (context_ != nullptr) context_->contentChanged();
}

void ElementDocument::setLayout(DocumentLayout* layout) {
    layout_ = layout;
    if (context_ != nullptr) context_->contentChanged();
}

void ElementDocument::setContentHeight(float height) {
    contentHeight_ = height;
    setScrollTop(scrollTop_);
}

void ElementDocument::setViewHeight(float height) {
    viewHeight_ = height;
    setScrollTop(scrollTop_);
}

}  // namespace psx::rml
