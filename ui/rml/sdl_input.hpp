#pragma once
// SDL3 events into a context: keys, mouse motion, buttons, wheel and text input, with the
// window's pixel density applied to mouse positions. True when the context used the event.

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_video.h>

#include "ui/rml/context.hpp"

namespace psx::rml {

KeyIdentifier keyFromSdl(SDL_Keycode key);
int modifiersFromSdl(SDL_Keymod modifiers);
bool inputEventHandler(Context& context, SDL_Window* window, const SDL_Event& event);

}  // namespace psx::rml
