/*
 * Logs SDL's current error text and exits with status 2, so call it before another SDL call.
 */
#include "host/window/sdl_failure.hpp"

#include <SDL3/SDL_error.h>

#include <cstdlib>

#include "support/log.hpp"

namespace psx::host {

void exit_on_sdl_failure(std::string_view call) {
    vantor::log::logf(vantor::log::kError, "render", "{} failed: {}", call, SDL_GetError());
    std::exit(2);
}

}  // namespace psx::host
