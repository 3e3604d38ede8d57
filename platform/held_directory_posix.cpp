/*
 * Walks from a root to a directory below it by descriptors: each component is opened relative to
 * the one before, so renaming a parent midway cannot redirect the walk. The object owns the last
 * descriptor, and its lookups start from that one. A descriptor of -1 marks an object that holds
 * nothing.
 */
#include "platform/held_directory.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <format>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A link at the component gives ELOOP; some systems say ENOTDIR for O_DIRECTORY first.
int open_component(int from, const char* name) {
    const int fd = ::openat(from, name, kDirectoryFlags | O_NOFOLLOW);
    if (fd >= 0 || errno != ENOENT) return fd;
    // EEXIST means someone else made the name since the first open. The second open decides then,
    // again without following a link.
    if (::mkdirat(from, name, 0755) != 0 && errno != EEXIST) return -1;
    return ::openat(from, name, kDirectoryFlags | O_NOFOLLOW);
}

// The caller's errno comes in by value, since the lookup here may overwrite it. The lookup tells a
// link from a plain file, which the errno alone may not.
std::string refusal(const fs::path& walked, int reason, int from, const char* name) {
    struct stat status {};
    if (::fstatat(from, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode)) return std::format("{} is a link, and links are not followed", walked.string());
        if (!S_ISDIR(status.st_mode)) return std::format("{} is no directory", walked.string());
    }
    return std::format("{} cannot be opened: {}", walked.string(), std::strerror(reason));
}

}  // namespace

HeldDirectory::~HeldDirectory() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left at -1, so its destructor closes nothing.
HeldDirectory::HeldDirectory(HeldDirectory&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HeldDirectory& HeldDirectory::operator=(HeldDirectory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

std::expected<HeldDirectory, std::string> HeldDirectory::open_below(const fs::path& root, const fs::path& below) {
    // Makes only the last component of the root; its parents must exist. EEXIST also covers a
    // plain file, which O_DIRECTORY refuses below.
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST)
        return std::unexpected(std::format("{} cannot be made: {}", root.string(), std::strerror(errno)));
    HeldDirectory held(::open(root.c_str(), kDirectoryFlags));
    if (held.fd_ < 0) return std::unexpected(std::format("{} cannot be opened: {}", root.string(), std::strerror(errno)));
    fs::path walked = root;
    for (const fs::path& part : below) {
        if (part.empty() || part == ".") continue;
        walked /= part;
        // Without this check a walk free of links could still leave the root.
        if (part == "..") return std::unexpected(std::format("{} climbs out", walked.string()));
        const int next = open_component(held.fd_, part.c_str());
        if (next < 0) return std::unexpected(refusal(walked, errno, held.fd_, part.c_str()));
        // The assignment closes the parent, which had to stay open until its child was.
        held = HeldDirectory(next);
    }
    return held;
}

// Linux resolves /proc/self/fd/N to the open directory itself, not to the name it was opened by.
std::string HeldDirectory::path_of(std::string_view name) const {
    std::string path = std::format("/proc/self/fd/{}", fd_);
    if (!name.empty()) path += std::format("/{}", name);
    return path;
}

HeldDirectory::Entry HeldDirectory::entry(std::string_view name) const {
    struct stat status {};
    // The copy supplies the terminating null that a string_view need not have.
    if (::fstatat(fd_, std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return Entry::Missing;
    return S_ISLNK(status.st_mode) ? Entry::Link : Entry::Other;
}

// A link at `name` is compared as itself while `other` is followed, so such a link never matches.
// Two hard links to one file do.
bool HeldDirectory::same_file(std::string_view name, const fs::path& other) const {
    struct stat here {};
    struct stat there {};
    return ::fstatat(fd_, std::string(name).c_str(), &here, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::stat(other.c_str(), &there) == 0 && here.st_dev == there.st_dev && here.st_ino == there.st_ino;
}

}  // namespace platform
