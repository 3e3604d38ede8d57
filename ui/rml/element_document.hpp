#pragma once
// A loaded document: the root element of one markup file (tag "body"), owned by its context,
// hidden until shown.

#include <string>

#include "ui/rml/element.hpp"

namespace psx::rml {

class DocumentLayout;

class ElementDocument : public Element {
public:
    ElementDocument(Context* context, std::string sourceUrl);
    ~ElementDocument() override;

    Context* context() const { return context_; }
    const std::string& getSourceURL() const { return sourceUrl_; }
    const std::string& getTitle() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    void show();
    void hide();
    bool isVisible() const { return visible_; }

    // The vertical scroll offset of the document's view, in pixels, kept within what the last
    // layout allows.
    float scrollTop() const { return scrollTop_; }
    void setScrollTop(float top);
    float contentHeight() const { return contentHeight_; }
    void setContentHeight(float height);
    float viewHeight() const { return viewHeight_; }
    void setViewHeight(float height);
    // Where the top of the content is drawn at scroll 0, in context pixels.
    float viewTop() const { return viewTop_; }
    void setViewTop(float top) { viewTop_ = top; }
    // The scroll offset the boxes were last laid out at.
    float layoutScrollTop() const { return layoutScrollTop_; }
    void setLayoutScrollTop(float top) { layoutScrollTop_ = top; }

    // How the view lays the document out; null: as a menu. The layout must outlive the document.
    DocumentLayout* layout() const { return layout_; }
    void setLayout(DocumentLayout* layout);

private:
    Context* context_;
    std::string sourceUrl_;
    std::string title_;
    bool visible_ = false;
    float scrollTop_ = 0;
    float contentHeight_ = 0;
    float viewHeight_ = 0;
    float viewTop_ = 0;
    float layoutScrollTop_ = 0;
    DocumentLayout* layout_ = nullptr;
};

}  // namespace psx::rml
