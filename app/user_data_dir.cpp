/*
 * Moves the process into a per-user directory whose name comes from the stem of the executable's
 * file name. The steps run in order: find the executable, derive the directory, create it, enter
 * it. The first failure ends the attempt with one logged error and a false result.
 */
#include "app/user_data_dir.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "app/application.hpp"
#include "app/title_catalog.hpp"
#include "support/log.hpp"
#include "support/user_dirs.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

}  // namespace

bool enter_user_data_dir(const Application& application, const std::filesystem::path& packageRoot) {
    // Stays the logged reason when the executable or the configuration directory cannot be found;
    // a failed creation replaces it.
    std::string reason = "no user-data directory";
    std::optional<std::filesystem::path> directory;
    if (const std::optional<std::filesystem::path> program = executable_path())
        directory = user_config_dir(program->stem().string());
    if (directory) {
        std::string error;
        if (ensure_directory(*directory, error)) {
            std::error_code entered;
            std::filesystem::current_path(*directory, entered);
            if (entered) {
                logf(kError, "host", "cannot enter {}: {}", directory->string(), entered.message());
                return false;
            }
            logf(kInfo, "host", "packaged run from {}; data in {}", packageRoot.string(), directory->string());
            return true;
        }
        reason = error;
    }
    logf(kError, "host", "{} cannot keep its data: {}", application.catalog().familyName(), reason);
    return false;
}

}  // namespace psx::host
