#pragma once
// File services the rest of the program needs from the platform.

#include <cstdint>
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

enum class ReplaceFailure : std::uint8_t { None, Open, Write, Replace };

// Who may read the written file: everyone, or only the user (a secret such as a token).
enum class FileAccess : std::uint8_t { Shared, OwnerOnly };

// Writes "<path>.tmp", puts it on the disk and renames it over `path`: readers see the old
// contents or the new, never a half-written file. On failure `path` is unchanged and a temporary
// this call wrote is gone.
ReplaceFailure write_replacing(const std::filesystem::path& path, std::string_view contents,
                               FileAccess access = FileAccess::Shared);

// write_replacing, with the reason of a failure in `error`.
bool write_file_atomically(const std::filesystem::path& path, std::string_view contents, std::string& error,
                           FileAccess access = FileAccess::Shared);

// The running executable's full path, or nothing.
std::optional<std::filesystem::path> executable_path();

}  // namespace platform
