#pragma once
// Strict number and list parsers for every text the program reads: the whole text must be the
// number, with no blanks and no sign beyond a signed parser's one "-"; anything else gives no
// value, never a partial one.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace psx::host {

// Base 0 is automatic: "0x"/"0X" hexadecimal, a leading "0" octal, else decimal. Base 16 also
// takes the "0x" prefix. Other bases are 2 to 36, without prefixes.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, int base);
// parse_unsigned, below 2^32.
std::optional<std::uint32_t> parse_u32(std::string_view text, int base);
// An optional "-" and then parse_unsigned's text; -2^31 to 2^31 - 1.
std::optional<std::int32_t> parse_i32(std::string_view text, int base);
// As parse_i32, -2^63 to 2^63 - 1.
std::optional<std::int64_t> parse_i64(std::string_view text, int base);
// parse_i32 in base 10.
std::optional<std::int32_t> parse_decimal_i32(std::string_view text);
// A float as the classic locale writes one, with nothing around it; infinities and NaN refused.
std::optional<float> parse_finite_float(std::string_view text);
// Two parse_u32 halves around the first separator.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_u32_pair(std::string_view text, char separator,
                                                                     int base);
// The pieces between delimiter characters; empty pieces are skipped.
std::vector<std::string_view> split_any(std::string_view text, std::string_view delimiters);
// Numbers separated by commas, blanks or tabs; one bad piece gives no value, no pieces an
// empty list.
std::optional<std::vector<std::uint32_t>> parse_u32_list(std::string_view text, int base);

}  // namespace psx::host
