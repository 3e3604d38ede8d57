/*
 * Reads the frame counters, display origin and title debug menu straight from the Game, keeping no
 * copy.
 */
#include "app/debug/game_session_commands.hpp"

#include "app/game.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace psx::host {

game::TitleDebugMenu* GameSessionCommands::debugMenu() { return game_->runtime->debugMenu(); }

std::uint64_t GameSessionCommands::presentedFrames() { return game_->presentClock.presents; }

std::uint64_t GameSessionCommands::interpolatedFrames() { return game_->presentClock.devicePresents; }

debug::SessionCommandHost::DisplayOrigin GameSessionCommands::displayOrigin() {
    GpuPort* gpu = game_->core.gpu();
    // A core with no GPU port answers with a default-made origin, so callers need no check of
    // their own.
    if (gpu == nullptr) return {};
    const DisplayInfo info = gpu->displayInfo();
    return {.x = info.x, .y = info.y};
}

}  // namespace psx::host
