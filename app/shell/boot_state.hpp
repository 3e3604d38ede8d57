#pragma once
// The save state named by TANDREL_LOAD_STATE, loaded once, by the first product session's boot.

#include <expected>
#include <string>

namespace psx {
struct Game;
}

namespace psx::host {

// Nothing to do when no state is named. Save states are not part of this build yet, so a named
// state is refused rather than silently ignored: the player asked for a machine it cannot give.
std::expected<void, std::string> load_state_at_boot(Game& game);

}  // namespace psx::host
