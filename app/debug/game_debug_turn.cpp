#include "app/debug/game_debug_turn.hpp"

#include "app/game.hpp"
#include "host/input/pad.hpp"

namespace psx::host {

// The Game makes its pad service as a Pad.
void GameDebugTurn::pollInput() { static_cast<Pad&>(*game_->pad).pollHost(); }

void GameDebugTurn::flushThenRedraw() { game_->presentClock.flushThenRedraw(); }

}  // namespace psx::host
