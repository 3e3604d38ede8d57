/*
 * Tables of texts and expected results for the parsers and printers behind the variable types. An
 * empty optional, written {} in the tables, means that the text is refused; blanks around a value
 * are ignored, but anything else left over makes a number or flag fail. Integers beyond the range
 * clamp to its nearer end and are not refused.
 */
#include "support/cvar_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace vantor::cvar;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CvarText, TrimSpaceDropsEveryBlankKindFromBothEnds) {
    EXPECT_EQ(trimSpace(" \t\n\v\f\ra b\r\f\v\n\t "), "a b");
    EXPECT_EQ(trimSpace(" \t\r\n"), "");
    EXPECT_EQ(trimSpace(""), "");
    EXPECT_EQ(trimSpace("x"), "x");
}

TEST(CvarText, ParseBoolWords) {
    // Matching ignores case but needs a whole word, so "y" and "truee" are refused. Empty and
    // blank texts are a real false, which differs from the empty optional expected for "2".
    struct Case {
        const char* text;
        std::optional<bool> expected;
    } cases[] = {
        {"1", true},      {"on", true},        {"yes", true},    {"true", true},
        {"TRUE", true},   {" On ", true},      {"yEs\t", true},  {"\r\ntRuE\n", true},
        {"0", false},     {"no", false},       {"off", false},   {"false", false},
        {"OFF", false},   {" False\n", false}, {"", false},      {" \t ", false},
        {"2", {}},        {"y", {}},           {"n", {}},        {"t", {}},
        {"enabled", {}},  {"truee", {}},       {"yes no", {}},   {"-1", {}},
    };
    // The quotes in the message make leading and trailing blanks of a failing text visible.
    for (const Case& c : cases) EXPECT_EQ(parse_bool(c.text), c.expected) << '"' << c.text << '"';
}

TEST(CvarText, ParseLongReadsBaseZeroAndClampsTo32Bits) {
    // The prefix chooses the base: 0x means hexadecimal and a leading 0 octal, so "010" is 8 and
    // "08" is refused because 8 is no octal digit. One sign may stand directly before the prefix.
    // "0x80000000" is 2147483648, one past the maximum, and must clamp to kMax rather than wrap to
    // a negative number. The long row of nines shows that clamping also holds for texts too large
    // for 64 bits.
    struct Case {
        const char* text;
        std::optional<std::int32_t> expected;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {" 0x10 ", 16},
        {"0X1f", 31},
        {"010", 8},
        {"00", 0},
        {"-0x10", -16},
        {"+7", 7},
        {"-0", 0},
        {"2147483647", kMax},
        {"-2147483648", kMin},
        {"2147483648", kMax},
        {"-2147483649", kMin},
        {"12345678901", kMax},
        {"-12345678901", kMin},
        {"0x80000000", kMax},
        {"-0x80000000", kMin},
        {"99999999999999999999999999", kMax},
        {"-0x7fffffffffffffffffff", kMin},
        {"", {}},
        {"  ", {}},
        {"12abc", {}},
        {"1.5", {}},
        {"1e3", {}},
        {"0x", {}},
        {"-0x", {}},
        {"0xg", {}},
        {"0x-5", {}},
        {"0x0x5", {}},
        {"08", {}},
        {"- 5", {}},
        {"+-5", {}},
        {"--5", {}},
        {"+", {}},
        {"-", {}},
        {"5 6", {}},
        {"abc", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_long(c.text), c.expected) << '"' << c.text << '"';
}

TEST(CvarText, ParseWideKeepsCountsPastThirtyTwoBitsAndSaturatesAtSixtyFour) {
    // These hide the 32-bit constants of the same names, so the rows below expect the 64-bit ends.
    // 4294967295 comes back unchanged here, where parse_long would clamp it.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        const char* text;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"4294967295", 4294967295LL}, {"-2147483649", -2147483649LL},   {"0x100000000", 0x100000000LL},
        {"9223372036854775807", kMax}, {"9223372036854775808", kMax},    {"-9223372036854775808", kMin},
        {"-99999999999999999999", kMin}, {"12abc", {}},                 {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(vantor::cvar::parse_wide(c.text), c.expected) << '"' << c.text << '"';
}

TEST(CvarText, ParseDoubleReadsTheWholeTextWithAPoint) {
    // Hexadecimal floats are accepted: "0x1p3" is 1 times 2 to the power 3, so 8. "1,5" is refused
    // because only a point separates decimals, and "1e" because its exponent has no digits.
    struct Case {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"1e3", 1000.0}, {" -0.5 ", -0.5}, {"+2.5", 2.5}, {".5", 0.5},  {"5.", 5.0},
        {"0x1p3", 8.0},  {"inf", kInf},    {"-Infinity", -kInf},       {"1E-2", 0.01},
        {"1,5", {}},     {"", {}},         {" ", {}},    {"1.5x", {}}, {"1e", {}},
        {"0x", {}},      {"abc", {}},      {"1 2", {}},  {"+-1", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_double(c.text), c.expected) << '"' << c.text << '"';

    // NaN is unequal even to itself, so it cannot be a row of the table above and needs isnan.
    std::optional<double> nan = parse_double(" nan ");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(CvarText, ParseStringTrimsAndNeverFails) {
    EXPECT_EQ(parse_string("  /home/me/my discs/game.chd \t"), "/home/me/my discs/game.chd");
    EXPECT_EQ(parse_string(""), "");
    EXPECT_EQ(parse_string("a # b = c"), "a # b = c");
}

TEST(CvarText, FormatDoubleDropsTrailingZerosAndPoint) {
    // Values are rounded to six decimals before trailing zeros and a bare point go: 2.1234567
    // gives 2.123457, and 0.0000001 rounds to zero and prints as "0". Zeros before the point stay,
    // so 1000 is not shortened. Finer digits are lost when a printed value is parsed again.
    struct Case {
        double value;
        const char* expected;
    } cases[] = {
        {0.6, "0.6"},   {1.0, "1"},        {0.25, "0.25"}, {48.0, "48"},   {-0.5, "-0.5"},
        {0.0000001, "0"}, {1000.0, "1000"}, {100.0, "100"}, {0.0, "0"},     {2.1234567, "2.123457"},
        {kInf, "inf"},  {-kInf, "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_double(c.value), c.expected) << c.value;
}

TEST(CvarText, PrintersOfTheOtherTypes) {
    EXPECT_EQ(format_bool(true), "true");
    EXPECT_EQ(format_bool(false), "false");
    EXPECT_EQ(format_long(-16), "-16");
    EXPECT_EQ(format_long(kMin), "-2147483648");
    EXPECT_EQ(format_long(kMax), "2147483647");
    // Unlike parse_string, the printer does not trim.
    EXPECT_EQ(format_string(" kept as is "), " kept as is ");
}

}  // namespace
