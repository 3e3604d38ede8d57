/*
 * Answers the configuration, state and session commands by reading or writing the Game's own
 * fields, and by handing state files to the machine-state code.
 */
#include "app/debug/game_config_commands.hpp"

#include "app/game.hpp"
#include "app/machine_state.hpp"
#include "host/window/device_renderer.hpp"

namespace psx::host {

namespace {

// The fault kind a failed submit latches.
constexpr std::uint8_t kGpuFault = 0;

}  // namespace

bool GameConfigCommands::latchGpuFault() {
    DeviceRenderer* device = game_->renderer->gpuRenderer();
    // Without a GPU renderer there is no device to hold the fault, so the caller gets false and
    // nothing is latched.
    if (device == nullptr) return false;
    device->latchFault(kGpuFault, "control channel", "latched through the control channel");
    return true;
}

void GameConfigCommands::setInternalResolution(std::int32_t value) { game_->video.ires = value; }

bool GameConfigCommands::saveState(Core& core, const std::string& path, std::string& error) {
    return state::saveFile(core, path, error);
}

bool GameConfigCommands::loadState(Core& core, const std::string& path, std::string& error) {
    // Whether the loader's optional holds a value becomes the answer; the value itself is dropped.
    return state::loadFile(core, path, error).has_value();
}

bool GameConfigCommands::startedFromSelector() { return game_->fromSelector != 0; }

void GameConfigCommands::requestReturnToSelector() { game_->returnToSelector = 1; }

ui::OverlayHost& GameConfigCommands::overlay() { return game_->overlay; }

}  // namespace psx::host
