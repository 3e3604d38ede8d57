/*
 * An element owns its children and points back to its parent and document without owning them;
 * appendChild, releaseChild and adopt keep these links in step. Attributes and properties are
 * lists of name and value pairs, and edits to them or to the tree end in changed(), which reaches
 * the context through the document, so a detached tree reports nothing. Queries walk the tree
 * below an element in document order. Events run along a path of lifetime tokens instead of plain
 * pointers, because a listener may destroy elements while the event is under way.
 */
#include "ui/rml/element.hpp"

#include <algorithm>
#include <array>

#include "support/log.hpp"
#include "ui/rml/context.hpp"
#include "ui/rml/element_document.hpp"
#include "ui/rml/markup.hpp"

namespace psx::rml {
namespace {

template <class Pairs>
auto findName(Pairs& pairs, std::string_view name) {
    // A linear search with exact, case-sensitive comparison; a miss gives the end iterator.
    return std::ranges::find_if(pairs, [&](const auto& pair) { return pair.first == name; });
}

// Runs of blanks count as one separator: " a  b " gives "a" and "b". The views point into `list`,
// which has to outlive them.
std::vector<std::string_view> splitClasses(std::string_view list) {
    std::vector<std::string_view> names;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t start = list.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) break;
        std::size_t end = list.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos) end = list.size();
        names.push_back(list.substr(start, end - start));
        at = end;
    }
    return names;
}

constexpr std::array<std::string_view, 5> kFocusableTags = {"tab", "select-button", "button", "input", "textarea"};

// One compound selector: an optional tag followed by "#id" and ".class" parts.
struct Selector {
    // Views into the selector text, so the text has to outlive the Selector.
    std::string_view tag;
    std::string_view id;
    std::vector<std::string_view> classes;
    bool valid = true;

    // The text is cut before each '#' or '.': "tab.big#main" gives tag "tab", class "big" and id
    // "main". A text that starts with '.' or '#' leaves the tag empty, which matches any tag. Of
    // two ids the later one counts.
    explicit Selector(std::string_view text) {
        std::size_t at = 0;
        auto part = [&] {
            std::size_t end = text.find_first_of("#.", at);
            if (end == std::string_view::npos) end = text.size();
            std::string_view word = text.substr(at, end - at);
            at = end;
            return word;
        };
        tag = part();
        while (at < text.size()) {
            char kind = text[at++];
            std::string_view word = part();
            // A marker without a name, as in "a..b" or "tab#", makes the whole selector invalid.
            if (word.empty()) valid = false;
            if (kind == '#')
                id = word;
            else
                classes.push_back(word);
        }
        // Descendant, child and sibling combinators, "*", attribute tests and pseudo-classes are
        // not supported. Such a selector matches nothing instead of being read as an odd tag name.
        if (text.empty() || text.find_first_of(" \t>+~*[:") != std::string_view::npos) valid = false;
    }

    bool matches(const Element& element) const {
        if (!valid || element.isText()) return false;
        if (!tag.empty() && element.getTagName() != tag) return false;
        if (!id.empty() && element.getId() != id) return false;
        // True for an empty class list, so a bare tag or id is enough.
        return std::ranges::all_of(classes, [&](std::string_view name) { return element.isClassSet(name); });
    }
};

// Every element below in document order; a true answer of visit ends the walk.
template <class Visit>
bool walkBelow(const Element& root, Visit&& visit) {
    bool stopped = false;
    walkTree(root, [&](Element& element) {
        stopped = visit(element);
        return stopped ? Walk::Stop : Walk::Descend;
    });
    return stopped;
}

template <class Pairs>
void assignName(Pairs& pairs, std::string_view name, std::string_view value) {
    auto found = findName(pairs, name);
    // A known name keeps its place and only its value changes, so each name occurs once among the
    // pairs added here.
    if (found == pairs.end())
        pairs.emplace_back(std::string(name), std::string(value));
    else
        found->second = value;
}

template <class Pairs>
void eraseName(Pairs& pairs, std::string_view name) {
    auto found = findName(pairs, name);
    if (found != pairs.end()) pairs.erase(found);
}

}  // namespace

// The token is a shared pointer to a pointer to this element. A dispatch keeps references to the
// token, which can outlive the element and tell whether it is still there.
Element::Element(std::string tag) : tag_(std::move(tag)), lifetime_(std::make_shared<const Element*>(this)) {}

Element::~Element() {
    // Whoever holds the token (a dispatch in progress) sees the element gone.
    *lifetime_ = nullptr;
    // Clearing the value above serves holders of a strong reference, such as a running
    // callListeners. Dropping this one lets the weak references in a dispatch path expire.
    lifetime_.reset();
    detachListeners();
    clearChildren();
    if (Context* context = getContext()) context->elementDestroyed(this);
}

