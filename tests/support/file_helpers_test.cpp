#include "support/file_helpers.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;
using psx::host::ensure_parent_directory;
using psx::host::find_single_file;
using psx::host::path_exists;
using psx::host::read_file;
using psx::host::write_file;
using psx::host::write_user_data_file;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// Files written past `bytes` fail with EFBIG while it lives; the one failure a test running as
// root can still provoke in the middle of a write.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

class FileHelpers : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tandrel-files-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string at(std::string_view name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(FileHelpers, PathExistsForAnythingAtThePath) {
    put(dir_ / "file", "x");
    EXPECT_TRUE(path_exists(at("file")));
    EXPECT_TRUE(path_exists(dir_.string()));
    EXPECT_FALSE(path_exists(at("missing")));
    EXPECT_FALSE(path_exists(at("file/below")));
}

TEST_F(FileHelpers, EnsureParentDirectory) {
    EXPECT_TRUE(ensure_parent_directory("bare-name"));
    EXPECT_FALSE(fs::exists("bare-name"));
    EXPECT_TRUE(ensure_parent_directory(at("a/b/file")));
    EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));
    EXPECT_FALSE(fs::exists(dir_ / "a" / "b" / "file"));
    EXPECT_TRUE(ensure_parent_directory(at("a/b/file")));  // already there
    put(dir_ / "plain", "x");
    EXPECT_FALSE(ensure_parent_directory(at("plain/sub/file")));
}

TEST_F(FileHelpers, WriteFileMakesParentsAndReplacesTheWholeFile) {
    const std::string path = at("deep/er/out.bin");
    std::string error = "untouched";
    const char bytes[] = {'a', '\0', 'b'};
    ASSERT_TRUE(write_file(path, bytes, sizeof bytes, error));
    EXPECT_EQ(contents(path), std::string(bytes, sizeof bytes));
    ASSERT_TRUE(write_file(path, "xy", 2, error));
    EXPECT_EQ(contents(path), "xy");
    ASSERT_TRUE(write_file(path, nullptr, 0, error));
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(error, "untouched");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(FileHelpers, WriteFileRefusalsNameTheFileAndKeepTheOldBytes) {
    put(dir_ / "blocker", "a file where a directory is wanted");
    std::string error;
    EXPECT_FALSE(write_file(at("blocker/sub/out.bin"), "x", 1, error));
    EXPECT_EQ(error, "cannot create the directory for '" + at("blocker/sub/out.bin") + "'");

    // The staging name is taken by a directory, so nothing can be written at all.
    const std::string path = at("kept.bin");
    put(path, "old bytes");
    fs::create_directory(path + ".tmp");
    EXPECT_FALSE(write_file(path, "new", 3, error));
    EXPECT_EQ(error, "cannot open '" + path + "' for writing");
    EXPECT_EQ(contents(path), "old bytes");
    EXPECT_TRUE(fs::is_directory(path + ".tmp"));  // not ours to remove
}

// A path that names no file cannot be written, and the file its staging name would be is not
// someone's scratch to truncate and remove.
TEST_F(FileHelpers, APathThatNamesNoFileIsRefusedWithoutTouchingItsNeighbours) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    fs::create_directory(dir_ / "sub");
    const struct {
        std::string path;
        fs::path staging;
    } cases[] = {
        {"", dir_ / ".tmp"},
        {at("sub") + "/", dir_ / "sub" / ".tmp"},
        {at("sub") + "/.", dir_ / "sub" / "..tmp"},
        {at("sub") + "/..", dir_ / "sub" / "...tmp"},
    };
    for (const auto& c : cases) {
        put(c.staging, "someone else's");
        std::string error;
        EXPECT_FALSE(write_file(c.path, "new", 3, error)) << c.path;
        EXPECT_EQ(error, "cannot open '" + c.path + "' for writing");
        EXPECT_EQ(contents(c.staging), "someone else's") << c.path;
    }
    fs::current_path(previous);
}

