/*
 * Describes a file by one stat call, which follows links; when that call fails the result is a
 * value-initialised stamp.
 */
#include "platform/file_stamp.hpp"

#include <sys/stat.h>

namespace platform {

namespace {

// Seconds are widened before the multiplication: 2 s and 5 ns give 2'000'000'005.
std::int64_t nanoseconds(const timespec& time) { return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

}  // namespace

FileStamp file_stamp(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    return {.exists = true,
            .device = static_cast<std::uint64_t>(status.st_dev),
            .inode = static_cast<std::uint64_t>(status.st_ino),
            .size = static_cast<std::uint64_t>(status.st_size),
            .modified = nanoseconds(status.st_mtim),
            .changed = nanoseconds(status.st_ctim)};
}

}  // namespace platform
