#pragma once
// What tells one state of a file from another without reading it: which file is at the path, its
// size and its times. A file replaced at the path, or written in place, gets another stamp (in
// place only once the file system's clock has moved on).

#include <cstdint>
#include <filesystem>

namespace platform {

struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;   // nanoseconds; also moves when the file's metadata changes
    bool operator==(const FileStamp&) const = default;
};

// The stamp of what the path names (through links); one that does not exist when nothing is there.
FileStamp file_stamp(const std::filesystem::path& path);

}  // namespace platform
