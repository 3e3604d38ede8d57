#include "debug/commands/scratch_path.hpp"

#include <format>
#include <iterator>
#include <system_error>

namespace psx::debug {
namespace {

std::string refusal(std::string_view given, std::string_view why) {
    return std::format("path \"{}\" refused: {}; give a path inside {}/", given, why, kScratchDirectory);
}

// Whether `inner`, both already resolved, is `outer` or lies below it.
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the trailing separator's empty element
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

}  // namespace

std::expected<std::filesystem::path, std::string> scratch_path(std::string_view given) {
    const std::filesystem::path path{std::string(given)};
    if (given.empty()) return std::unexpected(refusal(given, "it is empty"));
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory())
        return std::unexpected(refusal(given, "it is absolute"));
    for (const std::filesystem::path& part : path)
        if (part == "..") return std::unexpected(refusal(given, "it climbs with \"..\""));
    if (path.begin() == path.end() || *path.begin() != kScratchDirectory)
        return std::unexpected(refusal(given, "it is not under the scratch directory"));
    if (!path.has_filename() || path.filename() == "." || std::next(path.begin()) == path.end())
        return std::unexpected(refusal(given, "it names a directory"));

    // Links are resolved as far as the path exists, so one below the scratch directory that
    // points out of it shows in the resolved form. The scratch directory itself may be a link (to
    // another disk, say): it is resolved too, and what lies below it counts as inside.
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return std::unexpected(refusal(given, "the working directory cannot be read"));
    // Resolving stops at the first part that does not exist, and a link whose target does not exist
    // is such a part: it would be taken as written, while a write through it makes its target
    // wherever that lies.
    std::filesystem::path walked = cwd;
    for (const std::filesystem::path& part : path) {
        walked /= part;
        const std::filesystem::file_status own = std::filesystem::symlink_status(walked, error);
        if (!std::filesystem::exists(own)) break;
        if (std::filesystem::is_symlink(own) && !std::filesystem::exists(walked, error))
            return std::unexpected(refusal(given, "a link in it leads nowhere"));
    }
    const std::filesystem::path root = std::filesystem::weakly_canonical(cwd / kScratchDirectory, error);
    if (error) return std::unexpected(refusal(given, "the scratch directory cannot be resolved"));
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(cwd / path, error);
    if (error) return std::unexpected(refusal(given, "it cannot be resolved"));
    if (!lies_within(resolved, root) || resolved == root)
        return std::unexpected(refusal(given, "a link leads out of the scratch directory"));
    return path;
}

}  // namespace psx::debug
