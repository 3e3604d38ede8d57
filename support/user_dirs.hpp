#pragma once
// Per-user directories, the executable's path and replacing file writes for the shell.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace psx::host {

using platform::executable_path;
using platform::write_file_atomically;

// base / name, or nothing when base is not absolute or name is not a plain name
// (letters, digits, '-', '.', '_'; not empty, "." or "..").
std::optional<std::filesystem::path> join_user_dir(std::string_view base, std::string_view name);

// The directory `name` under the user's configuration base; nothing is created.
std::optional<std::filesystem::path> user_config_dir(std::string_view name);

// Creates the directory and its missing parents; true when a directory is there afterwards.
bool ensure_directory(const std::filesystem::path& path, std::string& error);

}  // namespace psx::host
