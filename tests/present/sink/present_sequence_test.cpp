/*
 * Checks a numbered series of pictures written on request, and the log lines that tell when the
 * sink loses and regains its swapchain image. Neither needs a GPU: a sequence takes its shot as a
 * callback, and the accounting is told whether there was an image. A sequence must be armed first;
 * each capture then uses up one picture, and once none remain, further captures do nothing. Log
 * output is caught call by call, so the tests also show which call wrote a line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "present/sink/present_sequence.hpp"
#include "present/sink/swapchain_accounting.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

namespace fs = std::filesystem;
using machine_test::captureLog;
using machine_test::countOf;
using psx::present::PresentSequence;
using psx::present::SwapchainAccounting;

// Files from an earlier run are removed so that they cannot satisfy an exists check. The directory
// itself is not made again, which leaves that to the code under test.
fs::path freshDirectory(const std::string& name) {
    const fs::path dir = fs::path(TANDREL_TEST_BINARY_DIR) / "present_sequence" / name;
    fs::remove_all(dir);
    return dir;
}

// A shot that writes its path into the file, as the sink's GPU shot writes a picture.
bool fileShot(const std::string& path) {
    // The tests look for the file itself; the result only tells the sequence to count the shot as
    // written.
    std::ofstream(path) << path;
    return true;
}

TEST(PresentSequence, WritesTheArmedNumberOfPicturesThenTheDoneLine) {
    // Neither the directory nor its parent exists yet, so both have to be created along the way.
    const fs::path dir = freshDirectory("three") / "nested";
    PresentSequence sequence;
    sequence.arm(3, dir.string());
    std::vector<std::string> logs;
    // Five captures for three pictures: the third must log the done line, and the last two must
    // write and log nothing.
    for (int build = 0; build < 5; ++build) logs.push_back(captureLog("", [&] { sequence.capture(fileShot); }));
    for (const char* name : {"p0000.ppm", "p0001.ppm", "p0002.ppm"}) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_FALSE(fs::exists(dir / "p0003.ppm"));
    EXPECT_EQ(logs[0], "");
    EXPECT_EQ(logs[1], "");
    EXPECT_NE(logs[2].find("[preseq] done: 3 frames -> " + dir.string() + "\n"), std::string::npos) << logs[2];
    EXPECT_EQ(logs[3] + logs[4], "");
    EXPECT_EQ(sequence.remaining(), 0);

    // Armed again, it starts at p0000 once more.
    const fs::path again = freshDirectory("again");
    sequence.arm(1, again.string());
    sequence.capture(fileShot);
    EXPECT_TRUE(fs::exists(again / "p0000.ppm"));
}

TEST(PresentSequence, TheDoneLineCountsOnlyThePicturesWritten) {
    PresentSequence sequence;
    sequence.arm(3, freshDirectory("one-fails").string());
    // Lives outside the callback so that it counts across captures; only the second shot fails.
    // The failed shot still uses up one of the three, so the done line comes after the third
    // capture and says 2.
    int shot = 0;
    std::string log;
    for (int build = 0; build < 3; ++build)
        log += captureLog("", [&] { sequence.capture([&](const std::string&) { return ++shot != 2; }); });
    EXPECT_NE(log.find("[preseq] done: 2 frames -> "), std::string::npos) << log;
}

TEST(PresentSequence, ALongDirectoryIsKeptWhole) {
    // The path is extended below until it is longer than 200 characters.
    fs::path dir = freshDirectory("long");
    while (dir.string().size() <= 200) dir /= "a-directory-name-of-some-length";
    PresentSequence sequence;
    sequence.arm(1, dir.string());
    const std::string log = captureLog("", [&] { sequence.capture(fileShot); });
    EXPECT_TRUE(fs::exists(dir / "p0000.ppm"));
    // The newline right after the path makes a shortened directory fail the match.
    EXPECT_NE(log.find("-> " + dir.string() + "\n"), std::string::npos) << log;
}

TEST(PresentSequence, AParentThatCannotBeMadeLeavesItUnarmed) {
    const fs::path blocker = freshDirectory("blocked");
    // freshDirectory only removes, so the directory has to be made before a file can go into it.
    fs::create_directories(blocker);
    // A regular file stands where a directory would be needed, so creating the parent must fail.
    std::ofstream(blocker / "file") << "not a directory";
    PresentSequence sequence;
    const std::string dir = (blocker / "file" / "below").string();
    const std::string log = captureLog("", [&] { sequence.arm(3, dir); });
    EXPECT_NE(log.find("[preseq:error] cannot create the parent directory of " + dir +
                       "/p0000.ppm, capture not armed\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(sequence.remaining(), 0);
    // The callback would report success, so a zero here means that it was never called.
    int shots = 0;
    sequence.capture([&](const std::string&) { return ++shots > 0; });
    EXPECT_EQ(shots, 0);
}

TEST(SwapchainAccounting, IdleAndResumeAreSaidOncePerEpisodeWithTheRunningCounts) {
    SwapchainAccounting accounting;
    // Counts include the current call and run on over episodes. The first idle line has 1 skipped;
    // two more silent misses make it 3 at the resume. The second episode misses one field, yet its
    // resume line says 4.
    const struct {
        bool image;
        const char* line;  // empty: no line
    } rows[] = {
        {true, ""},
        {false, "[sinkidle] sink idle, no swapchain image (skipped 1, presented 1); the guest keeps running; SDL: "
                "gone\n"},
        {false, ""},
        {false, ""},
        {true, "[sinkidle] sink resumed (skipped 3 field(s), presented 2)\n"},
        {true, ""},
        {false, "[sinkidle] sink idle, no swapchain image (skipped 4, presented 3); the guest keeps running; SDL: "
                "gone\n"},
        {true, "[sinkidle] sink resumed (skipped 4 field(s), presented 4)\n"},
    };
    int step = 0;
    for (const auto& row : rows) {
        // The second argument is the text expected after "SDL: " in the idle line; the resume line
        // does not carry it.
        const std::string log = captureLog("", [&] { accounting.note(row.image, "gone"); });
        const std::string line = row.line;
        if (line.empty()) {
            EXPECT_EQ(log, "") << "step " << step;
        } else {
            // The count rules out a second line in the same call, which the search below would not
            // notice.
            EXPECT_EQ(countOf(log, "[sinkidle]"), 1u) << "step " << step;
            EXPECT_NE(log.find(line), std::string::npos) << "step " << step << ": " << log;
        }
        EXPECT_EQ(accounting.idle(), !row.image);
        ++step;
    }
    // Four rows of the table have an image and four have none.
    EXPECT_EQ(accounting.skipped(), 4u);
    EXPECT_EQ(accounting.presented(), 4u);
}

}  // namespace
