#pragma once
// The save state named by TANDREL_LOAD_STATE, loaded once, by the first product session's boot.

#include <expected>
#include <string>

namespace psx {
struct Game;
}

namespace psx::host {

// Nothing to do when no state is named; a named state that cannot be loaded is refused with the
// knob, the path and the loader's reason, and the machine is then as it booted.
std::expected<void, std::string> load_state_at_boot(Game& game);

}  // namespace psx::host
