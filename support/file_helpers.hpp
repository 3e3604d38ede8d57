#pragma once
// Whole-file operations the program shares, reporting failure through an error text instead of
// an exception, and the replacing write of a user-data file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ios>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace psx::host {

// Something of any type exists at the path.
bool path_exists(const std::string& path);

// The path's parent directories exist now (a bare file name has none to make).
bool ensure_parent_directory(const std::string& path);

// Replaces the file at the path with the bytes (platform::write_replacing), making the parent
// directories first: a failed write leaves the old file as it was. A path that names no file
// ("", "dir/", "..") is refused before anything is made. `error` changes only on failure.
bool write_file(const std::string& path, const void* data, std::size_t count, std::string& error);

// The whole file; an empty file is an empty vector. Only a regular file of at most `maxBytes` is
// read: anything else is refused without waiting on it or allocating for it. `error` changes
// only on failure.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, std::uint64_t maxBytes,
                                                   std::string& error);

// The first regular file in the directory whose extension (with its dot) matches in any letter
// case; empty when none. A second match is warned about and ends the search.
std::string find_single_file(const std::string& directory, std::string_view extension);

// Collects the writer's output and replaces the target with it as write_file does; the error
// text when something failed (the old target then stays as it was).
std::optional<std::string> write_user_data_file(const std::optional<std::filesystem::path>& target,
                                                std::ios_base::openmode mode,
                                                const std::function<void(std::ostream&)>& writer);

}  // namespace psx::host
