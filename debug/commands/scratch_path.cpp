/*
 * Decides where a file-writing command may write. A path is first judged by its text alone in
 * below_scratch, then its directory is opened and held, and only then is the file name checked
 * inside that directory for a link or a kept file. Failures come back as refusal text that quotes
 * the given path. The list of kept files is shared by the whole process under a mutex.
 */
#include "debug/commands/scratch_path.hpp"

#include <format>
#include <iterator>
#include <mutex>
#include <vector>

namespace psx::debug {
namespace {

namespace fs = std::filesystem;

struct KeptFiles {
    std::mutex mutex;
    std::vector<fs::path> files;
};

// A function-local static is built on first use, so a file can be registered even during static
// initialization.
KeptFiles& keptFiles() {
    static KeptFiles kept;
    return kept;
}

// Asks about the same file, not the same spelling, so another name for a kept file is caught too.
bool isKept(const platform::HeldDirectory& directory, std::string_view name) {
    KeptFiles& kept = keptFiles();
    std::lock_guard lock(kept.mutex);
    for (const fs::path& file : kept.files)
        if (directory.same_file(name, file)) return true;
    return false;
}

std::string refusal(std::string_view given, std::string_view why) {
    return std::format("path \"{}\" refused: {}; give a path inside {}/", given, why, kScratchDirectory);
}

// The path below the scratch directory, when the given one names a place there as written.
std::expected<fs::path, std::string> below_scratch(std::string_view given) {
    const fs::path path{std::string(given)};
    if (given.empty()) return std::unexpected(refusal(given, "it is empty"));
    // On Windows "C:x" has a root name and "\x" a root directory, yet neither counts as absolute,
    // hence the three tests.
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory())
        return std::unexpected(refusal(given, "it is absolute"));
    // Any ".." is refused, even in "scratch/a/../b", which would stay inside.
    for (const fs::path& part : path)
        if (part == "..") return std::unexpected(refusal(given, "it climbs with \"..\""));
    // The first part must match exactly, so "./scratch/a" is refused.
    if (path.begin() == path.end() || *path.begin() != kScratchDirectory)
        return std::unexpected(refusal(given, "it is not under the scratch directory"));
    fs::path below;
    for (auto part = std::next(path.begin()); part != path.end(); ++part) below /= *part;
    return below;
}

std::expected<ScratchPlace, std::string> held(std::string_view given, const fs::path& directory, std::string name) {
    auto opened = platform::HeldDirectory::open_below(kScratchDirectory, directory);
    if (!opened) return std::unexpected(refusal(given, opened.error()));
    return ScratchPlace{std::move(*opened), std::move(name)};
}

}  // namespace

std::expected<ScratchPlace, std::string> scratch_file(std::string_view given) {
    const auto below = below_scratch(given);
    if (!below) return std::unexpected(below.error());
    const fs::path path{std::string(given)};
    // Catches "scratch/out/", "scratch/out/." and plain "scratch", in that order.
    if (!path.has_filename() || path.filename() == "." || below->empty())
        return std::unexpected(refusal(given, "it names a directory"));
    // "scratch/a/b.txt" opens directory "a" and keeps "b.txt" as the name.
    auto place = held(given, below->parent_path(), below->filename().string());
    if (!place) return place;
    if (std::string why = sibling_refusal(*place, given, place->name); !why.empty()) return std::unexpected(why);
    return place;
}

std::string sibling_refusal(const ScratchPlace& place, std::string_view given, std::string_view name) {
    // A write replaces the file in its own directory; through a link it would land elsewhere.
    if (place.directory.entry(name) == platform::HeldDirectory::Entry::Link)
        return refusal(given, std::format("{} is a link, and links are not followed", name));
    if (isKept(place.directory, name)) return refusal(given, std::format("{} is a file the program keeps for itself", name));
    return {};
}

std::expected<ScratchPlace, std::string> scratch_directory(std::string_view given) {
    const auto below = below_scratch(given);
    if (!below) return std::unexpected(below.error());
    // The whole path is the directory here, so plain "scratch" is accepted.
    return held(given, *below, "");
}

void keep_from_commands(const std::filesystem::path& file) {
    KeptFiles& kept = keptFiles();
    std::lock_guard lock(kept.mutex);
    // Protects from this call on; entries are not removed.
    kept.files.push_back(file);
}

}  // namespace psx::debug
