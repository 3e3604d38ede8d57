#pragma once
// The shell's part of a turn while the debug server or the bug-report form holds a Game: its
// host input is polled and its window redrawn, so the window and the overlay stay live.

#include "debug/dbg_server.hpp"

namespace psx {
struct Game;
}

namespace psx::host {

class GameDebugTurn final : public DbgServerHost {
public:
    explicit GameDebugTurn(Game& game) : game_(&game) {}

    void pollInput() override;
    void flushThenRedraw() override;

private:
    Game* game_;
};

}  // namespace psx::host
