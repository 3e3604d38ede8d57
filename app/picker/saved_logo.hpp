#pragma once
// A title's logo kept in its user data, "picker-logo.rgba": the magic "PSXLOGO1", width and
// height as little-endian u32 (1 to 1024 each), then the RGBA pixels row by row.

#include <filesystem>
#include <optional>

#include "app/picker/title_logo.hpp"

namespace psx::host {

struct TitleIdentity;

class SavedLogo {
public:
    explicit SavedLogo(const TitleIdentity& title);

    // None for a missing, short or foreign file; a bad size or cut pixels are warned about.
    std::optional<LogoImage> load() const;
    // False, with a warning, when the file could not be written; an earlier file then stays.
    bool save(const LogoImage& image) const;

    const std::optional<std::filesystem::path>& path() const { return path_; }

private:
    std::optional<std::filesystem::path> path_;
};

}  // namespace psx::host
