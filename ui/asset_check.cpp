/*
 * Locates the asset root, checks files beneath it and keeps the tallies for a closing log summary.
 * resolveRoot stores the outcome of one search; pathOf and find then build paths on that root, and
 * report judges both the root and the files. Before resolveRoot the root counts as missing, so
 * report fails and find does not log the files it misses.
 */
#include "ui/asset_check.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "config/knobs.hpp"
#include "support/file_helpers.hpp"
#include "support/log.hpp"
#include "support/user_dirs.hpp"

namespace psx::ui {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

constexpr const char* kChannel = "rmlui";

// Absolute and lexically normal; the text as it is when it cannot be made absolute.
std::string normalised(const std::string& text) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(text, error);
    if (error) return text;
    return absolute.lexically_normal().string();
}

constexpr const char* kRootBelow = "assets/rml";

struct Location {
    std::string root;                   // the first place that exists, else the first place looked
    std::vector<std::string> searched;  // in order, up to the one that exists
    bool exists = false;
};

// The named asset directory alone; unset, the working directory and then the program's
// directory and each one above it.
Location locate(const std::optional<std::filesystem::path>& program) {
    // When every place fails, the root remains the first one looked in, so messages and paths
    // still have a definite directory to name.
    Location location;
    const auto tried = [&](const std::string& candidate) {
        // A place already listed did not exist, or the search would have ended there. This happens
        // when the program's directory, or one above it, is the working directory.
        if (std::ranges::find(location.searched, candidate) != location.searched.end()) return false;
        location.searched.push_back(candidate);
        return host::path_exists(candidate);
    };
    const std::string dir = config::asset_dir();
    const std::string first = normalised(dir.empty() ? std::string(kRootBelow) : dir + "/" + kRootBelow);
    location.root = first;
    location.exists = tried(first);
    // A named directory that lacks the assets ends the search, with no fallback to the program's
    // tree.
    if (location.exists || !dir.empty() || !program) return location;
    // A program at /a/b/prog leads to /a/b/assets/rml, /a/assets/rml and /assets/rml. The start is
    // made absolute because a relative path would run out of parents too early.
    for (std::filesystem::path above = normalised(program->parent_path().string());;) {
        const std::string candidate = normalised((above / kRootBelow).string());
        if (tried(candidate)) {
            location.root = candidate;
            location.exists = true;
            return location;
        }
        const std::filesystem::path next = above.parent_path();
        // The file system's root is its own parent, which is what ends the climb.
        if (next == above) return location;
        above = next;
    }
}

std::string joined(const std::vector<std::string>& places) {
    std::string text;
    for (const std::string& place : places) text += (text.empty() ? "" : ", ") + place;
    return text;
}

std::string working_directory() {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return "<cwd unavailable: " + error.message() + ">";
    return cwd.string();
}

}  // namespace

AssetCheck::AssetCheck() : AssetCheck(host::executable_path()) {}

AssetCheck::AssetCheck(std::optional<std::filesystem::path> program) : program_(std::move(program)) {}

// Each call searches and, on failure, logs again; the file counts are left as they are.
bool AssetCheck::resolveRoot() {
    Location location = locate(program_);
    root_ = std::move(location.root);
    searched_ = std::move(location.searched);
    resolved_ = true;
    rootExists_ = location.exists;
    if (rootExists_) return true;
    const std::string dir = config::asset_dir();
    logf(kError, kChannel,
         "ASSET DIRECTORY NOT FOUND: {} — the overlay has NO fonts and NO menu. TANDREL_ASSET_DIR={} (cwd {}); "
         "looked in {}. Set TANDREL_ASSET_DIR to the directory CONTAINING assets/ (e.g. external/tandrel); run.sh "
         "exports it, so a binary launched directly needs it in the environment.",
         root_, dir.empty() ? std::string("<unset>") : dir, working_directory(), joined(searched_));
    return false;
}

std::string AssetCheck::pathOf(const std::string& name) const {
    // Before the root is resolved, every call repeats the whole search and stores nothing.
    if (resolved_) return root_ + "/" + name;
    return normalised(locate(program_).root + "/" + name);
}

// The path is filled even when the file is absent. Looking the same name up twice counts twice
// and, if it is missing, lists it twice.
bool AssetCheck::find(const std::string& name, std::string& path) {
    path = pathOf(name);
    ++requested_;
    if (host::path_exists(path)) {
        ++found_;
        return true;
    }
    missing_.push_back(path);
    // A missing root has been reported already; its files need no line each.
    if (rootExists_) logf(kError, kChannel, "asset MISSING: {}", path);
    return false;
}

bool AssetCheck::report() const {
    // A missing root fails the report even when no file was asked for.
    if (missing_.empty() && rootExists_) {
        logf(kInfo, kChannel, "assets: {} of {} found in {}", found_, requested_, root_);
        return true;
    }
    const std::size_t missingCount = rootExists_ ? missing_.size() : requested_;
    logf(kError, kChannel, "assets: {} of {} found in {} — {} MISSING", found_, requested_, root_, missingCount);
    for (const std::string& path : missing_) logf(kError, kChannel, "  missing: {}", path);
    return false;
}

}  // namespace psx::ui
