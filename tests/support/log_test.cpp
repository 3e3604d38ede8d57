/*
 * Pins down the exact text the log functions write: the stamp, the channel with its level suffix,
 * the escaping of arguments, the debug channel list and the cut in LineBuffer. Most tests capture
 * standard error around one call and compare the result. Settings read from the environment are
 * tested in child processes, which report back through their exit code, their standard error or a
 * file. The channel list is shared by the whole process, so tests that change it in the parent set
 * it back to empty.
 */
#include "support/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {

using vantor::log::LineBuffer;

// Matches 27 characters, trailing space included: 24 for the time, 2 for the brackets and 1 for
// the space. The bare 27 in later size and substr calls is this length, so a change to the stamp
// must change them too.
const std::string kStamp = R"(\[\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])T([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3}Z\] )";

// Needs the log to go to standard error: with TANDREL_LOG_FILE set the lines go to that file and
// the capture comes back empty.
std::string captured_line(int level, std::string_view channel, std::string_view text) {
    testing::internal::CaptureStderr();
    vantor::log::write_line(level, channel, text);
    return testing::internal::GetCapturedStderr();
}

TEST(LogLine, StampChannelAndTextMakeOneLine) {
    std::string line = captured_line(1, "cvar", "hello world");
    EXPECT_TRUE(std::regex_match(line, std::regex(kStamp + R"(\[cvar\] hello world\n)"))) << line;
    EXPECT_EQ(line.size(), 27 + std::string("[cvar] hello world\n").size());
}

// Levels outside 0 to 3 get no suffix. Level 0 is written although nothing here enables "gpu",
// because write_line does not filter by channel; logf does.
TEST(LogLine, LevelDecidesTheChannelSuffix) {
    struct Case {
        int level;
        const char* suffix;
    } cases[] = {{0, ""}, {1, ""}, {2, ":warn"}, {3, ":error"}, {4, ""}, {-1, ""}};
    for (const Case& c : cases) {
        std::string line = captured_line(c.level, "gpu", "x");
        EXPECT_EQ(line.substr(27), std::string("[gpu") + c.suffix + "] x\n") << "level " << c.level;
    }
}

TEST(LogLine, LeadingNewlinesGoBeforeTheStamp) {
    std::string line = captured_line(1, "c", "\n\nmessage");
    EXPECT_TRUE(std::regex_match(line, std::regex("\n\n" + kStamp + R"(\[c\] message\n)"))) << line;

    line = captured_line(1, "c", "\n\n");
    EXPECT_TRUE(std::regex_match(line, std::regex("\n\n" + kStamp + R"(\[c\] \n)"))) << line;

    // Only leading newlines move. Inner and trailing ones stay, and the line's own newline is
    // added after them, hence two at the end.
    line = captured_line(1, "c", "a\nb\n");
    EXPECT_EQ(line.substr(27), "[c] a\nb\n\n");
}

// Drops the stamp with substr, which throws std::out_of_range if fewer than 27 characters were
// captured.
std::string captured_logf_text(std::string_view format, std::string_view argument) {
    testing::internal::CaptureStderr();
    vantor::log::logf(vantor::log::kInfo, "guest", format, argument);
    return testing::internal::GetCapturedStderr().substr(27);
}

