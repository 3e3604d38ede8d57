#include "platform/files.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

// The kernel gives up on a path after as many links (Linux's own limit).
constexpr int kMaxLinks = 40;
constexpr std::string_view kTemporarySuffix = ".tmp";

// fsync of a path's directory, so that a rename in it reaches the disk.
void sync_parent_directory(const fs::path& path) {
    fs::path parent = path.parent_path();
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

// Where a chain of symbolic links at the path ends (the path itself when it is no link, or names
// nothing yet); nothing, with errno ELOOP, when the chain is longer than the kernel would follow.
std::optional<fs::path> final_target(fs::path path) {
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return path;
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? fs::path(target) : path.parent_path() / target;
    }
    errno = ELOOP;
    return std::nullopt;
}

mode_t mode_for(const fs::path& file, FileAccess access) {
    if (access == FileAccess::OwnerOnly) return 0600;
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return status.st_mode & 07777;
    return 0644;
}

// Moves `from` over `to` and returns once the move is on the disk.
bool replace_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    sync_parent_directory(to);
    return true;
}

ReplaceFailure write_temporary_and_replace(const fs::path& file, std::string_view contents, FileAccess access) {
    // A name of this call's own, made with O_EXCL: a second writer of the file, or a temporary
    // a crash left behind, has another, and a link standing at some name is never written through.
    std::string temporary = file.native();
    temporary += ".XXXXXX";
    temporary += kTemporarySuffix;
    const int fd = ::mkostemps(temporary.data(), static_cast<int>(kTemporarySuffix.size()), O_CLOEXEC);
    if (fd < 0) return ReplaceFailure::Open;
    // Made 0600; the final mode is set before any byte is in the file.
    const bool written = ::fchmod(fd, mode_for(file, access)) == 0 && write_all(fd, contents) && ::fsync(fd) == 0;
    int reason = errno;
    const bool closed = ::close(fd) == 0;
    if (written && !closed) reason = errno;
    ReplaceFailure failure = ReplaceFailure::None;
    if (!written || !closed) failure = ReplaceFailure::Write;
    else if (!replace_file(temporary, file)) {
        failure = ReplaceFailure::Replace;
        reason = errno;
    }
    if (failure != ReplaceFailure::None) {
        ::unlink(temporary.c_str());
        errno = reason;
    }
    return failure;
}

}  // namespace

bool is_absolute(const fs::path& path) { return !path.empty() && path.native().front() == '/'; }

ReplaceFailure write_replacing(const fs::path& path, std::string_view contents, FileAccess access) {
    const std::optional<fs::path> file = final_target(path);
    if (!file) return ReplaceFailure::Open;
    return write_temporary_and_replace(*file, contents, access);
}

bool write_file_atomically(const fs::path& path, std::string_view contents, std::string& error, FileAccess access) {
    switch (write_replacing(path, contents, access)) {
        case ReplaceFailure::None:
            return true;
        case ReplaceFailure::Open:
        case ReplaceFailure::Write:
            error = "could not write " + path.string();
            return false;
        case ReplaceFailure::Replace:
            error = "could not replace " + path.string();
            return false;
    }
    return false;
}

FileRead read_regular_file(const fs::path& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& bytes) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {ReadFailure::Open, 0};
    if (!S_ISREG(status.st_mode)) return {ReadFailure::NotRegular, 0};
    // Non-blocking, in case the path became a FIFO since it was looked at.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {ReadFailure::Open, 0};
    const auto refuse = [fd](ReadFailure failure, std::uint64_t size) {
        ::close(fd);
        return FileRead{failure, size};
    };
    if (::fstat(fd, &status) != 0) return refuse(ReadFailure::Open, 0);
    if (!S_ISREG(status.st_mode)) return refuse(ReadFailure::NotRegular, 0);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > maxBytes) return refuse(ReadFailure::TooLarge, size);
    std::vector<std::uint8_t> read(static_cast<std::size_t>(size));
    std::size_t at = 0;
    while (at < read.size()) {
        const ssize_t n = ::read(fd, read.data() + at, read.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return refuse(ReadFailure::Read, size);  // an error, or the file shrank
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes = std::move(read);
    return {ReadFailure::None, size};
}

std::optional<fs::path> executable_path() {
    std::vector<char> buffer(260);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buffer.size()) return fs::path(std::string(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
