/*
 * Keeps a title's disc path in a user-data file whose location is worked out once, at
 * construction. save() writes the path as a line and applyTo() calls load() afresh for each disc,
 * so a disc set up after a save gets the new path. The title is held by pointer and must outlive
 * this object.
 */
#include "provision/saved_disc.hpp"

#include <fstream>
#include <string>

#include "support/cvar_text.hpp"
#include "support/file_helpers.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

}  // namespace

SavedDisc::SavedDisc(const TitleIdentity& title) : title_(&title), file_(user_data_file(title, "disc-path")) {}

std::optional<std::filesystem::path> SavedDisc::load() const {
    if (!file_) return std::nullopt;
    std::ifstream in(*file_);
    std::string line;
    // A file that could not be opened fails here too, so absence needs no test of its own.
    if (!std::getline(in, line)) return std::nullopt;
    const std::string_view path = vantor::cvar::trimSpace(line);
    if (path.empty()) return std::nullopt;
    return std::filesystem::path(std::string(path));
}

bool SavedDisc::save(const std::filesystem::path& discImage) const {
    const std::string text = discImage.string();
    const std::optional<std::string> error =
        write_user_data_file(file_, std::ios::out, [&](std::ostream& out) { out << text << '\n'; });
    if (error) {
        logf(kError, "disc", "{} cannot remember its disc: {}", title_->displayTitle, *error);
        return false;
    }
    logf(kInfo, "disc", "{} will read its disc from {}", title_->displayTitle, text);
    return true;
}

void SavedDisc::applyTo(cd::Disc& disc) const {
    disc.discEnvVar = title_->discEnvVar;
    // Reset before the load, because the early return below must not leave the disc with a path
    // from before.
    disc.setSavedPath({});
    const std::optional<std::filesystem::path> path = load();
    if (!path) return;
    if (!disc.setSavedPath(path->string()))
        logf(kWarn, "disc", "the saved disc path {} is too long to use", path->string());
}

}  // namespace psx::host
