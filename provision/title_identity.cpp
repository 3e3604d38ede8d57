/*
 * Builds a title's file locations from its catalog strings without checking that the files exist.
 * A missing user directory gives none, so callers never get a bare relative name.
 */
#include "provision/title_identity.hpp"

#include "support/user_dirs.hpp"

namespace psx::host {

std::filesystem::path title_executable_path(const TitleIdentity& title, const std::filesystem::path& assetDirectory) {
    return assetDirectory / std::filesystem::path(title.shortId) / std::filesystem::path(title.serial);
}

std::optional<std::filesystem::path> user_data_file(const TitleIdentity& title, std::string_view name) {
    std::optional<std::filesystem::path> directory = user_config_dir(title.shortId);
    if (!directory) return std::nullopt;
    return *directory / name;
}

}  // namespace psx::host
