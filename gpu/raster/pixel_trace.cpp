/*
 * Picks the one pixel to trace from a configured text and prints lines about a pixel to stderr.
 * The text is parsed strictly as x or x,y; a malformed one is logged and traces nothing. The
 * choice is made on the first request and kept for the run.
 */
#include "gpu/raster/pixel_trace.hpp"

#include <charconv>
#include <cstdio>
#include <print>
#include <string>

#include "config/debug_knobs.hpp"
#include "support/log.hpp"

namespace psx::gpu {

namespace {

constexpr PixelTraceTarget kOff{};

// A whole decimal number at the front of text, which it leaves after the number.
std::optional<std::int32_t> takeNumber(std::string_view& text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Fails alike on missing digits and on a value beyond 32 bits, with text left as it was.
    if (error != std::errc{}) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

PixelTraceTarget readConfiguredTarget() {
    const std::string text = psx::config::pixel_trace_text();
    if (text.empty()) return kOff;
    if (const std::optional<PixelTraceTarget> target = parsePixelTrace(text)) return *target;
    vantor::log::logf(vantor::log::kError, "gpu",
                      "TANDREL_PIXTRACE='{}' is not a pixel position x,y; no pixel is traced", text);
    return kOff;
}

}  // namespace

// "12" gives (12,0) and "12,34" gives (12,34); "12," and "12x" are refused.
std::optional<PixelTraceTarget> parsePixelTrace(std::string_view text) {
    const std::optional<std::int32_t> x = takeNumber(text);
    if (!x) return std::nullopt;
    std::int32_t y = 0;
    if (!text.empty()) {
        if (text.front() != ',') return std::nullopt;
        text.remove_prefix(1);
        const std::optional<std::int32_t> row = takeNumber(text);
        if (!row || !text.empty()) return std::nullopt;
        y = *row;
    }
    // Tested after y is parsed, so "-1" means off but "-1,x" is still malformed.
    if (*x < 0) return kOff;
    return PixelTraceTarget{*x, y};
}

PixelTraceTarget configuredPixelTrace() {
    // Initialised once, even with several threads calling; later configuration changes have no
    // effect.
    static const PixelTraceTarget target = readConfiguredTarget();
    return target;
}

void printPixelTrace(std::int32_t x, std::int32_t y, std::uint32_t texel, std::uint32_t r, std::uint32_t g,
                     std::uint32_t b, std::uint32_t colour) {
    // The last three numbers are the 5-bit channels of colour: 0x7FFF prints as (31,31,31).
    std::print(stderr, "[pixtrace vuvoru] ({},{}) texel={:04X} vcol=({},{},{}) mod={:04X} out5=({},{},{})\n", x, y,
               texel, r, g, b, colour, colour & 0x1F, (colour >> 5) & 0x1F, (colour >> 10) & 0x1F);
}

}  // namespace psx::gpu
