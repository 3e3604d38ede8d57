#pragma once
// Events dispatched through the element tree: a capture phase from the document down to the
// target's parent, the target, then a bubble phase back up.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace psx::rml {

class Element;

enum class EventId : std::uint16_t {
    Invalid = 0,
    Mousedown = 1,
    Focus = 5,
    Blur = 6,
    Keydown = 7,
    Keyup = 8,
    Mouseup = 10,
    Click = 11,
    Show = 15,
    Hide = 16,
};

std::string_view eventName(EventId id);

enum class EventPhase : std::uint8_t { None = 0, Capture = 1, Target = 2, Bubble = 4 };

class Event {
public:
    Event(EventId id, Element* target) : id_(id), target_(target) {}

    EventId getId() const { return id_; }
    std::string_view getType() const { return eventName(id_); }
    Element* getTargetElement() const { return target_; }
    Element* getCurrentElement() const { return current_; }
    EventPhase getPhase() const { return phase_; }

    // Named integers the event carries: "key_identifier", "shift_key" for keys; "mouse_x",
    // "mouse_y", "button" for the mouse.
    int getParameter(std::string_view name, int fallback) const;
    void setParameter(std::string_view name, int value);

    void stopPropagation() { propagating_ = false; }
    void stopImmediatePropagation() { propagating_ = false, immediate_ = false; }
    bool isPropagating() const { return propagating_; }
    bool isImmediatePropagating() const { return immediate_; }

    // Set by the dispatcher.
    void setCurrent(Element* element, EventPhase phase) { current_ = element, phase_ = phase; }

private:
    EventId id_;
    Element* target_;
    Element* current_ = nullptr;
    EventPhase phase_ = EventPhase::None;
    bool propagating_ = true;
    bool immediate_ = true;
    std::vector<std::pair<std::string, int>> parameters_;
};

// Registered on an element, not owned by it. The element calls onAttach when the listener is
// added and onDetach when it is removed or when the element is destroyed with the listener still
// on it; after onDetach the element is never touched through this listener again.
class EventListener {
public:
    virtual ~EventListener() = default;
    virtual void processEvent(Event& event) = 0;
    virtual void onAttach(Element*) {}
    virtual void onDetach(Element*) {}
};

}  // namespace psx::rml
