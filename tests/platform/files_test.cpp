/*
 * Exercises atomic file replacement against real directories, modes, links and competing threads,
 * then two small path helpers. Each replacement test sets up what stands at or near the target,
 * writes, and compares the contents, the mode and the exact set of names left in the directory.
 * That last comparison is what catches a forgotten temporary. Failed writes must leave the
 * existing entries alone and report the path the caller passed in.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Reads in binary and through the stream buffer, so NUL bytes and line ends come back unchanged.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void put(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// The mode bits as the system has them, umask and all.
mode_t mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // Drops the file type bits and keeps the permission, set-id and sticky bits, so the result
    // compares directly with a value such as 0600.
    return status.st_mode & 07777;
}

class AtomicWrite : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tandrel-files-" + std::to_string(getpid()));
        // A run that was killed may have left a directory under a process id that is now in use
        // again; the exact name checks need an empty one.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Every name in the directory: a temporary left behind would show here.
    std::set<std::string> names_in(const fs::path& dir) const {
        std::set<std::string> names;
        // The iterator leaves out "." and "..", and the set makes the unspecified order of the
        // entries irrelevant.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
        return names;
    }

    fs::path dir_;
};

TEST_F(AtomicWrite, ReplacesTheFileAndLeavesNoTemporary) {
    fs::path target = dir_ / "settings.ini";
    put(target, "old");
    std::string error;
    // The length is given because the text holds a NUL: 3 + 1 + 5 = 9 bytes. Built from the bare
    // literal, the view would end after "new".
    ASSERT_TRUE(platform::write_file_atomically(target, std::string_view("new\0bytes", 9), error)) << error;
    EXPECT_EQ(read_file(target), std::string("new\0bytes", 9));
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"settings.ini"});
}

// Whatever a crash or another program left at the name the temporary once had is neither used
// nor in the way, and stays as it was.
TEST_F(AtomicWrite, WhatStandsAtTheOldTemporaryNameNeitherBlocksNorTakesTheWrite) {
    const fs::path elsewhere = dir_ / "elsewhere";
    const struct {
        const char* what;
        void (*make)(const fs::path& at, const fs::path& elsewhere);
    } cases[] = {
        {"a stale file", [](const fs::path& at, const fs::path&) { put(at, "a much longer stale temporary file"); }},
        {"a directory", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
        {"a link", [](const fs::path& at, const fs::path& elsewhere) { fs::create_symlink(elsewhere, at); }},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty directory, or the entry made at card.tmp by the case
        // before would get in the way of the next one.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        put(elsewhere, "kept");
        const fs::path target = dir_ / "card";
        const fs::path old = dir_ / "card.tmp";
        c.make(old, elsewhere);
        // symlink_status describes the link itself. Plain status would follow it to "elsewhere"
        // and report a regular file.
        const fs::file_type type = fs::symlink_status(old).type();
        std::string error;
        ASSERT_TRUE(platform::write_file_atomically(target, "short", error)) << c.what << ": " << error;
        EXPECT_EQ(read_file(target), "short") << c.what;
        EXPECT_EQ(fs::symlink_status(old).type(), type) << c.what;
        // In the link case, a write that went through card.tmp would have landed in this file.
        EXPECT_EQ(read_file(elsewhere), "kept") << c.what;
        EXPECT_EQ(names_in(dir_), (std::set<std::string>{"card", "card.tmp", "elsewhere"})) << c.what;
    }
}

// The replaced file keeps what the user gave the old one; a new file is readable by everyone but
// a private one, however it was before, by its owner alone.
TEST_F(AtomicWrite, TheNewFileKeepsTheOldModeAndAPrivateOneIsTheOwnersAlone) {
    // The mode before the write and the one expected after it. Shared access carries an existing
    // mode over, even 0755 or 0666, while OwnerOnly narrows 0644 to 0600.
    const struct {
        const char* name;
        std::optional<mode_t> before;  // none: no file yet
        platform::FileAccess access;
        mode_t after;
    } cases[] = {
        {"card", 0600, platform::FileAccess::Shared, 0600},
        {"settings.ini", 0640, platform::FileAccess::Shared, 0640},
        {"script", 0755, platform::FileAccess::Shared, 0755},
        {"wide", 0666, platform::FileAccess::Shared, 0666},
        {"fresh", std::nullopt, platform::FileAccess::Shared, 0644},
        {"token", 0644, platform::FileAccess::OwnerOnly, 0600},
        {"new-token", std::nullopt, platform::FileAccess::OwnerOnly, 0600},
    };
    for (const auto& c : cases) {
        const fs::path target = dir_ / c.name;
        if (c.before) {
            put(target, "old");
            // Set explicitly, since the mode of a file made by ofstream depends on the umask: with
            // 022, 0666 would come out as 0644.
            ASSERT_EQ(::chmod(target.c_str(), *c.before), 0);
        }
        std::string error;
        ASSERT_TRUE(platform::write_file_atomically(target, "new", error, c.access)) << c.name << ": " << error;
        EXPECT_EQ(read_file(target), "new") << c.name;
        EXPECT_EQ(mode_of(target), c.after) << c.name;
    }
}

// A link at the path stays a link, and the file it ends at gets the bytes, in its own directory
// and with its own mode.
TEST_F(AtomicWrite, ALinkAtThePathIsFollowedAndItsTargetReplaced) {
    fs::create_directories(dir_ / "cards" / "real");
    fs::create_directories(dir_ / "links");
    const fs::path card = dir_ / "cards" / "real" / "card1.mcd";
    put(card, "old card");
    ASSERT_EQ(::chmod(card.c_str(), 0600), 0);
    // A relative link to an absolute one to the card, and a relative one straight to it.
    fs::create_symlink(card, dir_ / "cards" / "current");
    // A relative link is resolved from the directory that holds it, not from the working
    // directory: links/../cards/current, then the absolute path to the card.
    fs::create_symlink("../cards/current", dir_ / "links" / "card");
    fs::create_symlink("real/card1.mcd", dir_ / "cards" / "direct");

    std::string error;
    for (const auto& [link, contents] : {std::pair{dir_ / "links" / "card", "via two links"},
                                         std::pair{dir_ / "cards" / "direct", "via one link"}}) {
        ASSERT_TRUE(platform::write_file_atomically(link, contents, error)) << link << ": " << error;
        EXPECT_EQ(read_file(card), contents) << link;
        EXPECT_EQ(mode_of(card), 0600u) << link;
    }
    // Reads the stored link text without resolving it. A rename onto the given path, rather than
    // onto the end of the chain, would have put a regular file here.
    EXPECT_EQ(fs::read_symlink(dir_ / "links" / "card"), "../cards/current");
    EXPECT_EQ(fs::read_symlink(dir_ / "cards" / "current"), card);
    EXPECT_EQ(fs::read_symlink(dir_ / "cards" / "direct"), "real/card1.mcd");
    EXPECT_EQ(names_in(dir_ / "links"), std::set<std::string>{"card"});
    EXPECT_EQ(names_in(dir_ / "cards"), (std::set<std::string>{"current", "direct", "real"}));
    EXPECT_EQ(names_in(dir_ / "cards" / "real"), std::set<std::string>{"card1.mcd"});
}

TEST_F(AtomicWrite, ADanglingLinkMakesItsTargetAndALoopOfLinksIsRefused) {
    fs::create_directories(dir_ / "real");
    // The directory real exists but real/token does not, so the link dangles until the write
    // creates its target.
    fs::create_symlink("real/token", dir_ / "token");
    std::string error;
    ASSERT_TRUE(platform::write_file_atomically(dir_ / "token", "secret", error, platform::FileAccess::OwnerOnly))
        << error;
    EXPECT_TRUE(fs::is_symlink(dir_ / "token"));
    EXPECT_EQ(read_file(dir_ / "real" / "token"), "secret");
    EXPECT_EQ(mode_of(dir_ / "real" / "token"), 0600u);

    // Following a leads to b and back to a without end, so resolving has to give up with an error.
    fs::create_symlink("b", dir_ / "a");
    fs::create_symlink("a", dir_ / "b");
    EXPECT_FALSE(platform::write_file_atomically(dir_ / "a", "x", error));
    // The message names the path as passed in, not a name met along the chain.
    EXPECT_EQ(error, "could not write " + (dir_ / "a").string());
    EXPECT_EQ(fs::read_symlink(dir_ / "a"), "b");
    EXPECT_EQ(fs::read_symlink(dir_ / "b"), "a");
}

// Two writers of one file each finish with their own whole contents: neither truncates, renames
// or removes the other's temporary.
TEST_F(AtomicWrite, TwoWritersOfOneFileEachWriteWhole) {
    const fs::path target = dir_ / "shared.bin";
    // Different letters and lengths (65,536 and 49,152 bytes) make a mixed, cut or overlong file
    // differ from both.
    const std::string contents[2] = {std::string(64 * 1024, 'a'), std::string(48 * 1024, 'b')};
    // Each thread counts only in its own element, and the counts are read after the joins, so no
    // lock is needed.
    int failures[2] = {0, 0};
    std::thread writers[2];
    for (int w = 0; w < 2; ++w)
        writers[w] = std::thread([&, w] {
            std::string error;
            for (int round = 0; round < 200; ++round)
                if (!platform::write_file_atomically(target, contents[w], error)) ++failures[w];
        });
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    const std::string now = read_file(target);
    // Either writer may finish last, so both results are right; only a blend of the two is wrong.
    EXPECT_TRUE(now == contents[0] || now == contents[1]) << now.size() << " bytes";
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"shared.bin"});
}

TEST_F(AtomicWrite, MissingDirectoryFailsAndNamesTheFile) {
    fs::path target = dir_ / "absent" / "file";
    std::string error;
    // The missing parent directory is not created on the caller's behalf.
    EXPECT_FALSE(platform::write_file_atomically(target, "x", error));
    EXPECT_EQ(error, "could not write " + target.string());
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(AtomicWrite, FailedRenameKeepsTheOldContentsAndRemovesTheTemporary) {
    // A directory at the target cannot be replaced by a file: the old entry must survive.
    fs::path target = dir_ / "taken";
    // The inner directory makes the target non-empty and serves as proof afterwards that nothing
    // in it was removed.
    fs::create_directories(target / "inner");
    std::string error;
    EXPECT_FALSE(platform::write_file_atomically(target, "x", error));
    // Worded differently from "could not write": here the new contents were written and only the
    // final rename failed.
    EXPECT_EQ(error, "could not replace " + target.string());
    EXPECT_TRUE(fs::is_directory(target / "inner"));
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"taken"});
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
    // Tied to the name the test program is built under; renaming that program means changing this
    // too.
    EXPECT_EQ(path->filename(), "platform_tests");
}

}  // namespace