TEST_F(FileHelpers, AWriteThatFailsPartWayLeavesTheOldFileAsItWas) {
    const std::string path = at("save.bin");
    put(path, "the previous save");
    const std::vector<char> large(1 << 16, 'n');
    std::string error;
    bool written = true;
    {
        FileSizeLimit limit(4096);
        written = write_file(path, large.data(), large.size(), error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "writing 65536 bytes to '" + path + "' failed");
    EXPECT_EQ(contents(path), "the previous save");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(FileHelpers, AFinishedWriteThatCannotTakeThePathIsRemoved) {
    const fs::path occupied = dir_ / "occupied";
    fs::create_directories(occupied / "inside");
    std::string error;
    EXPECT_FALSE(write_file(occupied.string(), "abc", 3, error));
    EXPECT_EQ(error, "writing 3 bytes to '" + occupied.string() + "' failed");
    EXPECT_TRUE(fs::is_directory(occupied / "inside"));
    EXPECT_FALSE(fs::exists(occupied.string() + ".tmp"));
}

TEST_F(FileHelpers, ReadFile) {
    std::string error = "untouched";
    put(dir_ / "bytes", std::string("\x01\0\xff", 3));
    EXPECT_EQ(read_file(at("bytes"), error), (std::vector<std::uint8_t>{0x01, 0x00, 0xFF}));
    put(dir_ / "empty", "");
    const auto empty = read_file(at("empty"), error);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(error, "untouched");

    EXPECT_FALSE(read_file(at("missing"), error).has_value());
    EXPECT_EQ(error, "cannot open '" + at("missing") + "' for reading");
    error.clear();
    EXPECT_FALSE(read_file(dir_.string(), error).has_value());
    EXPECT_EQ(error, "cannot open '" + dir_.string() + "' for reading");
}

TEST_F(FileHelpers, FindSingleFileMatchesRegularFilesInAnyCase) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(find_single_file(at("missing"), ".chd"), "");
    EXPECT_EQ(find_single_file(dir_.string(), ".chd"), "");
    fs::create_directory(dir_ / "folder.chd");
    put(dir_ / "image.chd.txt", "x");
    put(dir_ / "chd", "x");
    fs::create_symlink(dir_ / "nowhere.chd", dir_ / "dangling.chd");
    EXPECT_EQ(find_single_file(dir_.string(), ".chd"), "");
    put(dir_ / "Image.ChD", "x");
    EXPECT_EQ(find_single_file(dir_.string(), ".CHD"), at("Image.ChD"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    fs::remove(dir_ / "dangling.chd");
    fs::create_symlink(dir_ / "Image.ChD", dir_ / "link.chd");  // a link to a file counts
    std::string first;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
        if (entry.path().filename() == "Image.ChD" || entry.path().filename() == "link.chd") {
            first = entry.path().string();
            break;
        }
    testing::internal::CaptureStderr();
    EXPECT_EQ(find_single_file(dir_.string(), ".CHD"), first);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[fs:warn] multiple .CHD candidates in " + dir_.string() + "; using " + first + "\n"),
              std::string::npos)
        << log;
}

TEST_F(FileHelpers, WriteUserDataFileStagesThroughPending) {
    const fs::path target = dir_ / "title" / "disc-path";
    const fs::path pending = target.string() + ".pending";
    const auto text = [](std::string_view line) { return [line](std::ostream& out) { out << line << '\n'; }; };

    EXPECT_EQ(write_user_data_file(std::nullopt, std::ios::out, text("x")), "the title has no user-data directory");
    EXPECT_EQ(write_user_data_file(fs::path("relative/disc-path"), std::ios::out, text("x")),
              "cannot create relative: directory must be an absolute path");
    EXPECT_FALSE(fs::exists("relative"));

    EXPECT_EQ(write_user_data_file(target, std::ios::out, text("/discs/first.chd")), std::nullopt);
    EXPECT_EQ(contents(target), "/discs/first.chd\n");
    EXPECT_FALSE(fs::exists(pending));

    const auto failing = [](std::ostream& out) {
        out << "half";
        out.setstate(std::ios::failbit);
    };
    EXPECT_EQ(write_user_data_file(target, std::ios::out, failing), "cannot write " + pending.string());
    EXPECT_EQ(contents(target), "/discs/first.chd\n");
    EXPECT_TRUE(fs::exists(pending));

    EXPECT_EQ(write_user_data_file(target, std::ios::binary, text("/discs/second.chd")), std::nullopt);
    EXPECT_EQ(contents(target), "/discs/second.chd\n");
    EXPECT_FALSE(fs::exists(pending));
}

TEST_F(FileHelpers, WriteUserDataFileReportsATargetItCannotReplace) {
    const fs::path target = dir_ / "logo";
    fs::create_directories(target / "inside");
    EXPECT_EQ(write_user_data_file(target, std::ios::binary, [](std::ostream& out) { out << "rgba"; }),
              "cannot replace " + target.string() + ": " + std::generic_category().message(EISDIR));
    EXPECT_TRUE(fs::is_directory(target / "inside"));
}

}  // namespace
