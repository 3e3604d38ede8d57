#pragma once
// The text forms of configuration values: how the settings file, the environment and run-time
// changes spell a value, and how reports and the settings file print one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantor::cvar {

// Drops space, tab, newline, vertical tab, form feed and carriage return from both ends.
std::string_view trimSpace(std::string_view text);

// 1/on/yes/true and 0/no/off/false in any case, and the empty text as false.
std::optional<bool> parse_bool(std::string_view text);
// Decimal, 0x hexadecimal or 0 octal with an optional sign, using the whole trimmed text;
// numbers beyond 32 bits give the nearest limit.
std::optional<std::int32_t> parse_long(std::string_view text);
// The same, with 64-bit limits.
std::optional<std::int64_t> parse_wide(std::string_view text);
// Whatever the C-locale string-to-double conversion reads, using the whole trimmed text.
std::optional<double> parse_double(std::string_view text);
// The trimmed text; never fails.
std::optional<std::string> parse_string(std::string_view text);

std::string format_bool(bool value);
std::string format_long(std::int32_t value);
std::string format_wide(std::int64_t value);
// Six decimals, then trailing zeros and a bare trailing point dropped: 0.6, 1, 0.25, -0.5.
std::string format_double(double value);
std::string format_string(const std::string& value);

}  // namespace vantor::cvar
