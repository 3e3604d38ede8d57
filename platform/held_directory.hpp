#pragma once
// A directory held open, so that the files in it are reached from it and never again by a name
// that something could point elsewhere between a check and a write.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class HeldDirectory {
public:
    HeldDirectory() = default;
    ~HeldDirectory();
    HeldDirectory(HeldDirectory&& other) noexcept;
    HeldDirectory& operator=(HeldDirectory&& other) noexcept;
    HeldDirectory(const HeldDirectory&) = delete;
    HeldDirectory& operator=(const HeldDirectory&) = delete;

    // `root` as it is named (it may be a link), then each component of `below` from the one
    // before it, no link followed: a component that is a link or no directory is refused, a
    // missing one is made (0755). The error text names the component that stopped the walk.
    static std::expected<HeldDirectory, std::string> open_below(const std::filesystem::path& root,
                                                                const std::filesystem::path& below);

    // A path that names `name` in this directory, whatever becomes of the names that led to it,
    // for the writers that take a path; the directory itself for an empty name. It stays good
    // while this object holds the directory.
    std::string path_of(std::string_view name) const;

    // What stands at `name` in the directory, the link itself when it is one.
    enum class Entry { Missing, Link, Other };
    Entry entry(std::string_view name) const;
    // Whether `name` here and `other` (a path as the program names it) are one file.
    bool same_file(std::string_view name, const std::filesystem::path& other) const;

private:
    explicit HeldDirectory(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform
