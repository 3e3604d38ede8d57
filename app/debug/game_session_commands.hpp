#pragma once
// What the command server's built-ins and the dispatcher read of a Game: its present clock's
// counters, its GPU's display origin and its title's debug verbs.

#include "debug/commands/session_command_host.hpp"

namespace psx {
struct Game;
}

namespace psx::host {

class GameSessionCommands final : public debug::SessionCommandHost {
public:
    explicit GameSessionCommands(Game& game) : game_(&game) {}

    game::TitleDebugMenu* debugMenu() override;
    std::uint64_t presentedFrames() override;
    // The in-between pictures the presenter showed between committed frames.
    std::uint64_t interpolatedFrames() override;
    DisplayOrigin displayOrigin() override;

private:
    Game* game_;
};

}  // namespace psx::host
