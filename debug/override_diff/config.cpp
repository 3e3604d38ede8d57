// The tester's configuration: its selectors and sampling counts, checked once at arming.

#include <charconv>
#include <format>

#include "debug/override_diff/override_differential.hpp"

namespace psx::debug {

namespace {

constexpr std::int64_t kLargestCount = 0xFFFFFFFF;

bool isSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

bool hasHexPrefix(std::string_view token) {
    return token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
}

// The whole token after its prefix as hex digits of at most 32 bits.
std::optional<std::uint32_t> parseAddress(std::string_view token) {
    // The caller must have checked the prefix: substr throws for a token shorter than two
    // characters.
    const std::string_view digits = token.substr(2);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // from_chars stops without an error at the first character that is no hex digit, so the end
    // must be checked too: "0x80zz" fails here by its end, and "0x123456789" by its range.
    if (error != std::errc{} || stop != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Counts arrive as 64-bit values, so a negative or oversized one can be named in the error. Once
// this check passes, the casts to 32 bits lose nothing.
bool validCount(std::int64_t count) { return count >= 0 && count <= kLargestCount; }

}  // namespace

// Reports problems through config.error, which holds one text: an empty report path replaces an
// earlier message, while the check for zero samples keeps it.
OverrideDifferential::Config OverrideDifferential::Config::parse(std::string_view selectors, std::int64_t first,
                                                                 std::int64_t every, std::int64_t deadStack,
                                                                 std::string_view report) {
    Config config;
    std::size_t at = 0;
    while (at < selectors.size()) {
        // Runs of separators make no empty selectors: "a,, b" gives two, and an empty string gives
        // none and no error.
        if (isSeparator(selectors[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < selectors.size() && !isSeparator(selectors[end])) ++end;
        const std::string_view token = selectors.substr(at, end - at);
        at = end;
        Selector selector{.text = std::string(token)};
        if (hasHexPrefix(token)) {
            if (const std::optional<std::uint32_t> address = parseAddress(token)) {
                selector.address = *address;
                selector.isAddress = true;
            } else {
                config.error = std::format("selector '{}' starts with 0x but is not a 32-bit hex address", token);
            }
        }
        // A malformed address is still added, as a plain text selector, with the error already
        // set.
        config.selectors.push_back(std::move(selector));
    }
    if (!validCount(first) || !validCount(every) || !validCount(deadStack)) {
        config.error = std::format(
            "sampling counts must be non-negative 32-bit values; got first={} every={} dead-stack={}", first, every,
            deadStack);
    } else {
        // The counts are taken together or not at all; after an error they keep their defaults.
        config.first = static_cast<std::uint32_t>(first);
        config.every = static_cast<std::uint32_t>(every);
        config.deadStack = static_cast<std::uint32_t>(deadStack);
    }
    if (first == 0 && every == 0 && !config.error)
        config.error = "first=0 and every=0 samples nothing, so every requested override would report zero samples";
    config.report = std::string(report);
    if (config.report.empty()) config.error = "the report path is empty";
    return config;
}

}  // namespace psx::debug
