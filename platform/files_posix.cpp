#include "platform/files.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// fsync of a path's directory, so that a rename in it reaches the disk.
void sync_parent_directory(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        contents.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool is_absolute(const std::filesystem::path& path) {
    return !path.empty() && path.native().front() == '/';
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    sync_parent_directory(to);
    return true;
}

ReplaceFailure write_replacing(const std::filesystem::path& path, std::string_view contents, FileAccess access) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    // The temporary is this writer's own name; a link standing there would carry the bytes to
    // wherever it points, past every check the caller made of the path itself.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return ReplaceFailure::Open;
    // A temporary left by an earlier run keeps its own mode through the open: set it before any
    // byte is in the file.
    bool written = ::fchmod(fd, mode) == 0 && write_all(fd, contents) && ::fsync(fd) == 0;
    if (::close(fd) != 0) written = false;
    const ReplaceFailure failure =
        !written ? ReplaceFailure::Write : replace_file(temporary, path) ? ReplaceFailure::None : ReplaceFailure::Replace;
    if (failure != ReplaceFailure::None) ::unlink(temporary.c_str());
    return failure;
}

bool write_file_atomically(const std::filesystem::path& path, std::string_view contents, std::string& error,
                           FileAccess access) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    switch (write_replacing(path, contents, access)) {
        case ReplaceFailure::None:
            return true;
        case ReplaceFailure::Open:
        case ReplaceFailure::Write:
            error = "could not write " + temporary.string();
            return false;
        case ReplaceFailure::Replace:
            error = "could not replace " + path.string();
            return false;
    }
    return false;
}

std::optional<std::filesystem::path> executable_path() {
    std::vector<char> buffer(260);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buffer.size()) return std::filesystem::path(std::string(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
