/*
 * Answers the overlay menu by reading the Game afresh on each call, so nothing is cached here. The
 * two requests only raise flags; GameSession::checkEnd() tests quit before return, so quit wins
 * when both are set.
 */
#include "app/game_menu_machine.hpp"

#include "app/game.hpp"
#include "app/machine_render_scale.hpp"
#include "host/input/host_input.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "ui/button_prompt_style.hpp"

namespace psx::host {

Core& GameMenuMachine::core() { return game_->core; }
game::GameRuntime& GameMenuMachine::runtime() { return *game_->runtime; }
config::VideoSettings& GameMenuMachine::videoSettings() { return game_->video; }
std::span<const game::TitleSetting> GameMenuMachine::titleSettings() const { return game_->runtime->settings(); }
const TitleIdentity* GameMenuMachine::titleIdentity() const { return game_->title; }
std::string_view GameMenuMachine::familyName() const { return game_->familyName; }
bool GameMenuMachine::cameFromSelector() const { return game_->fromSelector != 0; }
void GameMenuMachine::requestReturnToSelector() { game_->returnToSelector = 1; }
void GameMenuMachine::requestQuit() { game_->quitRequested = 1; }
present::RenderScale GameMenuMachine::renderScale() const { return present::renderScale(game_->core); }

// The cast gives null when the controllers' prompts are not a ButtonPromptStyle, so callers must
// check, as GameOutlineText::promptStyle() does.
ui::ButtonPromptStyle* GameMenuMachine::promptStyle() const {
    return dynamic_cast<ui::ButtonPromptStyle*>(&game_->controllers->prompts());
}

}  // namespace psx::host
