/*
 * Exercises the lookup of a value under several candidate names, first in the process environment
 * and then in the .env file of the current directory. The fixture tests go through read_dotenv,
 * which gives an empty string when nothing is found. The last test calls the text search directly,
 * where nullopt still tells a missing name from an empty value. Names asked for are also
 * remembered for the process, and title_supplied_names returns them.
 */
#include "config/dotenv.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <span>

#include "tests/support/saved_env.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

// The names as the disc locator hands them over.
std::string read_dotenv_of(std::initializer_list<std::string_view> names) {
    return psx::config::read_dotenv(std::span(names.begin(), names.size()));
}

namespace config = psx::config;

// Runs in a working directory of its own, with ".env" holding the given text. The environment
// registry remembers every answer, so each test asks for names no other test uses.
class Dotenv : public testing::Test {
protected:
    Dotenv() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
    // The destructor body runs before the members are destroyed, so the process has left dir_ by
    // the time dir_ goes away.
    ~Dotenv() override { std::filesystem::current_path(previous_); }
    void dotenv(std::string_view text) { ScratchDir::put(dir_ / ".env", text); }

    ScratchDir dir_{"dotenv"};
    SavedEnv env_;

private:
    std::filesystem::path previous_;
};

// The name must touch its '=', so "TRIM =x" is passed over and the next line answers. Values lose
// outer blanks and the '\r' but keep their quotes, and "export" is not understood.
TEST_F(Dotenv, FileGrammar) {
    dotenv("TANDREL_DE_BLANK =/no\n"
           "   TANDREL_DE_TRIM =x\n"
           "  \tTANDREL_DE_TRIM=  /discs/one.chd  \r\n"
           "#TANDREL_DE_HASH=/commented\n"
           "export TANDREL_DE_EXPORT=/exported\n"
           "TANDREL_DE_QUOTE=\"/a b.chd\"\n"
           "TANDREL_DE_PREFIXED=/longer name\n"
           "TANDREL_DE_FIRST=\n"
           "TANDREL_DE_FIRST=/second\n"
           "TANDREL_DE_ONLY=\n");
    EXPECT_EQ(read_dotenv_of({"TANDREL_DE_BLANK"}), "");
    EXPECT_EQ(read_dotenv_of({"TANDREL_DE_TRIM"}), "/discs/one.chd");
    EXPECT_EQ(read_dotenv_of({"TANDREL_DE_HASH"}), "");
    EXPECT_EQ(read_dotenv_of({"TANDREL_DE_EXPORT"}), "");
    EXPECT_EQ(read_dotenv_of({"TANDREL_DE_QUOTE"}), "\"/a b.chd\"");
    EXPECT_EQ(read_dotenv_of({"TANDREL_DE_PREFIX"}), "");
    // The first line naming the variable ends its search, even when empty; the next name is tried.
    EXPECT_EQ(read_dotenv_of({"TANDREL_DE_FIRST"}), "");
    EXPECT_EQ(read_dotenv_of({"TANDREL_DE_ONLY", "TANDREL_DE_TRIM"}), "/discs/one.chd");
}

TEST_F(Dotenv, EnvironmentIsSearchedForEveryNameBeforeTheFile) {
    dotenv("TANDREL_DE_TITLE_DISC=/from/file.chd\n");
    env_.set("TANDREL_DE_DISC", "  /from/env.chd ");
    env_.set("TANDREL_DE_EMPTY", "   ");
    // The blank TANDREL_DE_EMPTY counts as unset, and the last name wins because it is in the
    // environment while the second is only in the file.
    EXPECT_EQ(read_dotenv_of({"TANDREL_DE_EMPTY", "TANDREL_DE_TITLE_DISC", "TANDREL_DE_DISC"}), "/from/env.chd");
    EXPECT_EQ(read_dotenv_of({"TANDREL_DE_TITLE_DISC", "TANDREL_DE_EMPTY"}), "/from/file.chd");
}

TEST_F(Dotenv, MissingFileGivesNothingAndNamesAreRemembered) {
    EXPECT_EQ(read_dotenv_of({"", "TANDREL_DE_NOWHERE"}), "");
    const auto names = config::title_supplied_names();
    EXPECT_TRUE(names.contains("TANDREL_DE_NOWHERE"));
    EXPECT_FALSE(names.contains(""));
}

TEST(DotenvText, LastLineWithoutNewlineAndNameNotFound) {
    EXPECT_EQ(config::find_dotenv_value("A=1\nTANDREL_DT_DISC= /x.chd", "TANDREL_DT_DISC"), "/x.chd");
    EXPECT_EQ(config::find_dotenv_value("TANDREL_DT_DISC=\n", "TANDREL_DT_DISC"), "");
    EXPECT_EQ(config::find_dotenv_value("TANDREL_DT_DISC\n=x\n", "TANDREL_DT_DISC"), std::nullopt);
    EXPECT_EQ(config::find_dotenv_value("", "TANDREL_DT_DISC"), std::nullopt);
}

}  // namespace
