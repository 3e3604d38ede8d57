/*
 * Runs the file helpers against a scratch directory made afresh for each test and removed
 * afterwards. The tests check results, exact messages and, through names, the paths left on disk,
 * so a leftover temporary or stray directory makes them fail. Writing is expected to be all or
 * nothing: the target takes the complete new bytes or keeps what it had. Reading is expected to
 * refuse a wrong kind of file or too large a size with a message.
 */
#include "support/file_helpers.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/file_size_limit.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using psx::host::ensure_parent_directory;
using psx::host::find_single_file;
using psx::host::path_exists;
using psx::host::read_file;
using psx::host::write_file;
using psx::host::write_user_data_file;

// Reads through a plain stream, so the write tests do not depend on read_file. A file that cannot
// be opened also comes back as an empty string, so an empty result alone does not prove that the
// file exists.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the bytes are in the file when put
// returns. Parent directories are not made and have to exist.
void put(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

class FileHelpers : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes that run at the same time apart.
        // Removing the directory first clears what a run that ended before TearDown may have left
        // under the same name.
        dir_ = fs::temp_directory_path() /
               ("tandrel-files-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string at(std::string_view name) const { return (dir_ / name).string(); }

    // Every name in the directory, below it too: a temporary or a directory left behind shows.
    std::set<std::string> names() const {
        std::set<std::string> found;
        // By default the iterator does not step into linked directories, so a link is listed as a
        // name and its target's content is not.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_))
            found.insert(entry.path().lexically_relative(dir_));
        return found;
    }

    fs::path dir_;
};

TEST_F(FileHelpers, PathExistsForAnythingAtThePath) {
    put(dir_ / "file", "x");
    EXPECT_TRUE(path_exists(at("file")));
    EXPECT_TRUE(path_exists(dir_.string()));
    EXPECT_FALSE(path_exists(at("missing")));
    // A path that leads through a regular file counts as absent.
    EXPECT_FALSE(path_exists(at("file/below")));
}

TEST_F(FileHelpers, EnsureParentDirectory) {
    // A bare name has no directory part, so there is nothing to create and the call succeeds.
    EXPECT_TRUE(ensure_parent_directory("bare-name"));
    EXPECT_FALSE(fs::exists("bare-name"));
    EXPECT_TRUE(ensure_parent_directory(at("a/b/file")));
    EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));
    EXPECT_FALSE(fs::exists(dir_ / "a" / "b" / "file"));
    EXPECT_TRUE(ensure_parent_directory(at("a/b/file")));  // already there
    put(dir_ / "plain", "x");
    // "plain" is a regular file, so no directory can be made below it.
    EXPECT_FALSE(ensure_parent_directory(at("plain/sub/file")));
}

TEST_F(FileHelpers, WriteFileMakesParentsAndReplacesTheWholeFile) {
    const std::string path = at("deep/er/out.bin");
    std::string error = "untouched";
    // The zero byte in the middle shows that the given size decides the length, not a terminator.
    const char bytes[] = {'a', '\0', 'b'};
    ASSERT_TRUE(write_file(path, bytes, sizeof bytes, error));
    EXPECT_EQ(contents(path), std::string(bytes, sizeof bytes));
    ASSERT_TRUE(write_file(path, "xy", 2, error));
    EXPECT_EQ(contents(path), "xy");
    // A null pointer with size zero is a valid request for an empty file, and it still replaces
    // the old content.
    ASSERT_TRUE(write_file(path, nullptr, 0, error));
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    // Success leaves the error text as it was, so a caller has to go by the return value and not
    // by whether the text is empty.
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(names(), (std::set<std::string>{"deep", "deep/er", "deep/er/out.bin"}));
}