void Element::detachListeners() {
    // The list is taken out first, so an onDetach that calls removeEventListener on this element
    // finds nothing and cannot disturb the loop.
    std::vector<Registration> detached = std::move(listeners_);
    listeners_.clear();
    for (const Registration& registration : detached) registration.listener->onDetach(this);
}

void Element::changed() const {
    if (Context* context = getContext()) context->contentChanged();
}

void Element::clearChildren() {
    if (!children_.empty()) changed();
    // Last first, as the owner of a component tree expects of a tree that goes.
    while (!children_.empty()) {
        // The child leaves the list before it is destroyed, so code its destructor runs does not
        // meet it among the children.
        std::unique_ptr<Element> child = std::move(children_.back());
        children_.pop_back();
        child.reset();
    }
}

std::string Element::getAttribute(std::string_view name, std::string_view fallback) const {
    auto found = findName(attributes_, name);
    // The fallback is only for a missing attribute; one that is present with an empty value gives
    // the empty string.
    return found == attributes_.end() ? std::string(fallback) : found->second;
}

bool Element::hasAttribute(std::string_view name) const { return findName(attributes_, name) != attributes_.end(); }

void Element::setAttribute(std::string_view name, std::string_view value) {
    assignName(attributes_, name, value);
    // Reported even when the value is the same as before, so a repeated set also causes a new
    // layout.
    changed();
}

void Element::removeAttribute(std::string_view name) {
    eraseName(attributes_, name);
    changed();
}

bool Element::isClassSet(std::string_view name) const {
    auto found = findName(attributes_, "class");
    if (found == attributes_.end()) return false;
    return std::ranges::contains(splitClasses(found->second), name);
}

void Element::setClass(std::string_view name, bool on) {
    // Returning when the state already fits keeps a class from being added twice and saves a
    // layout.
    if (isClassSet(name) == on || name.empty()) return;
    std::string list;
    auto join = [&](std::string_view word) {
        if (!list.empty()) list += ' ';
        list += word;
    };
    for (std::string_view word : splitClasses(getAttribute("class", "")))
        if (word != name) join(word);
    if (on) join(name);
    // The last class takes the attribute with it, so no empty "class" is left behind.
    if (list.empty())
        removeAttribute("class");
    else
        setAttribute("class", list);
}

bool Element::isPseudoClassSet(std::string_view name) const { return std::ranges::contains(pseudoClasses_, name); }

void Element::setPseudoClass(std::string_view name, bool on) {
    auto found = std::ranges::find(pseudoClasses_, name);
    // When the state really differs, `found` points at an entry exactly when the class is being
    // switched off, which the erase below relies on.
    if (on == (found != pseudoClasses_.end())) return;
    if (on)
        pseudoClasses_.emplace_back(name);
    else
        pseudoClasses_.erase(found);
    changed();
}

void Element::setProperty(std::string_view name, std::string_view value) {
    assignName(properties_, name, value);
    changed();
}

void Element::removeProperty(std::string_view name) {
    eraseName(properties_, name);
    changed();
}

std::string Element::getProperty(std::string_view name) const {
    // Only what was set on this element is searched, nothing inherited; isDisplayed therefore
    // climbs the ancestors itself.
    auto found = findName(properties_, name);
    return found == properties_.end() ? std::string() : found->second;
}

std::string Element::getInnerRML() const { return serializeChildren(*this); }

std::size_t Element::depth() const {
    std::size_t count = 0;
    // The root has depth 0, its children 1.
    for (const Element* element = parent_; element != nullptr; element = element->parent_) ++count;
    return count;
}

bool Element::setInnerRML(std::string_view rml) {
    // Content set into content keeps the whole tree within the parser's bound.
    std::size_t used = depth() + 1;
    // Content of an element at depth 2 starts at depth 3, so the parser may use kMaxMarkupDepth -
    // 3 levels. The comparison keeps the unsigned subtraction from wrapping when no level is left.
    auto parsed = parseRml(rml, used < kMaxMarkupDepth ? kMaxMarkupDepth - used : 0);
    if (!parsed) {
        vantor::log::logf(vantor::log::kWarn, "rmlui", "content refused for <{}>: {}", tag_, parsed.error().describe());
        return false;
    }
    // Only after a successful parse, so refused markup leaves the old content in place.
    clearChildren();
    for (std::unique_ptr<Element>& node : *parsed) appendChild(std::move(node));
    return true;
}

void Element::setRawText(std::string text) {
    // Decoding comes before the move, which takes the content out of `text`.
    decoded_ = decodeRml(text);
    text_ = std::move(text);
    changed();
}

std::string Element::getInnerText() const {
    // Text pieces are joined in document order without a separator: <b>a</b><i>b</i> gives "ab".
    std::string text;
    walkBelow(*this, [&](const Element& element) {
        if (element.isText()) text += element.getText();
        return false;
    });
    return text;
}

