/*
 * Works out where a user's configuration directory lies and creates directories on request.
 * Finding a path touches no file; it combines an environment variable with a checked name, and
 * creation is a separate call that reports failure as text.
 */
#include "support/user_dirs.hpp"

#include <cstdlib>
#include <system_error>

namespace psx::host {

namespace {

// Separators are refused along with the dot names, so the result stays one component directly
// below the base.
bool is_plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

// An unset variable and an empty one look the same to the callers.
std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::optional<std::filesystem::path> join_user_dir(std::string_view base, std::string_view name) {
    if (base.empty() || !platform::is_absolute(std::filesystem::path(base)) || !is_plain_name(name))
        return std::nullopt;
    return std::filesystem::path(base) / std::filesystem::path(name);
}

// Windows tries APPDATA, then HOME; here the XDG directory takes APPDATA's place and HOME's
// conventional ".config" the place of HOME.
std::optional<std::filesystem::path> user_config_dir(std::string_view name) {
    // An empty or relative value is refused by the join, which leads on to HOME.
    if (auto dir = join_user_dir(env_text("XDG_CONFIG_HOME"), name)) return dir;
    std::string home = env_text("HOME");
    if (home.empty()) return std::nullopt;
    return join_user_dir((std::filesystem::path(home) / ".config").string(), name);
}

bool ensure_directory(const std::filesystem::path& path, std::string& error) {
    if (!platform::is_absolute(path)) {
        error = "directory must be an absolute path";
        return false;
    }
    std::error_code status_error;
    // The overload with an error code reports failure without throwing.
    std::filesystem::file_status status = std::filesystem::status(path, status_error);
    if (std::filesystem::exists(status)) {
        if (std::filesystem::is_directory(status)) return true;
        error = "path exists but is not a directory";
        return false;
    }
    // A missing path can set the error code too, but its type is not_found and creation goes
    // ahead. Other failures end here.
    if (status_error && status.type() != std::filesystem::file_type::not_found) {
        error = status_error.message();
        return false;
    }
    std::error_code create_error;
    std::filesystem::create_directories(path, create_error);
    if (create_error) {
        // Another writer may have made it meanwhile.
        if (std::filesystem::is_directory(path)) return true;
        error = create_error.message();
        return false;
    }
    return true;
}

}  // namespace psx::host
