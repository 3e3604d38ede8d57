#pragma once
// File services the rest of the program needs from the platform.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Absolute in the platform's sense (POSIX: begins with "/"; Windows: drive with root, or a
// network name).
bool is_absolute(const std::filesystem::path& path);

// Moves `from` over `to`, replacing it, and returns once the move is on the disk; false, with
// errno saying why, when the move was refused.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes "<path>.tmp" and renames it over `path`: readers see the old contents or the new,
// never a half-written file. On failure `error` holds the reason and `path` is unchanged.
bool write_file_atomically(const std::filesystem::path& path, std::string_view contents, std::string& error);

// The running executable's full path, or nothing.
std::optional<std::filesystem::path> executable_path();

}  // namespace platform
