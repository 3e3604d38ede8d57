#pragma once
// The pad and input commands' view of their Game: its pad service, the host's input injector and
// the renderer's window.

#include "debug/commands/input_command_host.hpp"

namespace psx {
struct Game;
}

namespace psx::host {

class GameInputCommands final : public debug::InputCommandHost {
public:
    explicit GameInputCommands(Game& game) : game_(&game) {}

    std::string pressPad(std::uint32_t mask, PressAction action, std::uint32_t frames, bool port2) override;
    InputInjector& injector() override;
    std::uint32_t windowId() override;

private:
    Game* game_;
};

}  // namespace psx::host
