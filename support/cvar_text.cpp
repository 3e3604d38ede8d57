/*
 * Converts configuration values between text and C++ types. Each parser trims its input first, and
 * those for booleans and numbers return nullopt unless the whole remaining text fits the form.
 * Both integer parsers go through parse_magnitude, which reads sign, base and digits, and
 * parse_integer, which clamps the result to the target type.
 */
#include "support/cvar_text.hpp"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <format>
#include <limits>
#include <system_error>
#include <utility>

namespace vantor::cvar {

namespace {

constexpr std::string_view kSpace = " \t\n\v\f\r";

char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `text` is folded, so `lower_word` must already be in lower case or it can never match.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower_ascii(text[i]) != lower_word[i]) return false;
    }
    return true;
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        if (equals_ignoring_case(text, word)) return true;
    }
    return false;
}

// The program's locale may name another decimal separator; values always use the point.
locale_t c_locale() {
    // Made once, on the first call, and kept for the life of the process, so parse_double need not
    // create a locale for each value.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
    std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

std::optional<bool> parse_bool(std::string_view text) {
    text = trimSpace(text);
    if (text.empty() || is_one_of(text, {"0", "no", "off", "false"})) return false;
    if (is_one_of(text, {"1", "on", "yes", "true"})) return true;
    return std::nullopt;
}

namespace {

// The sign, the base prefix and the digits of an integer setting, the magnitude saturated.
std::optional<std::pair<bool, std::uint64_t>> parse_magnitude(std::string_view text) {
    text = trimSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The size checks keep a lone "0" decimal. "0x1F" gives 31 and "010" gives 8, while "08" is
    // refused because 8 is no octal digit, and "0x" because no digits remain.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    // An unsigned target refuses a second sign, so only digits of the base get through.
    std::uint64_t magnitude = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
    // On overflow from_chars still moves past all the digits, so the end check refuses trailing
    // junk after a huge number too.
    if (text.empty() || stop != end || (error != std::errc{} && error != std::errc::result_out_of_range)) {
        return std::nullopt;
    }
    // from_chars leaves its target unchanged on overflow, so the saturated value must be set here.
    if (error == std::errc::result_out_of_range) magnitude = std::numeric_limits<std::uint64_t>::max();
    return std::pair{negative, magnitude};
}

template <class T>
std::optional<T> parse_integer(std::string_view text) {
    const auto parsed = parse_magnitude(text);
    if (!parsed) return std::nullopt;
    const auto [negative, magnitude] = *parsed;
    constexpr auto kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (!negative) return static_cast<T>(std::min(magnitude, kMaxPositive));
    // The lowest value has a magnitude one above kMaxPositive, so it is returned directly. For 32
    // bits, -2147483648 and anything below end here, while -2147483647 is negated below without
    // overflow.
    if (magnitude > kMaxPositive) return std::numeric_limits<T>::min();
    return static_cast<T>(-static_cast<T>(magnitude));
}

}  // namespace

std::optional<std::int32_t> parse_long(std::string_view text) { return parse_integer<std::int32_t>(text); }
std::optional<std::int64_t> parse_wide(std::string_view text) { return parse_integer<std::int64_t>(text); }

std::optional<double> parse_double(std::string_view text) {
    text = trimSpace(text);
    if (text.empty()) return std::nullopt;
    // strtod_l needs a terminating NUL, which a view does not promise.
    const std::string terminated(text);
    char* stop = nullptr;
    double value = strtod_l(terminated.c_str(), &stop, c_locale());
    // Stopping early means something was left over, as in "1.5x" or after an embedded NUL.
    if (stop != terminated.c_str() + terminated.size()) return std::nullopt;
    return value;
}

std::optional<std::string> parse_string(std::string_view text) {
    return std::string(trimSpace(text));
}

std::string format_bool(bool value) {
    return value ? "true" : "false";
}

std::string format_long(std::int32_t value) {
    return std::to_string(value);
}

std::string format_wide(std::int64_t value) {
    return std::to_string(value);
}

std::string format_double(double value) {
    std::string text = std::format("{:f}", value);
    // Infinity and NaN print without a point and have no zeros to drop.
    if (text.find('.') == std::string::npos) return text;
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    // The point stops the loop above, so 100.000000 becomes "100." and then "100", keeping its own
    // zeros.
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string format_string(const std::string& value) {
    return value;
}

}  // namespace vantor::cvar
