#pragma once
// The configuration, state and session commands' view of their Game: its renderer, video
// settings, machine state, selector flags and overlay.

#include "debug/commands/config_command_host.hpp"

namespace psx {
struct Game;
}

namespace psx::host {

class GameConfigCommands final : public debug::ConfigCommandHost {
public:
    explicit GameConfigCommands(Game& game) : game_(&game) {}

    bool latchGpuFault() override;
    void setInternalResolution(std::int32_t value) override;
    bool saveState(Core& core, const std::string& path, std::string& error) override;
    bool loadState(Core& core, const std::string& path, std::string& error) override;
    bool startedFromSelector() override;
    void requestReturnToSelector() override;
    ui::OverlayHost& overlay() override;

private:
    Game* game_;
};

}  // namespace psx::host
