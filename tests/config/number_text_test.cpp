/*
 * Checks the text-to-number parsers, which return a value only when the whole text is a number in
 * range and nullopt otherwise. They are stricter than the C library's strtoull family, which skips
 * leading blanks, accepts a plus sign and stops quietly at the first bad character. The tables
 * therefore pair each limit with its nearest neighbour outside, and add texts that a thin wrapper
 * over those functions would let through.
 */
#include "config/number_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using psx::host::parse_decimal_i32;
using psx::host::parse_finite_float;
using psx::host::parse_i32;
using psx::host::parse_i64;
using psx::host::parse_u32;
using psx::host::parse_u32_list;
using psx::host::parse_u32_pair;
using psx::host::parse_unsigned;
using psx::host::split_any;
using testing::ElementsAre;

// Base 0 goes by the prefix: "010" is octal 8, "08" fails because 8 is no octal digit, and "0x1F"
// is 31. Base 16 allows the 0x prefix but does not need it, and base 10 refuses it. Bases 1 and 37
// lie just outside the usual 2 to 36 and give nullopt.
TEST(NumberText, ParseUnsigned) {
    struct Case {
        const char* text;
        int base;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0, 0}, {"010", 0, 8}, {"08", 0, std::nullopt}, {"0x1F", 0, 31}, {"0X1f", 0, 31},
        {"0x", 0, std::nullopt}, {"", 0, std::nullopt}, {" 1", 0, std::nullopt}, {"1 ", 0, std::nullopt},
        {"+1", 0, std::nullopt}, {"-1", 0, std::nullopt}, {"-0", 0, std::nullopt}, {"-0", 10, std::nullopt},
        {"ff", 16, 255}, {"0xff", 16, 255}, {"0x", 16, std::nullopt}, {"0x-1", 16, std::nullopt},
        {"18446744073709551615", 10, UINT64_MAX}, {"18446744073709551616", 10, std::nullopt},
        {"0010", 10, 10}, {"0x10", 10, std::nullopt},
        {"z", 36, 35}, {"1", 1, std::nullopt}, {"1", 37, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_unsigned(c.text, c.base), c.value) << c.text << " base " << c.base;
}

TEST(NumberText, ParseU32StopsAt32Bits) {
    EXPECT_EQ(parse_u32("4294967295", 10), 4294967295u);
    EXPECT_EQ(parse_u32("4294967296", 10), std::nullopt);
    EXPECT_EQ(parse_u32("0xFFFFFFFF", 0), 0xFFFFFFFFu);
}

// The magnitude 2147483648 is allowed after a minus and refused without one. "-4294967296" guards
// against cutting to 32 bits, which would leave 0, and "-18446744073709551616" has a magnitude
// that overflows even 64 bits. The sign comes before any prefix, so "-0x10" in base 0 is -16.
TEST(NumberText, ParseI32TakesOneMinusBeforeTheUnsignedText) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* text;
        int base;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"-2147483648", 10, kMin}, {"2147483647", 10, kMax}, {"2147483648", 10, std::nullopt},
        {"-2147483649", 10, std::nullopt}, {"-4294967296", 10, std::nullopt},
        {"-18446744073709551616", 10, std::nullopt}, {"-0", 10, 0}, {"0", 10, 0}, {"-7", 10, -7},
        {"--1", 10, std::nullopt}, {"+1", 10, std::nullopt}, {"-+1", 10, std::nullopt},
        {" -1", 10, std::nullopt}, {"- 1", 10, std::nullopt}, {"-1 ", 10, std::nullopt},
        {"-", 10, std::nullopt}, {"", 10, std::nullopt}, {"-0x10", 10, std::nullopt},
        {"-0x10", 0, -16}, {"-010", 0, -8}, {"0x7FFFFFFF", 0, kMax}, {"0x80000000", 0, std::nullopt},
        {"-ff", 16, -255}, {"-0x80000000", 16, kMin}, {"-0x", 16, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_i32(c.text, c.base), c.value) << c.text << " base " << c.base;
    EXPECT_EQ(parse_decimal_i32("-2147483648"), kMin);
    // Decimal whatever the prefix: the leading zero does not select octal here.
    EXPECT_EQ(parse_decimal_i32("010"), 10);
    EXPECT_EQ(parse_decimal_i32("0x10"), std::nullopt);
}