TEST_F(FileHelpers, WriteFileRefusalsNameTheFileAndMakeNothing) {
    put(dir_ / "blocker", "a file where a directory is wanted");
    std::string error;
    EXPECT_FALSE(write_file(at("blocker/sub/out.bin"), "x", 1, error));
    EXPECT_EQ(error, "cannot create the directory for '" + at("blocker/sub/out.bin") + "'");

    // Two links that name each other end at no file to replace.
    fs::create_symlink("b", dir_ / "a");
    fs::create_symlink("a", dir_ / "b");
    EXPECT_FALSE(write_file(at("a"), "new", 3, error));
    EXPECT_EQ(error, "cannot open '" + at("a") + "' for writing");
    EXPECT_EQ(names(), (std::set<std::string>{"a", "b", "blocker"}));
}

// A path that names no file cannot be written, and is refused before any directory of it is made.
TEST_F(FileHelpers, APathThatNamesNoFileIsRefusedBeforeAnythingIsMade) {
    // names looks only below dir_, so the row "relative/" proves something only while relative
    // paths resolve there.
    const InDirectory here(dir_);
    fs::create_directory(dir_ / "sub");
    // A trailing slash, "." or ".." leaves no file name at the end of the path. The rows with
    // "new" have a missing parent: if directories were made before the check, "new" would stay
    // behind and show up in names.
    for (const std::string& path : {std::string(""), at("sub") + "/", at("sub") + "/.", at("sub") + "/..",
                                    at("new") + "/", at("new/deeper") + "/", std::string("relative/"),
                                    at("new/..")}) {
        std::string error;
        EXPECT_FALSE(write_file(path, "new", 3, error)) << path;
        EXPECT_EQ(error, "cannot open '" + path + "' for writing");
        EXPECT_EQ(names(), std::set<std::string>{"sub"}) << path;
    }
}

