/*
 * Tests how a per-user directory path is chosen and how it is created. The path tests check name
 * and base validation directly, then through the environment variables; the EnsureDirectory tests
 * work on real directories below a scratch directory that is rebuilt for each test.
 */
#include "support/user_dirs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "tests/support/saved_env.hpp"

namespace {

namespace fs = std::filesystem;

// A refused name or base gives an empty optional. Letters, digits, dots, hyphens and underscores
// pass together in one name, although "." and ".." alone do not.
TEST(UserConfigDir, PlainNamesOnly) {
    const char* bad[] = {"", ".", "..", "a/b", "a b", "a\\b", "tändrel"};
    for (const char* name : bad) EXPECT_FALSE(psx::host::join_user_dir("/base", name).has_value()) << name;
    EXPECT_EQ(psx::host::join_user_dir("/base", "tandrel-1.x_y"), fs::path("/base/tandrel-1.x_y"));
    EXPECT_FALSE(psx::host::join_user_dir("relative", "tandrel").has_value());
    EXPECT_FALSE(psx::host::join_user_dir("", "tandrel").has_value());
}

TEST(UserConfigDir, RelativeFirstBaseFallsBackToHome) {
    // Records both variables before the direct setenv and unsetenv calls below, so its destructor
    // can put them back.
    SavedEnv saved{"XDG_CONFIG_HOME", "HOME"};
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    setenv("HOME", "/home/player", 1);
    EXPECT_EQ(psx::host::user_config_dir("tandrel"), fs::path("/home/player/.config/tandrel"));

    setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(psx::host::user_config_dir("tandrel"), fs::path("/xdg/tandrel"));
    // A usable base does not rescue a bad name.
    EXPECT_FALSE(psx::host::user_config_dir("..").has_value());

    // Now neither source gives an absolute base: one is unset and the other relative.
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "not/absolute", 1);
    EXPECT_FALSE(psx::host::user_config_dir("tandrel").has_value());
}

class EnsureDirectory : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tandrel-dirs-" + std::to_string(getpid()));
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(EnsureDirectory, CreatesMissingParents) {
    std::string error;
    EXPECT_TRUE(psx::host::ensure_directory(dir_ / "a" / "b" / "c", error)) << error;
    EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "c"));
}

TEST_F(EnsureDirectory, ExistingDirectoryIsLeftAlone) {
    std::ofstream(dir_ / "keep") << "x";
    std::string error;
    EXPECT_TRUE(psx::host::ensure_directory(dir_, error));
    EXPECT_TRUE(fs::exists(dir_ / "keep"));
}

TEST_F(EnsureDirectory, RefusesFilesAndRelativePaths) {
    std::ofstream(dir_ / "file") << "x";
    // The same string serves both calls, so the second check also shows that the earlier message
    // is replaced.
    std::string error;
    EXPECT_FALSE(psx::host::ensure_directory(dir_ / "file", error));
    EXPECT_EQ(error, "path exists but is not a directory");
    EXPECT_FALSE(psx::host::ensure_directory("relative/dir", error));
    EXPECT_EQ(error, "directory must be an absolute path");
}

}  // namespace
