/*
 * Keeps a record of a GPU fault across runs: one run writes the marker, a later one reads it back
 * into its log. Both sides take the path from faultMarkerPath; when that is empty the writer logs
 * a warning and the reader returns silently. Nothing here deletes the marker, so the warning
 * repeats on later runs while the file stays.
 */
#include "host/window/fault_marker.hpp"

#include <algorithm>
#include <cstdio>
#include <format>

#include "support/log.hpp"
#include "support/user_dirs.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::kWarn;
using vantor::log::logf;

constexpr std::size_t kReportedBytes = 511;

}  // namespace

std::string faultMarkerPath() {
    const auto dir = user_config_dir("tandrel");
    if (!dir) return {};
    std::string error;
    if (!ensure_directory(*dir, error)) {
        logf(kWarn, "render", "cannot create {}: {}", dir->string(), error);
        return {};
    }
    return (*dir / "gpu_fault").string();
}

void writeFaultMarker(std::string_view where, std::string_view detail) {
    const std::string path = faultMarkerPath();
    if (path.empty()) {
        logf(kWarn, "render", "cannot record the GPU fault: no user data directory");
        return;
    }
    // The marker replaces an earlier one: a write that fails halfway leaves that one whole.
    const std::string text = std::format("tandrel GPU fault\nwhere: {}\ndetail: {}\n", where, detail);
    std::string error;
    if (!write_file_atomically(path, text, error)) {
        logf(kWarn, "render", "could not write the GPU-fault marker {}", path);
        return;
    }
    logf(kError, "render", "GPU fault recorded in {}", path);
}

void reportEarlierFault() {
    const std::string path = faultMarkerPath();
    if (path.empty()) return;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    std::string text(kReportedBytes, '\0');
    // The text shrinks to the bytes read, so a short marker carries no trailing zeros into the
    // log.
    text.resize(std::fread(text.data(), 1, text.size(), file));
    // The error state has to be taken before fclose ends the stream.
    const bool unreadable = std::ferror(file) != 0;
    std::fclose(file);
    if (unreadable) return;
    // The marker's lines are joined so that the warning stays one log line.
    std::ranges::replace(text, '\n', ' ');
    logf(kWarn, "render", "an earlier run recorded a GPU fault in {}: {}; the kernel log names the process it hit", path,
         text);
}

}  // namespace psx::host
