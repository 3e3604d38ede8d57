/*
 * Checks how a debug command line is cut into words and how those words are read as text, numbers
 * or the rest of the line. Word 0 is the command and arguments count from 1. An index past the
 * last word gives an empty string or no value, so a command can ask for an argument without
 * checking the count first.
 */
#include "debug/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(CommandLine, WordsAreRunsBetweenBlanksTabsAndLineEnds) {
    const std::string text = "  r\t0x80010000 \r\n 4  ";
    const CommandLine line = CommandLine::tokenize(text);
    ASSERT_EQ(line.size(), 3u);
    EXPECT_EQ(line.token(0), "r");
    EXPECT_EQ(line.token(1), "0x80010000");
    EXPECT_EQ(line.token(2), "4");
    EXPECT_EQ(line.token(3), "");
    EXPECT_EQ(CommandLine::tokenize("   ").size(), 0u);
    EXPECT_EQ(CommandLine::tokenize("   ").token(0), "");
}

TEST(CommandLine, RestKeepsInnerBlanksAndDropsTrailingOnes) {
    const std::string text = "note  add   two  words here \t\r\n";
    const CommandLine line = CommandLine::tokenize(text);
    // The rest is taken from the original text starting at that word, which keeps the double
    // blank. The line has words 0 to 4, so rest(5) is empty.
    EXPECT_EQ(line.rest(2), "two  words here");
    EXPECT_EQ(line.rest(0), "note  add   two  words here");
    EXPECT_EQ(line.rest(5), "");
}

TEST(CommandLine, NumericArgumentsMustBeTheWholeWord) {
    struct Case {
        const char* word;
        std::optional<std::uint32_t> hex;
        std::optional<std::uint32_t> decimal;
        std::optional<std::int32_t> signedValue;
    };
    // Each word goes through all three readers. "0010" is 16 in hex and 10 in decimal, with no
    // octal reading. "100000000" needs 33 bits in hex and is refused there, yet fits as a decimal.
    // A value out of range gives no result instead of wrapping.
    const Case cases[] = {
        {"0x1F", 0x1F, std::nullopt, std::nullopt},
        {"1f", 0x1F, std::nullopt, std::nullopt},
        {"FFFFFFFF", 0xFFFFFFFF, std::nullopt, std::nullopt},
        {"100000000", std::nullopt, 100000000u, 100000000},
        {"0x", std::nullopt, std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt, -1},
        {"12g", std::nullopt, std::nullopt, std::nullopt},
        {"0010", 0x10, 10, 10},
        {"4294967295", std::nullopt, 4294967295u, std::nullopt},
        {"-2147483648", std::nullopt, std::nullopt, -2147483647 - 1},
        {"2147483648", std::nullopt, 2147483648u, std::nullopt},
        {"+1", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("cmd ") + c.word;
        const CommandLine line = CommandLine::tokenize(text);
        EXPECT_EQ(line.hexArg(1), c.hex) << c.word;
        EXPECT_EQ(line.intArg(1), c.decimal) << c.word;
        EXPECT_EQ(line.signedArg(1), c.signedValue) << c.word;
    }
    EXPECT_EQ(CommandLine::tokenize("cmd").intArg(1), std::nullopt);
}

TEST(CommandLine, FloatArgumentsAreFinite) {
    const std::string text = "f 1.5 -0.25 1e3 inf nan 1.5x";
    const CommandLine line = CommandLine::tokenize(text);
    // These values are exact in binary, so plain equality is enough.
    EXPECT_EQ(line.floatArg(1), 1.5f);
    EXPECT_EQ(line.floatArg(2), -0.25f);
    EXPECT_EQ(line.floatArg(3), 1000.0f);
    EXPECT_EQ(line.floatArg(4), std::nullopt);
    EXPECT_EQ(line.floatArg(5), std::nullopt);
    EXPECT_EQ(line.floatArg(6), std::nullopt);
}

}  // namespace