TEST_F(FileHelpers, AWriteThatFailsPartWayLeavesTheOldFileAsItWas) {
    const std::string path = at("save.bin");
    put(path, "the previous save");
    const std::vector<char> large(1 << 16, 'n');
    std::string error;
    bool written = true;
    {
        // The 65536 bytes do not fit under a limit of 4096, so the write breaks off part-way. The
        // inner block ends the limit's lifetime before the checks run, which is why written is
        // declared outside it.
        FileSizeLimit limit(4096);
        written = write_file(path, large.data(), large.size(), error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "writing 65536 bytes to '" + path + "' failed");
    EXPECT_EQ(contents(path), "the previous save");
    // The partly written bytes must not stay behind under another name either.
    EXPECT_EQ(names(), std::set<std::string>{"save.bin"});
}

TEST_F(FileHelpers, AFinishedWriteThatCannotTakeThePathIsRemoved) {
    const fs::path occupied = dir_ / "occupied";
    // A file cannot take the place of a directory, so this write fails although its 3 bytes are no
    // problem in themselves. The names check then shows that no temporary remains and that the
    // directory keeps its content.
    fs::create_directories(occupied / "inside");
    std::string error;
    EXPECT_FALSE(write_file(occupied.string(), "abc", 3, error));
    EXPECT_EQ(error, "writing 3 bytes to '" + occupied.string() + "' failed");
    EXPECT_EQ(names(), (std::set<std::string>{"occupied", "occupied/inside"}));
}

TEST_F(FileHelpers, ReadFile) {
    std::string error = "untouched";
    // The explicit length is needed because the literal holds a zero byte; without it the string
    // would end after the first byte.
    put(dir_ / "bytes", std::string("\x01\0\xff", 3));
    EXPECT_EQ(read_file(at("bytes"), 3, error), (std::vector<std::uint8_t>{0x01, 0x00, 0xFF}));
    fs::create_symlink("bytes", dir_ / "link");
    EXPECT_EQ(read_file(at("link"), 3, error), (std::vector<std::uint8_t>{0x01, 0x00, 0xFF}));
    put(dir_ / "empty", "");
    // An empty file is a success even with a bound of 0. The optional keeps it apart from a
    // failure, which has no value at all.
    const auto empty = read_file(at("empty"), 0, error);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(error, "untouched");

    EXPECT_FALSE(read_file(at("missing"), 3, error).has_value());
    EXPECT_EQ(error, "cannot open '" + at("missing") + "' for reading");
}

// Only a regular file within the caller's bound is read: a FIFO would hold the reader until some
// writer came, a device may never end, and a file's reported size is no amount to allocate
// unchecked (a sparse one costs its writer nothing).
TEST_F(FileHelpers, ReadFileRefusesWhatIsNoRegularFileOrTooLargeWithoutWaitingOrThrowing) {
    put(dir_ / "four", "four");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // The link itself is acceptable, as the test above shows, so what counts is the kind of file
    // it leads to.
    fs::create_symlink(dir_ / "fifo", dir_ / "to-fifo");
    constexpr std::uintmax_t kTenTebibytes = std::uintmax_t{10} << 40;
    put(dir_ / "sparse", "");
    // Growing a file this way sets its size without writing the bytes, but the file system has to
    // permit a file that large. 10 times 2 to the 40th is 10995116277760, the number the message
    // must show, against a bound of 2 to the 30th, 1073741824.
    fs::resize_file(dir_ / "sparse", kTenTebibytes);
    const std::string notRegular = "': it is not a regular file";
    const struct {
        std::string path;
        std::uint64_t bound;
        std::string error;
    } cases[] = {
        {at("fifo"), 64, "cannot read '" + at("fifo") + notRegular},
        {at("to-fifo"), 64, "cannot read '" + at("to-fifo") + notRegular},
        {"/dev/zero", 64, "cannot read '/dev/zero" + notRegular},
        {"/dev/null", 64, "cannot read '/dev/null" + notRegular},
        {dir_.string(), 64, "cannot read '" + dir_.string() + notRegular},
        {at("four"), 3, "cannot read '" + at("four") + "': its 4 bytes are more than the 3 such a file may hold"},
        {at("sparse"), std::uint64_t{1} << 30,
         "cannot read '" + at("sparse") + "': its 10995116277760 bytes are more than the 1073741824 such a file may hold"},
    };
    for (const auto& c : cases) {
        std::string error;
        std::optional<std::vector<std::uint8_t>> bytes;
        EXPECT_NO_THROW(bytes = read_file(c.path, c.bound, error)) << c.path;
        EXPECT_FALSE(bytes.has_value()) << c.path;
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    // The bound is inclusive: 4 bytes pass with a bound of 4, while the table refuses the same
    // file with 3.
    EXPECT_EQ(read_file(at("four"), 4, error), (std::vector<std::uint8_t>{'f', 'o', 'u', 'r'}));
}

TEST_F(FileHelpers, FindSingleFileMatchesRegularFilesInAnyCase) {
    testing::internal::CaptureStderr();
    // A missing directory and one without a match give the same empty string, and neither logs
    // anything.
    EXPECT_EQ(find_single_file(at("missing"), ".chd"), "");
    EXPECT_EQ(find_single_file(dir_.string(), ".chd"), "");
    // None of the next four entries counts: a directory, a name that does not end in the
    // extension, a name without the point, and a link whose target is missing.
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
    // With two candidates the first one met wins, and directory order is unspecified. The expected
    // name is therefore taken from a walk over the same directory instead of being written down.
    std::string first;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
        if (entry.path().filename() == "Image.ChD" || entry.path().filename() == "link.chd") {
            first = entry.path().string();
            break;
        }
    testing::internal::CaptureStderr();
    EXPECT_EQ(find_single_file(dir_.string(), ".CHD"), first);
    const std::string log = testing::internal::GetCapturedStderr();
    // The warning repeats the extension as the caller spelled it, not as the files have it.
    EXPECT_NE(log.find("[fs:warn] multiple .CHD candidates in " + dir_.string() + "; using " + first + "\n"),
              std::string::npos)
        << log;
}

TEST_F(FileHelpers, WriteUserDataFileReplacesTheTargetOnlyWhenTheWriterSucceeds) {
    const fs::path target = dir_ / "title" / "disc-path";
    // The returned writer holds only a view of the line, so the text must outlive the call; the
    // string literals passed below do.
    const auto text = [](std::string_view line) { return [line](std::ostream& out) { out << line << '\n'; }; };

    EXPECT_EQ(write_user_data_file(std::nullopt, std::ios::out, text("x")), "the title has no user-data directory");
    // A relative target is refused, and the message names its parent directory, which must not
    // have been created.
    EXPECT_EQ(write_user_data_file(fs::path("relative/disc-path"), std::ios::out, text("x")),
              "cannot create relative: directory must be an absolute path");
    EXPECT_FALSE(fs::exists("relative"));

    EXPECT_EQ(write_user_data_file(target, std::ios::out, text("/discs/first.chd")), std::nullopt);
    EXPECT_EQ(contents(target), "/discs/first.chd\n");
    EXPECT_EQ(names(), (std::set<std::string>{"title", "title/disc-path"}));

    // A writer reports failure through the stream's state. "half" has already gone into the stream
    // by then, so the unchanged target shows that the output does not go straight into it.
    const auto failing = [](std::ostream& out) {
        out << "half";
        out.setstate(std::ios::failbit);
    };
    EXPECT_EQ(write_user_data_file(target, std::ios::out, failing), "cannot write " + target.string());
    EXPECT_EQ(contents(target), "/discs/first.chd\n");
    EXPECT_EQ(names(), (std::set<std::string>{"title", "title/disc-path"}));

    EXPECT_EQ(write_user_data_file(target, std::ios::binary, text("/discs/second.chd")), std::nullopt);
    EXPECT_EQ(contents(target), "/discs/second.chd\n");
    EXPECT_EQ(names(), (std::set<std::string>{"title", "title/disc-path"}));
}

// The user's choices about the file stay: its mode, and a link they put at its name.
TEST_F(FileHelpers, WriteUserDataFileKeepsTheModeAndALinkAtTheName) {
    fs::create_directories(dir_ / "kept" / "logos");
    fs::create_directories(dir_ / "title");
    const fs::path kept = dir_ / "kept" / "logos" / "logo";
    put(kept, "old logo");
    // chmod is not subject to the umask, so the file has exactly this mode before the write. A
    // replacement made with usual default permissions would differ from it.
    ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
    // A relative link target is resolved from the link's own directory, title, so this one leads
    // to kept/logos/logo.
    fs::create_symlink("../kept/logos/logo", dir_ / "title" / "logo");
    // Where an earlier version staged its bytes: a name of someone else's now.
    fs::create_directory(dir_ / "title" / "logo.pending");

    EXPECT_EQ(write_user_data_file(dir_ / "title" / "logo", std::ios::binary, [](std::ostream& out) { out << "rgba"; }),
              std::nullopt);
    EXPECT_EQ(contents(kept), "rgba");
    // read_symlink returns the stored target text, so this shows that the link was neither
    // replaced by a file nor rewritten as an absolute path.
    EXPECT_EQ(fs::read_symlink(dir_ / "title" / "logo"), "../kept/logos/logo");
    struct stat status {};
    ASSERT_EQ(::stat(kept.c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(names(), (std::set<std::string>{"kept", "kept/logos", "kept/logos/logo", "title", "title/logo",
                                               "title/logo.pending"}));
}

TEST_F(FileHelpers, WriteUserDataFileReportsATargetItCannotReplace) {
    const fs::path target = dir_ / "logo";
    fs::create_directories(target / "inside");
    // The expected reason is built from EISDIR, so the test does not depend on how the platform
    // words that error.
    EXPECT_EQ(write_user_data_file(target, std::ios::binary, [](std::ostream& out) { out << "rgba"; }),
              "cannot replace " + target.string() + ": " + std::generic_category().message(EISDIR));
    EXPECT_TRUE(fs::is_directory(target / "inside"));
}

}  // namespace
