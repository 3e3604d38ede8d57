/*
 * Translates between render paths and their names, and reads the knob that chooses one. The
 * lookups share one comparison that ignores case, and render_path falls back to the caller's
 * choice when the text names no path.
 */
#include "config/render_path.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "config/knob_table.hpp"
#include "support/log.hpp"

namespace psx::config {

namespace {

// Only `text` is folded, so `lower` must already be lower case. The cast matters because
// std::tolower is undefined for negative char values.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    return std::ranges::equal(text, lower, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    });
}

}  // namespace

const char* render_path_name(RenderPath path) {
    switch (path) {
        case RenderPath::Record: return "record";
        case RenderPath::Device: return "device";
    }
    return "?";
}

std::optional<RenderPath> render_path_named(std::string_view word) {
    if (equals_ignoring_case(word, "record")) return RenderPath::Record;
    if (equals_ignoring_case(word, "device")) return RenderPath::Device;
    return std::nullopt;
}

bool names_render_path_knob(std::string_view name) {
    return equals_ignoring_case(name, "tandrel_render_path");
}

RenderPath render_path(RenderPath fallback) {
    // An unset knob reads "record", so the fallback is used only when some layer holds an unknown
    // word.
    const std::string text = shell_knobs().renderPath.get();
    if (const std::optional<RenderPath> path = render_path_named(text)) return *path;
    vantor::log::logf(vantor::log::kWarn, "cfg",
                      "TANDREL_RENDER_PATH='{}' matched no render path, using '{}'. Valid: record | device.", text,
                      render_path_name(fallback));
    return fallback;
}

}  // namespace psx::config
