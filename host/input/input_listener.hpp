#pragma once
// A Game's overlay host as the host's event pump and controllers see it: the active listener
// takes the SDL events, and while it wants input (its menu or report form is open, a text entry
// has focus) the pad reads neither the keyboard nor a controller.

#include <SDL3/SDL_events.h>

namespace psx::host {

class InputListener {
public:
    virtual ~InputListener() = default;
    virtual void handleEvent(const SDL_Event& event) = 0;
    virtual bool wantsInput() const = 0;
    virtual bool isTextEntryFocused() const = 0;
};

// The overlay host of a build without the overlay: it ignores events and never wants input.
class NoOverlay final : public InputListener {
public:
    void handleEvent(const SDL_Event&) override {}
    bool wantsInput() const override { return false; }
    bool isTextEntryFocused() const override { return false; }
};

}  // namespace psx::host
