/*
 * Forwards the pad service's questions and reports to the part of the Game that holds the answer,
 * and turns pause and step requests into the debug server's paused flag and step budget.
 */
#include "app/game_pad_machine.hpp"

#include "app/game.hpp"
#include "app/host_ports.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace psx::host {

bool GamePadMachine::windowShown() const { return game_->renderer->windowShown(); }

std::uint32_t GamePadMachine::padPortCount() const { return game_->runtime->padPortCount(); }

std::int64_t GamePadMachine::inputPhase() { return game_->runtime->inputPhase(game_->core); }

bool GamePadMachine::padsEnabled() { return game_->biosHle.pads.enabled(game_->core); }

void GamePadMachine::deliverPads(const PadReport& report) { game_->runtime->deliverPads(game_->core, report); }

InputListener& GamePadMachine::overlay() { return game_->overlay; }

void GamePadMachine::togglePause() {
    game_->debugServer.paused = !game_->debugServer.paused;
    // Steps granted by singleStep() do not carry over a pause toggle.
    game_->debugServer.stepBudget = 0;
}

void GamePadMachine::singleStep() {
    game_->debugServer.paused = true;
    ++game_->debugServer.stepBudget;
}

}  // namespace psx::host