// "-18446744073709551615" has a magnitude that fits an unsigned 64-bit integer, but negating it
// there wraps to 1, so the range must be checked before the sign is applied.
TEST(NumberText, ParseI64ReachesBothEndsOfSixtyFourBits) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* text;
        int base;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"-9223372036854775808", 10, kMin}, {"9223372036854775807", 10, kMax},
        {"9223372036854775808", 10, std::nullopt}, {"-9223372036854775809", 10, std::nullopt},
        {"18446744073709551615", 10, std::nullopt}, {"-18446744073709551615", 10, std::nullopt},
        {"-0x8000000000000000", 16, kMin}, {"0x8000000000000000", 16, std::nullopt},
        {"-2147483649", 10, -2147483649LL}, {"4294967296", 10, 4294967296LL}, {"-7", 10, -7}, {"-0", 10, 0},
        {"--1", 10, std::nullopt}, {"-", 10, std::nullopt}, {"+1", 10, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_i64(c.text, c.base), c.value) << c.text << " base " << c.base;
}

// "1e40" is finite as a double but beyond the largest float, about 3.4e38, so it is refused
// instead of becoming infinity.
TEST(NumberText, ParseFiniteFloatWantsTheWholeTextAndAFiniteValue) {
    struct Case {
        const char* text;
        std::optional<float> value;
    } cases[] = {
        {"1.5", 1.5f}, {"-2.25", -2.25f}, {"1e3", 1000.0f}, {"0", 0.0f}, {".5", 0.5f},
        {"1.5f", std::nullopt}, {" 1.5", std::nullopt}, {"1.5 ", std::nullopt}, {"", std::nullopt},
        {"inf", std::nullopt}, {"-inf", std::nullopt}, {"nan", std::nullopt}, {"1e40", std::nullopt},
        {"1,5", std::nullopt}, {"1.5.", std::nullopt}, {"abc", std::nullopt},
    };
    // Exact comparison is sound because the expected values, such as 1.5 and -2.25, have exact
    // binary forms.
    for (const Case& c : cases) EXPECT_EQ(parse_finite_float(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberText, ParseU32Pair) {
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(parse_u32_pair("960x720", 'x', 10), Pair(960, 720));
    EXPECT_EQ(parse_u32_pair("960x", 'x', 10), std::nullopt);
    EXPECT_EQ(parse_u32_pair("x720", 'x', 10), std::nullopt);
    // A second separator spoils the pair wherever it is split, as "2x3" and "1x2" are not numbers.
    EXPECT_EQ(parse_u32_pair("1x2x3", 'x', 10), std::nullopt);
    EXPECT_EQ(parse_u32_pair("960", 'x', 10), std::nullopt);
}

TEST(NumberText, SplitAnySkipsEmptyPieces) {
    // The second argument is a set of single characters, not one separator string, so the run ",,
    // " between a and b counts as one gap.
    EXPECT_THAT(split_any(",a,, b\t", ", \t"), ElementsAre("a", "b"));
    EXPECT_THAT(split_any("", ", \t"), ElementsAre());
    EXPECT_THAT(split_any(" ,\t", ", \t"), ElementsAre());
    EXPECT_THAT(split_any("one", ", \t"), ElementsAre("one"));
}

TEST(NumberText, ParseU32List) {
    // Empty text is a valid list with no elements, unlike the nullopt that one bad piece causes
    // two lines down.
    EXPECT_THAT(parse_u32_list("", 0), testing::Optional(ElementsAre()));
    EXPECT_THAT(parse_u32_list("1,,2", 0), testing::Optional(ElementsAre(1u, 2u)));
    EXPECT_EQ(parse_u32_list("1,z", 0), std::nullopt);
    // The base applies to each piece, so "10" is 16 here.
    EXPECT_THAT(parse_u32_list("10 ff", 16), testing::Optional(ElementsAre(0x10u, 0xFFu)));
}

}  // namespace
