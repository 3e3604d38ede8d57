#pragma once
// Whether the disc image a player chose in the first-run setup is the title's disc: it must open
// as an image and hold the title's proven boot executable.

#include <filesystem>
#include <string>

#include "provision/title_identity.hpp"

namespace psx::host {

// Empty when it is the title's disc; else the reason, starting with the file's own name.
std::string check_chosen_disc(const TitleIdentity& record, const std::filesystem::path& path);

}  // namespace psx::host
