#pragma once
// Which disc image the player chose for a title in the first-run setup: one line in the title's
// "disc-path" user-data file, handed to every disc made for the title.

#include <filesystem>
#include <optional>

#include "devices/cd/disc.hpp"
#include "provision/title_identity.hpp"

namespace psx::host {

class SavedDisc final : public cd::DiscOrigin {
public:
    explicit SavedDisc(const TitleIdentity& title);

    // The first line of the file without white space at its ends; none when absent or empty.
    std::optional<std::filesystem::path> load() const;
    // Replaces the file in one step; false (after an error line) when it could not.
    bool save(const std::filesystem::path& discImage) const;
    // The title's disc variable and the saved path, when it fits the disc's field.
    void applyTo(cd::Disc& disc) const override;

private:
    const TitleIdentity* title_;
    std::optional<std::filesystem::path> file_;  // none when the title has no user-data directory
};

}  // namespace psx::host
