#pragma once
// Copies a title's boot executable out of the player's disc image into the asset directory,
// where the selector and the boot find it. The copy is proven against the title's record before
// it is written, and a copy already there that is not the title's executable is extracted again.

#include <cstdint>
#include <filesystem>

#include "provision/title_identity.hpp"

namespace psx::host {

enum class ProvisionResult : std::uint8_t {
    AlreadyThere = 0,
    Extracted = 1,
    Missing = 2,  // missing (or refused) and the disc could not supply it
};

ProvisionResult provision_executable(const TitleIdentity& title, const std::filesystem::path& path);

}  // namespace psx::host
