/*
 * Builds a title's executable path as asset directory, short id, then serial, without checking
 * that it exists.
 */
#include "app/title_identity.hpp"

namespace psx::host {

std::filesystem::path title_executable_path(const TitleIdentity& title, const std::filesystem::path& assetDirectory) {
    return assetDirectory / std::filesystem::path(title.shortId) / std::filesystem::path(title.serial);
}

}  // namespace psx::host
