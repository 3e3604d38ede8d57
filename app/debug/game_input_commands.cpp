/*
 * Passes pad and input commands on to the Game's pad, its input injector and its renderer's
 * window.
 */
#include "app/debug/game_input_commands.hpp"

#include <SDL3/SDL_video.h>

#include "app/game.hpp"
#include "host/input/host_input.hpp"
#include "host/input/pad.hpp"
#include "host/window/device_renderer.hpp"

namespace psx::host {

std::string GameInputCommands::pressPad(std::uint32_t mask, PressAction action, std::uint32_t frames, bool port2) {
    // Every Game's pad service is the host's pad.
    return static_cast<Pad&>(*game_->pad).press(mask, action, frames, port2 ? 1 : 0);
}

InputInjector& GameInputCommands::injector() { return game_->controllers->injector(); }

// Zero means there is no GPU renderer or that it has no window; SDL gives no valid window the ID
// 0.
std::uint32_t GameInputCommands::windowId() {
    DeviceRenderer* device = game_->renderer->gpuRenderer();
    SDL_Window* window = device != nullptr ? device->window().window : nullptr;
    return window != nullptr ? SDL_GetWindowID(window) : 0;
}

}  // namespace psx::host
