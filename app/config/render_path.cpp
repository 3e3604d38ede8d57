/*
 * Converts between the render path knob's text and the enum. An unmatched text, the empty one
 * included, is logged and replaced by the caller's fallback.
 */
#include "app/config/render_path.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "app/config/knob_table.hpp"
#include "support/log.hpp"

namespace psx::config {

namespace {

// Only the first argument is lowered, so the second must already be lower case. The cast matters
// because std::tolower is undefined for negative char values.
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
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "?";
}

RenderPath render_path(RenderPath fallback) {
    const std::string text = shell_knobs().renderPath.get();
    if (equals_ignoring_case(text, "record")) return RenderPath::Record;
    if (equals_ignoring_case(text, "device")) return RenderPath::Device;
    vantor::log::logf(vantor::log::kWarn, "cfg",
                      "TANDREL_RENDER_PATH='{}' matched no render path, using '{}'. Valid: record | device.", text,
                      render_path_name(fallback));
    return fallback;
}

}  // namespace psx::config
