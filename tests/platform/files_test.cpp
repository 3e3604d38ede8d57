#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

class AtomicWrite : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tandrel-files-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(AtomicWrite, ReplacesTheFileAndLeavesNoTemporary) {
    fs::path target = dir_ / "settings.ini";
    std::ofstream(target) << "old";
    std::string error;
    ASSERT_TRUE(platform::write_file_atomically(target, std::string_view("new\0bytes", 9), error)) << error;
    EXPECT_EQ(read_file(target), std::string("new\0bytes", 9));
    EXPECT_FALSE(fs::exists(dir_ / "settings.ini.tmp"));
}

TEST_F(AtomicWrite, StaleTemporaryIsTruncatedAndReused) {
    fs::path target = dir_ / "card";
    std::ofstream(dir_ / "card.tmp") << "a much longer stale temporary file";
    std::string error;
    ASSERT_TRUE(platform::write_file_atomically(target, "short", error)) << error;
    EXPECT_EQ(read_file(target), "short");
}

TEST_F(AtomicWrite, AnOwnerOnlyFileIsReadableByTheUserAloneEvenOverAStaleTemporary) {
    fs::path target = dir_ / "secret";
    std::ofstream(dir_ / "secret.tmp") << "stale";
    fs::permissions(dir_ / "secret.tmp", fs::perms::all);
    std::string error;
    ASSERT_TRUE(platform::write_file_atomically(target, "token", error, platform::FileAccess::OwnerOnly)) << error;
    EXPECT_EQ(read_file(target), "token");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AtomicWrite, ALinkAtTheTemporaryIsNotWrittenThrough) {
    fs::path target = dir_ / "ram.bin";
    fs::path elsewhere = dir_ / "elsewhere";
    std::ofstream(elsewhere) << "kept";
    fs::create_symlink(elsewhere, dir_ / "ram.bin.tmp");
    std::string error;
    EXPECT_FALSE(platform::write_file_atomically(target, "dump", error));
    EXPECT_EQ(read_file(elsewhere), "kept");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(AtomicWrite, MissingDirectoryFailsAndNamesTheTemporary) {
    fs::path target = dir_ / "absent" / "file";
    std::string error;
    EXPECT_FALSE(platform::write_file_atomically(target, "x", error));
    EXPECT_EQ(error, "could not write " + (dir_ / "absent" / "file.tmp").string());
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(AtomicWrite, FailedRenameKeepsTheOldContents) {
    // A directory at the target cannot be replaced by a file: the old entry must survive.
    fs::path target = dir_ / "taken";
    fs::create_directories(target / "inner");
    std::string error;
    EXPECT_FALSE(platform::write_file_atomically(target, "x", error));
    EXPECT_EQ(error, "could not replace " + target.string());
    EXPECT_TRUE(fs::is_directory(target / "inner"));
}

TEST(PlatformPaths, AbsoluteMeansRooted) {
    EXPECT_TRUE(platform::is_absolute("/home/user"));
    EXPECT_FALSE(platform::is_absolute("relative/dir"));
    EXPECT_FALSE(platform::is_absolute(""));
}

TEST(PlatformPaths, ExecutablePathNamesThisTestProgram) {
    std::optional<fs::path> path = platform::executable_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "platform_tests");
}

}  // namespace
