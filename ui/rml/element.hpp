#pragma once
// One node of a document's tree: a tag with attributes, classes (the "class" attribute),
// pseudo-classes and properties, owning its children. Text between tags is a child of the tag
// "#text" holding the text as written in the markup.
//
// Focus: an element takes the focus only while it is displayed in a shown document, is not
// disabled (pseudo-class or attribute "disabled") and is focusable: its tag is "tab",
// "select-button", "button", "input" or "textarea", or it has a "tabindex" attribute.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/rml/event.hpp"
#include "ui/rml/geometry.hpp"

namespace psx::rml {

class Context;
class ElementDocument;

enum class ScrollAlignment : std::uint8_t { Start, Center, End, Nearest };
enum class ScrollBehavior : std::uint8_t { Auto, Smooth, Instant };
enum class ScrollParentage : std::uint8_t { All, Closest };

struct ScrollIntoViewOptions {
    ScrollAlignment vertical = ScrollAlignment::Start;
    ScrollAlignment horizontal = ScrollAlignment::Nearest;
    ScrollBehavior behavior = ScrollBehavior::Instant;
    ScrollParentage parentage = ScrollParentage::All;
};

inline constexpr std::string_view kTextTag = "#text";

class Element {
public:
    explicit Element(std::string tag);
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    const std::string& getTagName() const { return tag_; }
    std::string getId() const { return getAttribute("id", ""); }
    bool isText() const { return tag_ == kTextTag; }

    // Attributes keep the order they were first set in; values are stored decoded.
    std::string getAttribute(std::string_view name, std::string_view fallback) const;
    bool hasAttribute(std::string_view name) const;
    void setAttribute(std::string_view name, std::string_view value);
    void removeAttribute(std::string_view name);
    const std::vector<std::pair<std::string, std::string>>& getAttributes() const { return attributes_; }

    bool isClassSet(std::string_view name) const;
    void setClass(std::string_view name, bool on);

    bool isPseudoClassSet(std::string_view name) const;
    void setPseudoClass(std::string_view name, bool on);

    // Inline properties; "display" "none" takes the element and its content out of the view, and so
    // does "visibility" "hidden" (the view keeps no room for it).
    void setProperty(std::string_view name, std::string_view value);
    void removeProperty(std::string_view name);
    std::string getProperty(std::string_view name) const;

    // The content as markup; setting it replaces every child (their listeners are detached) and
    // leaves the content unchanged when the markup is refused. Content set with the markup this
    // returns reads back byte for byte.
    std::string getInnerRML() const;
    bool setInnerRML(std::string_view rml);
    // The decoded text of every text node below, in document order.
    std::string getInnerText() const;
    // For a text node: the text as written (entities still encoded) and decoded.
    const std::string& getRawText() const { return text_; }
    const std::string& getText() const { return decoded_; }

    Element* getParentNode() const { return parent_; }
    std::size_t getNumChildren() const { return children_.size(); }
    Element* getChild(std::size_t index) const;
    std::span<const std::unique_ptr<Element>> children() const { return children_; }
    bool isAncestorOf(const Element* element) const;  // true for the element itself

    // Selectors are one compound of a tag, "#id" and ".class" parts ("row", "#about",
    // "select-button.wide"); the first match below this element in document order, self
    // excluded.
    Element* querySelector(std::string_view selector) const;
    std::vector<Element*> querySelectorAll(std::string_view selector) const;
    std::vector<Element*> getElementsByTagName(std::string_view tag) const;
    // Every element below, text nodes included, in document order.
    std::vector<Element*> getDescendants() const;
    // This element or the first one below it with the id.
    Element* getElementById(std::string_view id);

    bool isFocusable() const;
    bool isDisabled() const;
    // Displayed: neither it nor an ancestor has "display" "none" or "visibility" "hidden", and every "pane" on the way up
    // carries the pseudo-class "shown".
    bool isDisplayed() const;
    // Moves the context's focus here; false (focus unchanged) when the element refuses it.
    bool focus(bool focusVisible = false);
    // Drops the focus when this element has it.
    void blur();
    // Scrolls the document so that the element's box, as last laid out, is in view.
    void scrollIntoView(ScrollIntoViewOptions options);
    void scrollIntoView(bool alignWithTop = true);

    void addEventListener(EventId event, EventListener* listener, bool capture = false);
    void removeEventListener(EventId event, EventListener* listener, bool capture = false);
    // Runs the capture, target and bubble phases; false when a listener stopped propagation.
    // Elements and listeners destroyed by a listener are skipped from then on.
    bool dispatchEvent(EventId event);
    bool dispatchEvent(Event& event);

    ElementDocument* getOwnerDocument() const { return document_; }
    Context* getContext() const;

    // Where the view last laid the element out; empty when it was not drawn.
    const Box& getBox() const { return box_; }
    void setBox(const Box& box) { box_ = box; }

    // Appends a child made elsewhere (the parser, a document's loader) and adopts it into this
    // element's document.
    Element* appendChild(std::unique_ptr<Element> child);
    // Takes a child out of the tree, with its listeners still registered.
    std::unique_ptr<Element> releaseChild(std::size_t index);
    // The raw text of a text node, as written in the markup; it is decoded here, once.
    void setRawText(std::string text);
    // Written as <tag/> while it has no children.
    bool isSelfClosing() const { return selfClosing_; }
    void setSelfClosing(bool on) { selfClosing_ = on; }
    // How many ancestors it has.
    std::size_t depth() const;

    // Shared with every object that must learn whether the element still exists: it points at
    // the element, and at nothing once the element is destroyed.
    std::weak_ptr<const Element*> lifetime() const { return lifetime_; }

protected:
    void adopt(ElementDocument* document);
    void detachListeners();
    void clearChildren();
    // Tells the context that what its view draws may have changed.
    void changed() const;

private:
    struct Registration {
        EventId event;
        EventListener* listener;
        bool capture;
    };
    void callListeners(Event& event, EventPhase phase, bool capture);

    std::string tag_;
    std::vector<std::pair<std::string, std::string>> attributes_;
    std::vector<std::string> pseudoClasses_;
    std::vector<std::pair<std::string, std::string>> properties_;
    std::string text_;
    std::string decoded_;
    Element* parent_ = nullptr;
    ElementDocument* document_ = nullptr;
    std::vector<std::unique_ptr<Element>> children_;
    std::vector<Registration> listeners_;
    Box box_;
    bool selfClosing_ = false;
    std::shared_ptr<const Element*> lifetime_;
};

enum class Walk : std::uint8_t { Descend, Skip, Stop };

// Visits every element below root in document order, iteratively so that no depth of a tree
// reaches the stack; visit answers whether to go into the element's children (Descend), past
// them (Skip), or to end the walk (Stop).
template <class Visit>
void walkTree(const Element& root, Visit&& visit) {
    std::vector<std::pair<const Element*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto& [element, next] = stack.back();
        if (next == element->getNumChildren()) {
            stack.pop_back();
            continue;
        }
        Element* child = element->getChild(next++);
        Walk step = visit(*child);
        if (step == Walk::Stop) return;
        if (step == Walk::Descend && child->getNumChildren() != 0) stack.emplace_back(child, 0);
    }
}

}  // namespace psx::rml
