/*
 * Pins down how a command line splits into words and how those words are read back. Tokenizing
 * resolves quotes and escapes for token(), while rest() hands out the text as written from a given
 * word on. The numeric readers answer with an optional that is empty when the word is not wholly a
 * number in range, and quote() is the inverse of tokenizing for a single word.
 */
#include "config/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(CommandLine, WordsAreRunsBetweenBlanksTabsAndLineEnds) {
    const std::string text = "  r\t0x80010000 \r\n 4  ";
    const CommandLine line = CommandLine::tokenize(text);
    ASSERT_EQ(line.size(), 3u);
    EXPECT_EQ(line.token(0), "r");
    EXPECT_EQ(line.token(1), "0x80010000");
    EXPECT_EQ(line.token(2), "4");
    // Asking past the last word is allowed and gives an empty token, so only size() tells a
    // missing word from a quoted empty one.
    EXPECT_EQ(line.token(3), "");
    EXPECT_EQ(CommandLine::tokenize("   ").size(), 0u);
    EXPECT_EQ(CommandLine::tokenize("   ").token(0), "");
}

// The index counts words from 0, so rest(2) skips note and add; 5 is one past the last word and
// gives nothing.
TEST(CommandLine, RestKeepsInnerBlanksAndDropsTrailingOnes) {
    const std::string text = "note  add   two  words here \t\r\n";
    const CommandLine line = CommandLine::tokenize(text);
    EXPECT_EQ(line.rest(2), "two  words here");
    EXPECT_EQ(line.rest(0), "note  add   two  words here");
    EXPECT_EQ(line.rest(5), "");
}

std::vector<std::string> wordsOf(const CommandLine& line) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < line.size(); ++i) words.emplace_back(line.token(i));
    return words;
}

TEST(CommandLine, QuotesKeepBlanksInsideOneWord) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // A quote may open in mid-word and joins what touches it. Inside quotes a backslash escapes a
    // quote or another backslash and is otherwise kept; outside it is an ordinary character, so in
    // plain\"q q" it stays and the quote after it opens.
    const Case cases[] = {
        {R"(go "Red Door" 2)", {"go", "Red Door", "2"}},
        {"go \"  tab\there \"", {"go", "  tab\there "}},
        {R"(say "a \"quoted\" word")", {"say", R"(a "quoted" word)"}},
        {R"(say "back\\slash" "back\slash")", {"say", R"(back\slash)", R"(back\slash)"}},
        {R"(say pre"fix mid"post x)", {"say", "prefix midpost", "x"}},
        {R"(say "" after)", {"say", "", "after"}},
        {R"(say plain\"q q")", {"say", R"(plain\q q)"}},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        const CommandLine line = CommandLine::tokenize(text);
        EXPECT_EQ(wordsOf(line), c.words) << text;
    }
}

// A text argument such as 12" disc holds one double quote: the line still reads, the quote's
// word running to its end, and the text as written stays in rest().
TEST(CommandLine, AnUnclosedQuoteRunsToTheEndOfTheLine) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // In the second case the last quote is escaped, so it joins the word instead of closing it. In
    // the last one the blank after disc lies inside the open quote and is kept.
    const Case cases[] = {
        {R"(go "Red Door)", {"go", "Red Door"}},
        {R"(go "ends in an escape\")", {"go", R"(ends in an escape")"}},
        {R"(go x")", {"go", "x"}},
        {R"(say 12" disc )", {"say", "12 disc "}},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        const CommandLine line = CommandLine::tokenize(text);
        EXPECT_EQ(wordsOf(line), c.words) << text;
    }
    const std::string text = R"(say 12" disc)";
    EXPECT_EQ(CommandLine::tokenize(text).rest(1), R"(12" disc)");
}

TEST(CommandLine, AQuotedWordReadsBackAsThatOneWord) {
    const char* const words[] = {"plain", "Red Door", "", "tab\tin", "say \"hi\"", "end\\", "a\\\"b", "\"", "x\ny"};
    for (const char* word : words) {
        const std::string line = "verb " + CommandLine::quote(word) + " last";
        const CommandLine parsed = CommandLine::tokenize(line);
        // The count catches a word that quote() failed to protect: a bare Red Door would make four
        // words, a bare empty one only two.
        ASSERT_EQ(parsed.size(), 3u) << line;
        EXPECT_EQ(parsed.token(1), word) << line;
        EXPECT_EQ(parsed.token(2), "last") << line;
    }
    EXPECT_EQ(CommandLine::quote("plain"), "plain");
    // Outside quotes a backslash is literal, so it alone is no reason to quote a word.
    EXPECT_EQ(CommandLine::quote("back\\slash"), "back\\slash");
}

TEST(CommandLine, RestStartsAtAQuotedWordAsWritten) {
    const std::string text = R"(note "two words" and more  )";
    EXPECT_EQ(CommandLine::tokenize(text).rest(1), R"("two words" and more)");
}

TEST(CommandLine, NumericArgumentsMustBeTheWholeWord) {
    struct Case {
        const char* word;
        std::optional<std::uint32_t> hex;
        std::optional<std::uint32_t> decimal;
        std::optional<std::int32_t> signedValue;
    };
    // All three readers stop at 32 bits: 100000000 fits as decimal, but as hex it is 2 to the
    // power 32, one too many. Leading zeros do not select octal, so 0010 is 16 in hex and 10 in
    // decimal. Only the signed reader takes a minus, and none takes a plus.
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
    // A missing argument gives the same empty answer as a malformed one.
    EXPECT_EQ(CommandLine::tokenize("cmd").intArg(1), std::nullopt);
}

TEST(CommandLine, FloatArgumentsAreFinite) {
    const std::string text = "f 1.5 -0.25 1e3 inf nan 1.5x";
    // The three accepted values are exact in binary, so plain equality is enough to compare them.
    const CommandLine line = CommandLine::tokenize(text);
    EXPECT_EQ(line.floatArg(1), 1.5f);
    EXPECT_EQ(line.floatArg(2), -0.25f);
    EXPECT_EQ(line.floatArg(3), 1000.0f);
    EXPECT_EQ(line.floatArg(4), std::nullopt);
    EXPECT_EQ(line.floatArg(5), std::nullopt);
    EXPECT_EQ(line.floatArg(6), std::nullopt);
}

}  // namespace
