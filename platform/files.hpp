#pragma once
// File services the rest of the program needs from the platform.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Absolute in the platform's sense (POSIX: begins with "/"; Windows: drive with root, or a
// network name).
bool is_absolute(const std::filesystem::path& path);

enum class ReplaceFailure : std::uint8_t { None, Open, Write, Replace };

// Who may read the written file: everyone, or only the user (a secret such as a token).
enum class FileAccess : std::uint8_t { Shared, OwnerOnly };

// Writes the contents to a temporary of this call's own beside the file, puts it on the disk and
// renames it over the file: readers see the old contents or the new, never a half-written file.
// A symbolic link at the path is followed, and the file it ends at is replaced in its own
// directory, so the link stays a link. The new file keeps the old one's mode; a file that did not
// exist yet is 0644, and an owner-only file is 0600 whatever it was. On failure the file is
// unchanged, the temporary is gone, and errno tells why.
ReplaceFailure write_replacing(const std::filesystem::path& path, std::string_view contents,
                               FileAccess access = FileAccess::Shared);

// write_replacing, with the reason of a failure in `error`.
bool write_file_atomically(const std::filesystem::path& path, std::string_view contents, std::string& error,
                           FileAccess access = FileAccess::Shared);

enum class ReadFailure : std::uint8_t { None, Open, NotRegular, TooLarge, Read };

struct FileRead {
    ReadFailure failure = ReadFailure::None;
    std::uint64_t size = 0;  // what the file reported, when it got that far
};

// The whole file into `bytes`, when it is a regular file of at most `maxBytes`. Anything else (a
// FIFO, a device, a directory) is refused before it is opened, so that nothing waits on a writer
// or wakes a device; a file larger than the bound is refused before anything is allocated.
// `bytes` changes only on success.
FileRead read_regular_file(const std::filesystem::path& path, std::uint64_t maxBytes,
                           std::vector<std::uint8_t>& bytes);

// The running executable's full path, or nothing.
std::optional<std::filesystem::path> executable_path();

}  // namespace platform
