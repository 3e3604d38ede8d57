#include "ui/asset_check.hpp"

#include <filesystem>
#include <system_error>

#include "config/knobs.hpp"
#include "support/file_helpers.hpp"
#include "support/log.hpp"

namespace psx::ui {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

constexpr const char* kChannel = "rmlui";

std::string root_text() {
    const std::string dir = config::asset_dir();
    return dir.empty() ? std::string("assets/rml") : dir + "/assets/rml";
}

// Absolute and lexically normal; the text as it is when it cannot be made absolute.
std::string normalised(const std::string& text) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(text, error);
    if (error) return text;
    return absolute.lexically_normal().string();
}

std::string working_directory() {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return "<cwd unavailable: " + error.message() + ">";
    return cwd.string();
}

}  // namespace

bool AssetCheck::resolveRoot() {
    root_ = normalised(root_text());
    resolved_ = true;
    rootExists_ = host::path_exists(root_);
    if (rootExists_) return true;
    const std::string dir = config::asset_dir();
    logf(kError, kChannel,
         "ASSET DIRECTORY NOT FOUND: {} — the overlay has NO fonts and NO menu. TANDREL_ASSET_DIR={} (cwd {}). Set "
         "TANDREL_ASSET_DIR to the directory CONTAINING assets/ (e.g. external/tandrel); run.sh exports it, so a "
         "binary launched directly needs it in the environment.",
         root_, dir.empty() ? std::string("<unset, so paths are cwd-relative>") : dir, working_directory());
    return false;
}

std::string AssetCheck::pathOf(const std::string& name) const {
    if (resolved_) return root_ + "/" + name;
    return normalised(root_text() + "/" + name);
}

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
