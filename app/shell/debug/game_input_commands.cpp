/*
 * Passes debug input requests on to the game's pad, controllers and window.
 */
#include "app/shell/debug/game_input_commands.hpp"

#include <SDL3/SDL_video.h>

#include "app/host/input/host_input.hpp"
#include "app/host/input/pad.hpp"
#include "app/host/window/device_renderer.hpp"
#include "app/shell/game.hpp"

namespace psx::host {

// The flag becomes a zero-based port index: false is 0, true is 1.
std::string GameInputCommands::pressPad(std::uint32_t mask, PressAction action, std::uint32_t frames, bool port2) {
    // Every Game's pad service is the host's pad.
    return static_cast<Pad&>(*game_->pad).press(mask, action, frames, port2 ? 1 : 0);
}

InputInjector& GameInputCommands::injector() { return game_->controllers->injector(); }

// Returns 0, which SDL never uses for a valid window, when there is no device renderer or it has
// no window.
std::uint32_t GameInputCommands::windowId() {
    DeviceRenderer* device = game_->renderer->gpuRenderer();
    SDL_Window* window = device != nullptr ? device->window().window : nullptr;
    return window != nullptr ? SDL_GetWindowID(window) : 0;
}

}  // namespace psx::host