Element* Element::getChild(std::size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

bool Element::isAncestorOf(const Element* element) const {
    // The walk starts at the element itself, so an element counts as its own ancestor;
    // releaseChild relies on this to notice focus on the very child it removes. Null gives false.
    for (; element != nullptr; element = element->parent_)
        if (element == this) return true;
    return false;
}

// Gives the first match in document order or null. This element itself is not tested.
Element* Element::querySelector(std::string_view selector) const {
    Selector parsed(selector);
    Element* found = nullptr;
    walkBelow(*this, [&](const Element& element) {
        if (!parsed.matches(element)) return false;
        found = const_cast<Element*>(&element);
        return true;
    });
    return found;
}

std::vector<Element*> Element::querySelectorAll(std::string_view selector) const {
    Selector parsed(selector);
    std::vector<Element*> found;
    walkBelow(*this, [&](const Element& element) {
        if (parsed.matches(element)) found.push_back(const_cast<Element*>(&element));
        return false;
    });
    return found;
}

std::vector<Element*> Element::getElementsByTagName(std::string_view tag) const {
    std::vector<Element*> found;
    walkBelow(*this, [&](const Element& element) {
        if (element.tag_ == tag) found.push_back(const_cast<Element*>(&element));
        return false;
    });
    return found;
}

// Text nodes are included, so callers that want only tags have to filter them, as collectFocusable
// does.
std::vector<Element*> Element::getDescendants() const {
    std::vector<Element*> found;
    walkBelow(*this, [&](const Element& element) {
        found.push_back(const_cast<Element*>(&element));
        return false;
    });
    return found;
}

Element* Element::getElementById(std::string_view id) {
    if (id.empty()) return nullptr;
    // Unlike querySelector, this also tests the element it is called on.
    if (getId() == id) return this;
    Element* found = nullptr;
    walkBelow(*this, [&](const Element& element) {
        if (element.isText() || element.getId() != id) return false;
        found = const_cast<Element*>(&element);
        return true;
    });
    return found;
}

bool Element::isFocusable() const {
    // Only the presence of "tabindex" counts, not its value: "-1" makes an element focusable too.
    return std::ranges::contains(kFocusableTags, tag_) || hasAttribute("tabindex");
}

bool Element::isDisabled() const { return isPseudoClassSet("disabled") || hasAttribute("disabled"); }

bool Element::isDisplayed() const {
    // A hidden ancestor hides everything below it, and a descendant's own "visibility" cannot undo
    // that. A "pane" counts as hidden until it has the pseudo-class "shown".
    for (const Element* element = this; element != nullptr; element = element->parent_) {
        if (element->getProperty("display") == "none" || element->getProperty("visibility") == "hidden") return false;
        if (element->tag_ == "pane" && !element->isPseudoClassSet("shown")) return false;
    }
    return true;
}

bool Element::focus(bool) {
    Context* context = getContext();
    if (context == nullptr || !isFocusable() || isDisabled() || !isDisplayed()) return false;
    // document_ cannot be null here, since getContext above gives null without a document.
    if (!document_->isVisible()) return false;
    context->setFocusElement(this);
    // True means the request was passed on; a Blur listener may have moved the focus elsewhere by
    // then.
    return true;
}

void Element::blur() {
    Context* context = getContext();
    if (context != nullptr && context->getFocusElement() == this) context->setFocusElement(nullptr);
}

void Element::scrollIntoView(ScrollIntoViewOptions options) {
    if (document_ == nullptr || box_.empty()) return;
    // Boxes are laid out at the document's current scroll; work in content coordinates.
    float top = box_.position.y - document_->viewTop() + document_->layoutScrollTop();
    float bottom = top + box_.size.y;
    float view = document_->viewHeight();
    // The document may have scrolled since the boxes were laid out. The box is placed with the
    // scroll of that layout, but Nearest compares it with the current one.
    float scroll = document_->scrollTop();
    // Take a box from 400 to 440, a view 300 high and a scroll of 100. Start gives 400, End 440 -
    // 300 = 140 and Center (400 + 440 - 300) / 2 = 270. Nearest gives 140, because the box ends
    // below 100 + 300; a box already in view would leave the scroll at 100.
    switch (options.vertical) {
    case ScrollAlignment::Start: scroll = top; break;
    case ScrollAlignment::End: scroll = bottom - view; break;
    case ScrollAlignment::Center: scroll = (top + bottom - view) / 2; break;
    case ScrollAlignment::Nearest:
        if (top < scroll)
            scroll = top;
        else if (bottom > scroll + view)
            scroll = bottom - view;
        break;
    }
    document_->setScrollTop(scroll);
}

void Element::scrollIntoView(bool alignWithTop) {
    ScrollIntoViewOptions options;
    options.vertical = alignWithTop ? ScrollAlignment::Start : ScrollAlignment::End;
    scrollIntoView(options);
}

void Element::addEventListener(EventId event, EventListener* listener, bool capture) {
    if (listener == nullptr) return;
    // The listener is not owned and has to live until its onDetach, which the element's destructor
    // also calls. Duplicates are kept: a listener added twice is called twice for one event.
    listeners_.push_back({event, listener, capture});
    listener->onAttach(this);
}

void Element::removeEventListener(EventId event, EventListener* listener, bool capture) {
    // Event, listener and capture flag all have to match, and one call removes one registration.
    // It is gone from the list before onDetach runs.
    auto found = std::ranges::find_if(listeners_, [&](const Registration& registration) {
        return registration.event == event && registration.listener == listener && registration.capture == capture;
    });
    if (found == listeners_.end()) return;
    listeners_.erase(found);
    listener->onDetach(this);
}

void Element::callListeners(Event& event, EventPhase phase, bool capture) {
    // Listeners may add or remove registrations while they run, so the loop walks a copy; one
    // added meanwhile waits for a later call. The strong token reference stays readable after the
    // element is destroyed, so it is checked before listeners_ is touched again.
    std::vector<Registration> snapshot = listeners_;
    std::shared_ptr<const Element*> alive = lifetime_;
    event.setCurrent(this, phase);
    for (const Registration& registration : snapshot) {
        if (registration.event != event.getId() || registration.capture != capture) continue;
        // A listener removed by an earlier one is not called, nor anything after this
        // element went away.
        if (*alive == nullptr) return;
        bool still = std::ranges::any_of(listeners_, [&](const Registration& current) {
            return current.listener == registration.listener && current.event == registration.event &&
                   current.capture == registration.capture;
        });
        if (!still) continue;
        registration.listener->processEvent(event);
        if (!event.isImmediatePropagating()) return;
    }
}

bool Element::dispatchEvent(EventId id) {
    Event event(id, this);
    return dispatchEvent(event);
}

bool Element::dispatchEvent(Event& event) {
    std::vector<std::weak_ptr<const Element*>> path;  // target first
    // The route is fixed before the first listener runs, so moving elements during the dispatch
    // does not change it.
    for (Element* element = this; element != nullptr; element = element->parent_) path.push_back(element->lifetime_);
    auto visit = [&](std::size_t index, EventPhase phase, bool capture) {
        std::shared_ptr<const Element*> alive = path[index].lock();
        // An element destroyed on the way is passed over and the event goes on to the rest of the
        // path.
        if (alive == nullptr || *alive == nullptr) return;
        const_cast<Element*>(*alive)->callListeners(event, phase, capture);
    };
    // For a target inside A inside B the path is target, A, B. Capture visits indices 2 and 1, so
    // B and then A; the target follows with its capture listeners and then its others, and
    // bubbling visits A and then B. Each step first checks that no listener has stopped the event.
    for (std::size_t i = path.size(); i-- > 1 && event.isPropagating();) visit(i, EventPhase::Capture, true);
    if (event.isPropagating()) visit(0, EventPhase::Target, true);
    if (event.isPropagating()) visit(0, EventPhase::Target, false);
    for (std::size_t i = 1; i < path.size() && event.isPropagating(); ++i) visit(i, EventPhase::Bubble, false);
    // False when a listener stopped the event, which the key handlers of Context take as "used".
    return event.isPropagating();
}

Context* Element::getContext() const { return document_ != nullptr ? document_->context() : nullptr; }

Element* Element::appendChild(std::unique_ptr<Element> child) {
    Element* raw = child.get();
    // The child has to be non-null and without another parent. Its links are set before it joins
    // the list, so the whole subtree belongs to the document by the time changed() reports it.
    raw->parent_ = this;
    raw->adopt(document_);
    children_.push_back(std::move(child));
    changed();
    return raw;
}

std::unique_ptr<Element> Element::releaseChild(std::size_t index) {
    if (index >= children_.size()) return nullptr;
    std::unique_ptr<Element> child = std::move(children_[index]);
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    changed();
    if (Context* context = getContext()) {
        // The child's parent and document links are still in place here, so its Blur event can
        // travel up through the old ancestors. They are cut only afterwards.
        if (child->isAncestorOf(context->getFocusElement())) context->setFocusElement(nullptr);
    }
    child->parent_ = nullptr;
    child->adopt(nullptr);
    return child;
}

void Element::adopt(ElementDocument* document) {
    // Each element stores its document itself, so a move has to reach the whole subtree. Null
    // detaches it, and getContext then gives null.
    document_ = document;
    for (auto& child : children_) child->adopt(document);
}

}  // namespace psx::rml
