/*
 * Pins the settings text format in both directions: the exact bytes the writer gives, and which
 * lines the reader turns into entries, reports or drops. The read helper gathers both callbacks of
 * read_settings_text into one ReadResult, so the reader tests compare whole vectors and thereby
 * check order too.
 */
#include "support/cvar_settings_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vantor::cvar;
using Entry = std::pair<std::string, std::string>;

struct ReadResult {
    std::vector<Entry> entries;
    std::vector<std::string> lines_without_equals;
};

ReadResult read(std::string_view text) {
    ReadResult result;
    read_settings_text(text, {
        .entry = [&](std::string_view name, std::string_view value) { result.entries.emplace_back(name, value); },
        .line_without_equals = [&](std::string_view line) { result.lines_without_equals.emplace_back(line); },
    });
    return result;
}

TEST(SettingsText, HeaderLineIsExact) {
    const std::string text = write_settings_text({});
    EXPECT_EQ(text, "# vantor::cvar runtime configuration. Layers: default < this file < environment < --set.\n");
    EXPECT_EQ(text.size(), 89u);
}

TEST(SettingsText, EntriesFollowTheHeaderInByteOrder) {
    const std::string text = write_settings_text({{"b", "x"}, {"B", ""}, {"_", "1"}, {"a", "p = q # r"}});
    // Byte order puts "B" (0x42) before "_" (0x5F) before "a" (0x61), whatever order the entries
    // are given in. 89 is the header length that the test above fixes, so a changed header moves
    // this offset too.
    EXPECT_EQ(text.substr(89), "B = \n_ = 1\na = p = q # r\nb = x\n");
}

TEST(SettingsText, ReadsEntriesAndSkipsBlankCommentAndNamelessLines) {
    const ReadResult result = read(
        "# vantor::cvar header\n"
        "\n"
        "   \t\n"
        "  # indented comment = 1\n"
        "  alpha = 1 \n"
        "beta=two\n"
        "no equals here  \n"
        " = orphan\n"
        "=\n"
        "url = http://x/?a=b#frag\n"
        "empty =\r\n"
        "\tcr = yes\r\n"
        "na#me = v\n"
        "last = end");
    // Only the first '=' splits a line, and '#' opens a comment only as the first non-blank
    // character, so the url keeps its later '=' and its '#'. The carriage return of a CRLF line
    // end is trimmed like a blank.
    const std::vector<Entry> expected = {
        {"alpha", "1"},
        {"beta", "two"},
        {"url", "http://x/?a=b#frag"},
        {"empty", ""},
        {"cr", "yes"},
        {"na#me", "v"},
        {"last", "end"},
    };
    EXPECT_EQ(result.entries, expected);
    // Lines with an '=' but no name, such as " = orphan", reach neither callback.
    EXPECT_EQ(result.lines_without_equals, std::vector<std::string>{"no equals here"});
}

TEST(SettingsText, WrittenEntriesReadBackUnchanged) {
    const SettingsEntries entries = {{"A", "1"}, {"empty", ""}, {"path", "/a b/c=d#e"}, {"x.y-z", "0.6"}};
    const ReadResult result = read(write_settings_text(entries));
    EXPECT_EQ(result.entries, std::vector<Entry>(entries.begin(), entries.end()));
    EXPECT_TRUE(result.lines_without_equals.empty());
}

}  // namespace
