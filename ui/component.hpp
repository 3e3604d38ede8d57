#pragma once
// The base of every node of the overlay menu's component tree: it mirrors one element of the
// menu document, owns its child components and owns the listeners it attached. The document
// owns the elements.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/rml/element.hpp"
#include "ui/rml/event.hpp"

namespace psx::ui {

// The one listener the components use. An element that is destroyed first tells it through
// onDetach, and the listener then never touches it again.
class ScopedEventListener final : public rml::EventListener {
public:
    ScopedEventListener(rml::Element* element, rml::EventId event, std::function<void(rml::Event&)> callback,
                        bool capture);
    ~ScopedEventListener() override;
    ScopedEventListener(const ScopedEventListener&) = delete;
    ScopedEventListener& operator=(const ScopedEventListener&) = delete;

    void processEvent(rml::Event& event) override;
    void onDetach(rml::Element* element) override;

    rml::Element* element() const { return element_; }

private:
    rml::Element* element_;
    rml::EventId event_;
    bool capture_;
    std::function<void(rml::Event&)> callback_;
};

class Component {
public:
    explicit Component(rml::Element* element) : element_(element) {}
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    virtual void refresh();
    virtual bool focus_first();
    virtual bool is_selected();
    virtual void set_selected(bool on);
    virtual bool is_disabled();
    virtual void set_disabled(bool on);

    rml::Element* element() const { return element_; }
    const std::vector<std::unique_ptr<Component>>& children() const { return children_; }

protected:
    template <class T>
    T* add_child(std::unique_ptr<T> child) {
        T* raw = child.get();
        children_.push_back(std::move(child));
        return raw;
    }
    // A null element means this component's own; with neither, nothing is registered.
    void listen(rml::Element* element, rml::EventId event, std::function<void(rml::Event&)> callback,
                bool capture = false);

private:
    rml::Element* element_;
    std::vector<std::unique_ptr<Component>> children_;
    std::vector<std::unique_ptr<ScopedEventListener>> listeners_;
};

// Replaces an element's content with markup, only when it differs from what the element holds.
void set_inner_rml(rml::Element* element, const std::string& rml);
// Shows plain text in an element: escaped, then set as its content.
void set_text(rml::Element* element, std::string_view text);

// An element that shows text written every frame, and nothing else writes: it keeps the last
// text it wrote, so that the same text again costs one comparison, not a serialisation of the
// element. The first text is compared with what the element holds.
class ShownText {
public:
    explicit ShownText(rml::Element* element = nullptr) : element_(element) {}
    void show(std::string_view text);
    rml::Element* element() const { return element_; }

private:
    rml::Element* element_;
    std::string last_;
    bool written_ = false;
};

}  // namespace psx::ui
