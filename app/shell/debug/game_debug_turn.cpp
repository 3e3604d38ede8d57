#include "app/shell/debug/game_debug_turn.hpp"

#include "app/host/input/pad.hpp"
#include "app/shell/game.hpp"

namespace psx::host {

// The Game makes its pad service as a Pad.
void GameDebugTurn::pollInput() { static_cast<Pad&>(*game_->pad).pollHost(); }

void GameDebugTurn::flushThenRedraw() { game_->presentClock.flushThenRedraw(); }

}  // namespace psx::host
