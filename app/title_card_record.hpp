#pragma once
// The memory card a machine's title names for itself.

#include <string>

#include "titles/runtime/game_runtime.hpp"

namespace psx {
struct Game;
}

namespace psx::host {

// The title runtime's card record, all null when the runtime gives none.
game::CardRecord title_card_record(Game& game);
// The record's card image path; empty when the title names none, so the default path applies.
std::string title_card_path(Game& game);

}  // namespace psx::host
