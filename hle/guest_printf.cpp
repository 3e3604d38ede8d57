/*
 * Prints a guest format string into a host string. formatGuestPrintf reads the format byte by byte
 * from guest memory, copies plain text and splits each conversion into modifiers and a conversion
 * character. It serves %s, %c and %% itself; the rest goes through formatConversion, which parses
 * the modifiers into a FieldLayout and hands it to the integer or floating formatter, and both
 * finish in pad. Arguments are pulled one at a time, and only for conversions that are going to be
 * printed, so a refused conversion does not shift the ones after it.
 */
#include "hle/guest_printf.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <format>

#include "machine/core.hpp"

namespace psx::hle {

namespace {

// Any character not listed here is collected as a modifier until a listed one turns up. "%n is"
// therefore reads as modifiers "n " with conversion 'i', is refused by parseModifiers and prints
// as "%n i", followed by the plain "s".
constexpr std::string_view kConversionCharacters = "diouxXcspfgeEG%";
// Counts the modifiers together with the conversion character, so at most 29 modifiers can precede
// it.
constexpr std::size_t kMaxConversionLength = 30;
constexpr std::size_t kMaxStringArgument = 255;
constexpr std::uint32_t kMaxField = 1023;  // no field can be wider than the whole output

enum class Length : std::uint8_t { Word, Half, Byte };

// An absent precision differs from a precision of 0: for integers, any given precision turns zero
// padding off, and 0 prints the value 0 without digits.
struct FieldLayout {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    std::uint32_t width = 0;
    std::optional<std::uint32_t> precision;
    Length length = Length::Word;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Saturates at kMaxField on every digit, so the product never exceeds 1023 * 10 + 9 and cannot
// overflow. Without digits it returns 0 and leaves at where it was.
std::uint32_t readNumber(std::string_view text, std::size_t& at) {
    std::uint32_t value = 0;
    for (; at < text.size() && isDigit(text[at]); ++at)
        value = std::min(kMaxField, value * 10 + static_cast<std::uint32_t>(text[at] - '0'));
    return value;
}

// Reads flags, width, precision and length in that order. "-08.3h" gives left and zero, width 8,
// precision 3 and Half. Flags may repeat and come in any order, and a leading 0 is always a flag,
// never part of the width.
std::optional<FieldLayout> parseModifiers(std::string_view text) {
    FieldLayout field;
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '-') field.left = true;
        else if (c == '+') field.plus = true;
        else if (c == ' ') field.space = true;
        else if (c == '#') field.alternate = true;
        else if (c == '0') field.zero = true;
        else break;
    }
    field.width = readNumber(text, at);
    if (at < text.size() && text[at] == '.') {
        ++at;
        // A '.' with no digits after it means precision 0.
        field.precision = readNumber(text, at);
    }
    // Wider modifiers than a word change nothing: the argument is a 32-bit word either way.
    const std::string_view length = text.substr(at);
    // The whole remainder has to match a known modifier, so "hhh", or a '*' for the width, refuses
    // the conversion.
    if (length == "h") field.length = Length::Half;
    else if (length == "hh") field.length = Length::Byte;
    else if (!length.empty() && length != "l" && length != "ll" && length != "L" && length != "q" && length != "j" &&
             length != "z" && length != "t")
        return std::nullopt;
    return field;
}

// Zeros go between the prefix and the digits, spaces outside both: "-" and "42" in width 6 give
// "-00042" or "   -42". Left alignment wins over zero fill. A body wider than the field is never
// cut.
std::string pad(const FieldLayout& field, std::string_view prefix, std::string_view digits, bool zeroAllowed) {
    const std::size_t body = prefix.size() + digits.size();
    const std::size_t fill = field.width > body ? field.width - body : 0;
    std::string out;
    if (field.left) {
        out.append(prefix).append(digits).append(fill, ' ');
    } else if (field.zero && zeroAllowed) {
        out.append(prefix).append(fill, '0').append(digits);
    } else {
        out.append(fill, ' ').append(prefix).append(digits);
    }
    return out;
}

// Cuts the word to its low half or byte, then widens it again by sign or by zeros: 0xFFFF as Half
// becomes 0xFFFFFFFF (-1) when signed and stays 65535 when unsigned.
std::uint32_t narrowed(std::uint32_t value, Length length, bool isSigned) {
    switch (length) {
    case Length::Half: return isSigned ? static_cast<std::uint32_t>(static_cast<std::int16_t>(value)) : value & 0xFFFF;
    case Length::Byte: return isSigned ? static_cast<std::uint32_t>(static_cast<std::int8_t>(value)) : value & 0xFF;
    case Length::Word: break;
    }
    return value;
}

std::string formatInteger(const FieldLayout& field, char conversion, std::uint32_t argument) {
    const bool isSigned = conversion == 'd' || conversion == 'i';
    const std::uint32_t value = narrowed(argument, field.length, isSigned);
    const bool negative = isSigned && static_cast<std::int32_t>(value) < 0;
    // Unsigned negation also holds for the lowest value: 0x80000000 stays 0x80000000 and prints as
    // 2147483648 behind the minus sign.
    const std::uint32_t magnitude = negative ? 0u - value : value;
    const int base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16 : 10;

    std::string digits;
    if (magnitude != 0 || field.precision.value_or(1) != 0) {
        // Octal needs the most room, 11 digits for a 32-bit value. to_chars writes no terminator,
        // so its end pointer gives the length.
        std::array<char, 16> buffer{};
        const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, base).ptr;
        digits.assign(buffer.data(), end);
        if (conversion == 'X')
            std::ranges::transform(digits, digits.begin(), [](char c) { return c >= 'a' ? char(c - 32) : c; });
    }
    // Precision is a minimum digit count that leaves the sign out: -42 with precision 5 becomes
    // "-00042".
    if (field.precision && digits.size() < *field.precision) digits.insert(0, *field.precision - digits.size(), '0');

