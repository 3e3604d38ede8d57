#pragma once
// A context holds documents, the focus and the input state, and draws its shown documents with
// its own ImGui context each frame through its render interface.
//
// The view lays every shown document out as a vertical menu: a "tab-bar" as one row of its
// "tab" elements, each "select-button" as a full-width row with its "key" on the left and its
// "value" on the right, and every other element with text as a line of text. The process*
// calls answer true when the context used the event.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rml/element_document.hpp"
#include "ui/rml/fonts.hpp"
#include "ui/rml/geometry.hpp"
#include "ui/rml/render_interface.hpp"

namespace psx::rml {

enum KeyIdentifier : int {
    KI_UNKNOWN = 0,
    KI_SPACE,
    KI_RETURN,
    KI_ESCAPE,
    KI_TAB,
    KI_BACK,
    KI_DELETE,
    KI_LEFT,
    KI_UP,
    KI_RIGHT,
    KI_DOWN,
    KI_HOME,
    KI_END,
    KI_PRIOR,
    KI_NEXT,
    KI_F1,
};

enum KeyModifier : int { KM_CTRL = 1, KM_SHIFT = 2, KM_ALT = 4, KM_META = 8 };

class Context {
public:
    // Without fonts the context draws with ImGui's built-in face; given fonts, and the render
    // interface, must outlive the context.
    Context(std::string name, Vector2i dimensions, RenderInterface* renderInterface, FontAtlas* fonts);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const std::string& getName() const { return name_; }
    Vector2i getDimensions() const { return dimensions_; }
    void setDimensions(Vector2i dimensions);
    float getDensityIndependentPixelRatio() const { return pixelRatio_; }
    void setDensityIndependentPixelRatio(float ratio);
    RenderInterface* getRenderInterface() const { return renderInterface_; }

    // A markup file, refused (null, logged on "rmlui" with the line and column) when it cannot
    // be read or parsed. A file whose content is one <rml> element takes its <body>.
    ElementDocument* loadDocument(const std::filesystem::path& path);
    ElementDocument* loadDocumentFromMemory(std::string_view rml, std::string sourceUrl = "[memory]");
    void unloadDocument(ElementDocument* document);
    void unloadAllDocuments();
    std::size_t getNumDocuments() const { return documents_.size(); }
    ElementDocument* getDocument(std::size_t index) const;

    Element* getFocusElement() const { return focus_; }

    // Tab and Shift+Tab move the focus over the focusable elements of the focused element's
    // document (else of the last shown document) in document order, wrapping at the ends.
    bool processKeyDown(KeyIdentifier key, int modifiers);
    bool processKeyUp(KeyIdentifier key, int modifiers);
    // Positions in context pixels. A press and release of the left button (0) over the same
    // element focuses it (or its nearest focusable ancestor) and dispatches Click on it.
    bool processMouseMove(int x, int y, int modifiers);
    bool processMouseButtonDown(int button, int modifiers);
    bool processMouseButtonUp(int button, int modifiers);
    // Positive y scrolls the content up (the wheel turned towards the user).
    bool processMouseWheel(Vector2f delta, int modifiers);
    bool processMouseLeave();
    bool processTextInput(std::string_view text);

    // The deepest displayed element of a shown document whose last laid-out box holds the
    // point, topmost document first.
    Element* getElementAtPoint(Vector2f point) const;

    // Lays the shown documents out again (boxes, scroll limits) without drawing, unless nothing
    // they show changed since the last layout.
    void update();
    // Draws the shown documents (and the debugger) as laid out, laying them out first when
    // anything they show changed since; nothing at all is drawn while neither is shown.
    void render();

    // ImGui's metrics window stands in for the element debugger.
    void setDebuggerVisible(bool visible) { debugger_ = visible; }
    bool isDebuggerVisible() const { return debugger_; }
    // The faces this context draws with.
    FontAtlas& fonts() const { return *fonts_; }

    // Called by elements.
    void setFocusElement(Element* element);
    void elementDestroyed(Element* element);
    void documentShown(ElementDocument* document);
    // Something a shown document draws may have changed: the next frame lays out again.
    void contentChanged() { ++generation_; }

private:
    struct View;
    bool moveFocus(bool backwards);
    void clearBoxes();
    void layOut();
    bool laidOut() const;

    std::string name_;
    Vector2i dimensions_;
    float pixelRatio_ = 1.0f;
    RenderInterface* renderInterface_;
    FontAtlas* fonts_;
    std::vector<std::unique_ptr<ElementDocument>> documents_;
    std::vector<ElementDocument*> showOrder_;  // last shown last
    Element* focus_ = nullptr;
    Element* pressed_ = nullptr;
    Vector2f mouse_{-1, -1};
    bool debugger_ = false;
    std::uint64_t generation_ = 1;  // counts the changes that can alter a layout
    std::unique_ptr<View> view_;
};

}  // namespace psx::rml
