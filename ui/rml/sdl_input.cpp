#include "ui/rml/sdl_input.hpp"

namespace psx::rml {

KeyIdentifier keyFromSdl(SDL_Keycode) { return KI_UNKNOWN; }

int modifiersFromSdl(SDL_Keymod) { return 0; }

bool inputEventHandler(Context&, SDL_Window*, const SDL_Event&) { return false; }

}  // namespace psx::rml
