/*
 * Turns text into numbers without ever accepting part of it. The integer parsers all rest on
 * parse_unsigned, which settles the base and insists that every character is used; the others add
 * a range check, a sign or splitting, and pass its failure on. Floats go through a stream instead.
 * The pieces from split_any are views into the caller's text, which must outlive them.
 */
#include "config/number_text.hpp"

#include <charconv>
#include <cmath>
#include <ios>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace psx::host {

std::optional<std::uint64_t> parse_unsigned(std::string_view text, int base) {
    if (base != 0 && (base < 2 || base > 36)) return std::nullopt;
    // At least one character must follow the prefix. A bare "0x" is left whole and fails below at
    // the "x", in base 0 as in base 16.
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && (base == 0 || base == 16)) {
        text.remove_prefix(2);
        base = 16;
    } else if (base == 0) {
        // A lone "0" counts as decimal. "017" gives 15, while "08" is refused because 8 is no
        // octal digit.
        base = text.size() >= 2 && text[0] == '0' ? 8 : 10;
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    // The error covers a missing digit and values above 2^64 - 1; the end check catches trailing
    // text such as the "a" in "12a".
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text, int base) {
    const std::optional<std::uint64_t> value = parse_unsigned(text, base);
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

namespace {

template <typename Signed>
std::optional<Signed> parse_signed(std::string_view text, int base) {
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    const std::optional<std::uint64_t> magnitude = parse_unsigned(text, base);
    constexpr std::uint64_t kLargest = std::numeric_limits<Signed>::max();
    // The negative side reaches one further: for 32 bits "-2147483648" passes and "2147483648"
    // does not. Even for 64 bits the sum is 2^63, which fits the unsigned type.
    if (!magnitude || *magnitude > kLargest + (negative ? 1 : 0)) return std::nullopt;
    // Negated unsigned, so that the magnitude of the most negative value does not overflow; the
    // conversion takes it modulo the type's width.
    return static_cast<Signed>(negative ? 0 - *magnitude : *magnitude);
}

}  // namespace

std::optional<std::int32_t> parse_i32(std::string_view text, int base) { return parse_signed<std::int32_t>(text, base); }

std::optional<std::int64_t> parse_i64(std::string_view text, int base) { return parse_signed<std::int64_t>(text, base); }

std::optional<std::int32_t> parse_decimal_i32(std::string_view text) { return parse_i32(text, 10); }

std::optional<float> parse_finite_float(std::string_view text) {
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    // Without this a leading blank would be skipped and the text accepted; the peek below refuses
    // a trailing one.
    in.unsetf(std::ios_base::skipws);
    float value = 0.0f;
    if (!(in >> value) || in.peek() != std::istringstream::traits_type::eof() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_u32_pair(std::string_view text, char separator,
                                                                     int base) {
    const std::size_t split = text.find(separator);
    if (split == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint32_t> first = parse_u32(text.substr(0, split), base);
    // Further separators stay in this half and make it fail: "1:2:3" split at ':' leaves "2:3".
    const std::optional<std::uint32_t> second = parse_u32(text.substr(split + 1), base);
    if (!first || !second) return std::nullopt;
    return std::pair{*first, *second};
}

std::vector<std::string_view> split_any(std::string_view text, std::string_view delimiters) {
    std::vector<std::string_view> pieces;
    std::size_t begin = text.find_first_not_of(delimiters);
    while (begin != std::string_view::npos) {
        const std::size_t end = text.find_first_of(delimiters, begin);
        pieces.push_back(text.substr(begin, end - begin));  // npos - begin still means "to the end"
        // Jumps over a whole run of delimiters, so "1,,2" gives "1" and "2" with no empty piece
        // between.
        begin = end == std::string_view::npos ? end : text.find_first_not_of(delimiters, end);
    }
    return pieces;
}

std::optional<std::vector<std::uint32_t>> parse_u32_list(std::string_view text, int base) {
    std::vector<std::uint32_t> values;
    for (std::string_view piece : split_any(text, ", \t")) {
        const std::optional<std::uint32_t> value = parse_u32(piece, base);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

}  // namespace psx::host