    std::string prefix;
    if (negative) prefix = "-";
    else if (isSigned && field.plus) prefix = "+";
    else if (isSigned && field.space) prefix = " ";
    // 'p' carries its prefix even for 0, while '#' with 'x' or 'X' leaves 0 bare.
    if (conversion == 'p' || (field.alternate && magnitude != 0 && (conversion == 'x' || conversion == 'X')))
        prefix += conversion == 'X' ? "0X" : "0x";
    // Runs after the precision zeros, so a number that already starts with 0 gets no second one: 8
    // gives "010", and so does 8 with precision 3.
    if (field.alternate && conversion == 'o' && (digits.empty() || digits.front() != '0')) digits.insert(0, "0");
    return pad(field, prefix, digits, !field.precision);
}

// The word carries no floating-point value; it is printed as the number it holds.
std::string formatFloating(const FieldLayout& field, char conversion, std::uint32_t argument) {
    // The doubled braces come out as single ones: precision 2 with 'f' builds "{:.2f}", which the
    // next format call uses.
    const std::string format = std::format("{{:.{}{}}}", field.precision.value_or(6), conversion);
    // The word is converted as unsigned, so the value is never negative and the prefix needs no
    // minus case: 0xFFFFFFFF prints as 4294967295.000000.
    const double value = argument;
    const std::string digits = std::vformat(format, std::make_format_args(value));
    const std::string_view prefix = field.plus ? "+" : field.space ? " " : "";
    return pad(field, prefix, digits, true);
}

}  // namespace

std::optional<std::string> formatConversion(std::string_view modifiers, char conversion, std::uint32_t argument) {
    const std::optional<FieldLayout> field = parseModifiers(modifiers);
    if (!field) return std::nullopt;
    switch (conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p':
        return formatInteger(*field, conversion, argument);
    case 'f': case 'e': case 'E': case 'g': case 'G':
        return formatFloating(*field, conversion, argument);
    default:
        return std::nullopt;
    }
}

std::string formatGuestPrintf(Core& core, std::uint32_t formatAddress, const std::function<std::uint32_t()>& nextArgument) {
    std::string out;
    const auto append = [&](std::string_view text) {
        // out never grows past the limit, so the subtraction cannot wrap; text that does not fit
        // is cut.
        out.append(text.substr(0, kPrintfOutputLimit - out.size()));
    };
    std::uint32_t at = formatAddress;
    while (out.size() < kPrintfOutputLimit) {
        const char c = static_cast<char>(core.read8(at++));
        if (c == '\0') break;
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        std::string modifiers;
        char conversion = '\0';
        while (modifiers.size() < kMaxConversionLength) {
            const char next = static_cast<char>(core.read8(at++));
            // A format that ends inside a conversion drops that conversion and keeps what was
            // printed before it.
            if (next == '\0') return out;
            if (kConversionCharacters.find(next) != std::string_view::npos) {
                conversion = next;
                break;
            }
            modifiers.push_back(next);
        }
        if (conversion == '\0') return out;

        if (conversion == '%') {
            append("%");
        } else if (conversion == 's') {
            std::array<char, kMaxStringArgument + 1> text{};
            const std::size_t length = core.readString(nextArgument(), text.data(), text.size());
            append({text.data(), length});
        } else if (conversion == 'c') {
            out.push_back(static_cast<char>(nextArgument() & 0xFF));
        } else if (!formatConversion(modifiers, conversion, 0)) {
            // Not a conversion this print knows: its text stands as written and takes no argument.
            append("%");
            append(modifiers);
            append({&conversion, 1});
        } else {
            append(*formatConversion(modifiers, conversion, nextArgument()));
        }
    }
    return out;
}

}  // namespace psx::hle
