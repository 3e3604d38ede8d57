/*
 * Succeeds without touching the game when no save state is named, and otherwise returns an error
 * that carries the path.
 */
#include "app/shell/boot_state.hpp"

#include <format>

#include "app/config/knobs.hpp"

namespace psx::host {

std::expected<void, std::string> load_state_at_boot(Game&) {
    const std::string path = config::load_state_path();
    if (path.empty()) return {};
    return std::unexpected(std::format("cannot load the save state {}: save states are not part of this build", path));
}

}  // namespace psx::host