TEST(LogLine, OutsideTextCannotEndTheLineOrForgeAnother) {
    // Control characters in an argument come out as visible escapes, except tab. The last case
    // gives its length, 8, because a string_view built from the bare literal would stop at the
    // NUL.
    struct Case {
        std::string_view argument;
        std::string_view written;
    } cases[] = {
        {"plain text stays", "plain text stays"},
        {"tab\tstays", "tab\tstays"},
        {"one\n[2026-01-01T00:00:00.000Z] [http:error] forged",
         "one\\n[2026-01-01T00:00:00.000Z] [http:error] forged"},
        {"carriage\rreturn", "carriage\\rreturn"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string_view("nul\0and\x7f", 8), "nul\\x00and\\x7f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(captured_logf_text("said: {}", c.argument), "[guest] said: " + std::string(c.written) + "\n")
            << c.written;
}

TEST(LogLine, TheProgramsOwnFormatAndFieldWidthsStayAsWritten) {
    // Escaping comes before padding: "a\nb" becomes four visible characters, so a width of 6 adds
    // two spaces. The newline in the format itself stays a real one.
    EXPECT_EQ(captured_logf_text("first\nsecond {:>6}|", "a\nb"), "[guest] first\nsecond   a\\nb|\n");
    testing::internal::CaptureStderr();
    vantor::log::logf(vantor::log::kInfo, "c", "{} {:08X} {}", std::string("s\n"), 0x80010000u, 'x');
    EXPECT_EQ(testing::internal::GetCapturedStderr().substr(27), "[c] s\\n 80010000 x\n");
}

TEST(SafeFormat, FormatsAndNeverThrows) {
    EXPECT_EQ(vantor::log::safe_format("entry 0x{:08X} {}", 0x80010000u, "ok"), "entry 0x80010000 ok");
    // Two fields with one argument compile, so the mismatch shows up only at run time. The result
    // then carries the error and, at its end, the format that failed.
    std::string failed = vantor::log::safe_format("{} and {}", 1);
    EXPECT_THAT(failed, testing::StartsWith("format failed ("));
    EXPECT_THAT(failed, testing::EndsWith("): {} and {}"));
}

// Counts how often a value is really formatted, which the output alone cannot show for a
// suppressed line.
struct CountedArgument {
    static inline int formatted = 0;
};

}  // namespace

// The unnamed namespace is closed around this because a specialization of a std template cannot be
// declared inside it. Parsing is inherited from the int formatter, and each value prints as 1.
template <>
struct std::formatter<CountedArgument> : std::formatter<int> {
    auto format(const CountedArgument&, std::format_context& context) const {
        ++CountedArgument::formatted;
        return std::formatter<int>::format(1, context);
    }
};

namespace {

TEST(DebugChannels, DisabledDebugLineFormatsNothing) {
    vantor::log::set_channels("other");
    CountedArgument::formatted = 0;
    testing::internal::CaptureStderr();
    vantor::log::logf(0, "quiet", "{}", CountedArgument{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(CountedArgument::formatted, 0);

    vantor::log::set_channels("quiet");
    testing::internal::CaptureStderr();
    vantor::log::logf(0, "quiet", "{}", CountedArgument{});
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::EndsWith("[quiet] 1\n"));
    EXPECT_EQ(CountedArgument::formatted, 1);
    // Leaves no channel enabled for tests that run later in this process.
    vantor::log::set_channels("");
}

// One Channel object is asked after each change, so an answer kept from an earlier list would fail
// here. "all" enables it without naming it.
TEST(DebugChannels, ChannelRecordFollowsEveryChange) {
    static vantor::log::Channel gpu{"gpu"};
    vantor::log::set_channels("gpu");
    EXPECT_TRUE(gpu.enabled());
    EXPECT_TRUE(gpu.enabled());
    vantor::log::set_channels("spu, cd");
    EXPECT_FALSE(gpu.enabled());
    vantor::log::set_channels("all");
    EXPECT_TRUE(gpu.enabled());
    vantor::log::set_channels("");
    EXPECT_FALSE(gpu.enabled());
    EXPECT_FALSE(vantor::log::channel_enabled("gpu"));
}

// The channel list is read from the environment once per process, so these run in a fresh
// child process each.
class FreshProcess : public testing::Test {
protected:
    // In this style the child starts the test program anew instead of continuing a fork, so it
    // inherits no channel list already read by the parent. GoogleTest restores the flag after each
    // test.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // If the variable stayed set, the next parent_temp_dir call in this process would take itself
    // for the child and create no directory.
    void TearDown() override { unsetenv("TANDREL_TEST_PARENT_PID"); }
};

// Expectations that fail in the child do not reach the parent, so the result travels as the exit
// status, with 0 for true.
int exit_code_for(bool ok) { return ok ? 0 : 1; }

TEST_F(FreshProcess, DebugListWithBlanksEmptyItemsAndAllEnablesEverything) {
    EXPECT_EXIT(
        {
            setenv("TANDREL_DEBUG", " gpu , ,all,", 1);
            std::exit(exit_code_for(vantor::log::channel_enabled("anything")));
        },
        testing::ExitedWithCode(0), "");
}

// The list splits into "GPU" and "\tcd": the spaces around the first are trimmed, while the tab
// stays part of the second name.
TEST_F(FreshProcess, DebugListIsCaseSensitiveAndTrimsOnlySpaces) {
    EXPECT_EXIT(
        {
            setenv("TANDREL_DEBUG", " GPU ,\tcd", 1);
            bool ok = vantor::log::channel_enabled("GPU") && !vantor::log::channel_enabled("gpu") &&
                      !vantor::log::channel_enabled("cd") && vantor::log::channel_enabled("\tcd");
            std::exit(exit_code_for(ok));
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(FreshProcess, EmptyOrUnsetDebugListEnablesNothing) {
    EXPECT_EXIT(
        {
            setenv("TANDREL_DEBUG", "", 1);
            std::exit(exit_code_for(!vantor::log::channel_enabled("gpu")));
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            unsetenv("TANDREL_DEBUG");
            static vantor::log::Channel gpu{"gpu"};
            std::exit(exit_code_for(!gpu.enabled()));
        },
        testing::ExitedWithCode(0), "");
}

// The override comes before the first query, so this also shows that a later query does not load
// "all" from the environment over it.
TEST_F(FreshProcess, SetChannelsOverridesTheEnvironmentForGood) {
    EXPECT_EXIT(
        {
            setenv("TANDREL_DEBUG", "all", 1);
            vantor::log::set_channels("");
            std::exit(exit_code_for(!vantor::log::channel_enabled("gpu")));
        },
        testing::ExitedWithCode(0), "");
}

// The child of a threadsafe death test runs the test body again from the start, so the
// directory is named after the parent's process and made only there.
std::filesystem::path parent_temp_dir(std::string_view name) {
    // The child inherits the variable, so with parent 4242 both sides build a name ending in
    // -4242. Call this once per test: a second call in the parent finds the variable set and skips
    // creating its directory.
    bool in_parent = std::getenv("TANDREL_TEST_PARENT_PID") == nullptr;
    if (in_parent) setenv("TANDREL_TEST_PARENT_PID", std::to_string(getpid()).c_str(), 1);
    auto dir = std::filesystem::temp_directory_path() /
               ("tandrel-log-" + std::string(name) + "-" + std::getenv("TANDREL_TEST_PARENT_PID"));
    if (in_parent) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    return dir;
}

TEST_F(FreshProcess, LogFileIsAppendedAndTakesEveryLine) {
    auto dir = parent_temp_dir("file");
    auto file = dir / "run.log";
    // The earlier line proves that the log appends. The child also passes here and finds the file
    // already present, so it does not write it again.
    if (!std::filesystem::exists(file)) std::ofstream(file) << "earlier\n";
    // The pattern ^$ requires empty standard error, so lines go to the file instead of to both.
    // The child exits inside the block, which leaves reading and removing the directory to the
    // parent.
    EXPECT_EXIT(
        {
            setenv("TANDREL_LOG_FILE", file.c_str(), 1);
            vantor::log::write_line(1, "a", "first");
            vantor::log::logf(3, "b", "second {}", 2);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^$");
    std::ifstream in(file);
    std::stringstream contents;
    contents << in.rdbuf();
    EXPECT_TRUE(std::regex_match(contents.str(), std::regex("earlier\n" + kStamp + R"(\[a\] first\n)" + kStamp +
                                                             R"(\[b:error\] second 2\n)")))
        << contents.str();
    std::filesystem::remove_all(dir);
}

// A directory cannot be opened for writing, which forces the fallback. The second line shows that
// it lasts beyond the first write.
TEST_F(FreshProcess, UnopenableLogFileSendsLinesToStandardError) {
    auto dir = parent_temp_dir("dir");
    EXPECT_EXIT(
        {
            setenv("TANDREL_LOG_FILE", dir.c_str(), 1);
            vantor::log::write_line(2, "c", "still seen");
            vantor::log::write_line(1, "c", "and again");
            std::exit(0);
        },
        testing::ExitedWithCode(0), R"(\[c:warn\] still seen.*\[c\] and again)");
    std::filesystem::remove_all(dir);
}

TEST(LineBufferTest, HoldsAtMost4096CharactersThenMarksTheCut) {
    LineBuffer buffer;
    // 4000 + 96 fills the buffer exactly, which does not count as a cut. The next append finds no
    // room, so "cd" is dropped and "..." brings the size to 4099; later text is ignored until a
    // flush.
    buffer.append(std::string(4000, 'a'));
    buffer.append(std::string(96, 'b'));
    EXPECT_EQ(buffer.text().size(), 4096u);
    EXPECT_FALSE(buffer.truncated());

    buffer.append("cd");
    EXPECT_EQ(buffer.text().size(), 4099u);
    EXPECT_THAT(buffer.text(), testing::EndsWith("b..."));
    buffer.append("more");
    EXPECT_EQ(buffer.text().size(), 4099u);

    testing::internal::CaptureStderr();
    buffer.flush(2, "trace");
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_THAT(line, testing::EndsWith("b...\n"));
    EXPECT_THAT(line.substr(27, 13), "[trace:warn] ");
    // A flush clears the text and the cut mark together, so the buffer takes new text again.
    EXPECT_TRUE(buffer.text().empty());
    EXPECT_FALSE(buffer.truncated());

    buffer.append("next");
    EXPECT_EQ(buffer.text(), "next");
}

// With nothing collected, not even a stamp and channel are written.
TEST(LineBufferTest, EmptyBufferFlushesNothing) {
    LineBuffer buffer;
    testing::internal::CaptureStderr();
    buffer.flush(1, "trace");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
