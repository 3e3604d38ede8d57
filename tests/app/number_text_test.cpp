/*
 * Checks the helpers that turn option text into numbers, from a single unsigned value through
 * 32-bit values and pairs to separated lists. The parsers answer an empty optional for text they
 * refuse, so a refusal cannot be mistaken for a parsed 0. Splitting drops empty pieces, and the
 * list cases show the same leniency towards doubled separators.
 */
#include "app/config/number_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using psx::host::parse_u32;
using psx::host::parse_u32_list;
using psx::host::parse_u32_pair;
using psx::host::parse_unsigned;
using psx::host::split_any;
using testing::ElementsAre;

TEST(NumberText, ParseUnsigned) {
    struct Case {
        const char* text;
        int base;
        // An empty optional marks text that must be refused whole. Base 0 lets the prefix choose:
        // "010" is octal 8, while "08" fails because 8 is no octal digit. Base 16 takes an
        // optional 0x, base 10 does not.
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0, 0}, {"010", 0, 8}, {"08", 0, std::nullopt}, {"0x1F", 0, 31}, {"0X1f", 0, 31},
        {"0x", 0, std::nullopt}, {"", 0, std::nullopt}, {" 1", 0, std::nullopt}, {"1 ", 0, std::nullopt},
        {"+1", 0, std::nullopt}, {"-1", 0, std::nullopt},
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

TEST(NumberText, ParseU32Pair) {
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(parse_u32_pair("960x720", 'x', 10), Pair(960, 720));
    EXPECT_EQ(parse_u32_pair("960x", 'x', 10), std::nullopt);
    EXPECT_EQ(parse_u32_pair("x720", 'x', 10), std::nullopt);
    // A second separator refuses the text; the pair is not cut short to 1 and 2.
    EXPECT_EQ(parse_u32_pair("1x2x3", 'x', 10), std::nullopt);
    EXPECT_EQ(parse_u32_pair("960", 'x', 10), std::nullopt);
}

TEST(NumberText, SplitAnySkipsEmptyPieces) {
    EXPECT_THAT(split_any(",a,, b\t", ", \t"), ElementsAre("a", "b"));
    EXPECT_THAT(split_any("", ", \t"), ElementsAre());
    EXPECT_THAT(split_any(" ,\t", ", \t"), ElementsAre());
    EXPECT_THAT(split_any("one", ", \t"), ElementsAre("one"));
}

TEST(NumberText, ParseU32List) {
    // Empty text is a valid list without numbers, which differs from the refusal that one bad
    // piece brings on the whole list below.
    EXPECT_THAT(parse_u32_list("", 0), testing::Optional(ElementsAre()));
    EXPECT_THAT(parse_u32_list("1,,2", 0), testing::Optional(ElementsAre(1u, 2u)));
    EXPECT_EQ(parse_u32_list("1,z", 0), std::nullopt);
    EXPECT_THAT(parse_u32_list("10 ff", 16), testing::Optional(ElementsAre(0x10u, 0xFFu)));
}

}  // namespace
