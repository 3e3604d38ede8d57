/*
 * Translates SDL events into calls on a context: keys, buttons and modifiers are mapped to the
 * context's own numbering, and mouse positions are scaled from window coordinates to pixels. The
 * handler keeps no state; it returns the result of the context call an event leads to.
 */
#include "ui/rml/sdl_input.hpp"

#include <SDL3/SDL_mouse.h>

namespace psx::rml {
namespace {

float pixelDensity(SDL_Window* window) {
    // SDL gives 0 on failure; 1 then leaves positions unscaled instead of collapsing them all to
    // 0.
    float density = window != nullptr ? SDL_GetWindowPixelDensity(window) : 0.0f;
    return density > 0 ? density : 1.0f;
}

// SDL numbers the buttons left 1, middle 2, right 3; the context left 0, right 1, middle 2.
int buttonFromSdl(std::uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    // Further buttons keep clear of the three above: SDL's 4 becomes 3, its 5 becomes 4.
    default: return button - 1;
    }
}

}  // namespace

KeyIdentifier keyFromSdl(SDL_Keycode key) {
    switch (key) {
    case SDLK_SPACE: return KI_SPACE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return KI_RETURN;
    case SDLK_ESCAPE: return KI_ESCAPE;
    case SDLK_TAB: return KI_TAB;
    case SDLK_BACKSPACE: return KI_BACK;
    case SDLK_DELETE: return KI_DELETE;
    case SDLK_LEFT: return KI_LEFT;
    case SDLK_UP: return KI_UP;
    case SDLK_RIGHT: return KI_RIGHT;
    case SDLK_DOWN: return KI_DOWN;
    case SDLK_HOME: return KI_HOME;
    case SDLK_END: return KI_END;
    case SDLK_PAGEUP: return KI_PRIOR;
    case SDLK_PAGEDOWN: return KI_NEXT;
    case SDLK_F1: return KI_F1;
    // Letters and digits end here too; typed characters reach the context through the text input
    // event.
    default: return KI_UNKNOWN;
    }
}

int modifiersFromSdl(SDL_Keymod modifiers) {
    int out = 0;
    // SDL's masks cover the left and right key alike. Lock keys such as Caps Lock are dropped.
    if (modifiers & SDL_KMOD_CTRL) out |= KM_CTRL;
    if (modifiers & SDL_KMOD_SHIFT) out |= KM_SHIFT;
    if (modifiers & SDL_KMOD_ALT) out |= KM_ALT;
    if (modifiers & SDL_KMOD_GUI) out |= KM_META;
    return out;
}

bool inputEventHandler(Context& context, SDL_Window* window, const SDL_Event& event) {
    const float density = pixelDensity(window);
    auto position = [&](float x, float y) {
        // Motion and button events carry no modifiers, so the current state is asked for. The cast
        // cuts fractions: x 100.6 at density 1.5 is 150.9, passed as 150.
        return context.processMouseMove(static_cast<int>(x * density), static_cast<int>(y * density),
                                        modifiersFromSdl(SDL_GetModState()));
    };
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN: return context.processKeyDown(keyFromSdl(event.key.key), modifiersFromSdl(event.key.mod));
    case SDL_EVENT_KEY_UP: return context.processKeyUp(keyFromSdl(event.key.key), modifiersFromSdl(event.key.mod));
    case SDL_EVENT_TEXT_INPUT: return event.text.text != nullptr && context.processTextInput(event.text.text);
    case SDL_EVENT_MOUSE_MOTION: return position(event.motion.x, event.motion.y);
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        // Moves the pointer first, so that the press lands where it happened even without a
        // preceding motion event; the move's result is not used.
        position(event.button.x, event.button.y);
        return context.processMouseButtonDown(buttonFromSdl(event.button.button), 0);
    case SDL_EVENT_MOUSE_BUTTON_UP:
        position(event.button.x, event.button.y);
        return context.processMouseButtonUp(buttonFromSdl(event.button.button), 0);
    case SDL_EVENT_MOUSE_WHEEL: {
        // SDL's y grows with the wheel turned away from the user, which shows earlier content.
        float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        return context.processMouseWheel({-event.wheel.x * flip, -event.wheel.y * flip}, 0);
    }
    case SDL_EVENT_WINDOW_MOUSE_LEAVE: return context.processMouseLeave();
    default: return false;
    }
}

}  // namespace psx::rml
