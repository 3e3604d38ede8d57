/*
 * Treats an empty path as success and turns a failed load into an error text such as
 * "TANDREL_LOAD_STATE=a.sav: reason".
 */
#include "app/boot_state.hpp"

#include "app/game.hpp"
#include "app/machine_state.hpp"
#include "config/knobs.hpp"

namespace psx::host {

std::expected<void, std::string> load_state_at_boot(Game& game) {
    const std::string path = config::load_state_path();
    if (path.empty()) return {};
    std::string error;
    if (!state::loadFile(game.core, path, error)) return std::unexpected("TANDREL_LOAD_STATE=" + path + ": " + error);
    return {};
}

}  // namespace psx::host
