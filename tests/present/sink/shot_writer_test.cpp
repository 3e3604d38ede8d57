// A read-back shot: four bytes a pixel in either byte order become the same RGB picture, and the
// line that reports it gives the share of pixels that are not black.

#include "present/sink/shot_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/machine/log_capture.hpp"
#include "tests/present/sink/png_reading.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using machine_test::captureLog;
using machine_test::countOf;

TEST(ShotWriter, EitherByteOrderGivesTheSamePictureAndTheAlphaByteIsNotLookedAt) {
    ScratchDir dir("shot-writer");
    // Red, green, blue, then black with a set fourth byte, which still counts as black.
    const std::vector<std::uint8_t> rgba = {200, 10, 20, 0, 0, 150, 0, 0, 1, 2, 255, 0, 0, 0, 0, 255};
    // The same four pixels with bytes 0 and 2 of each exchanged; the fourth byte stays in place.
    const std::vector<std::uint8_t> bgra = {20, 10, 200, 0, 0, 150, 0, 0, 255, 2, 1, 0, 0, 0, 0, 255};
    // An 11-byte header for 2 x 2, then three bytes a pixel, 23 bytes in all.
    const std::vector<std::uint8_t> expected = {'P', '6', '\n', '2', ' ', '2', '\n', '2', '5', '5', '\n', 200,
                                                10,  20,  0,    150, 0,   1,   2,    255, 0,   0,   0};
    const struct {
        const char* name;
        const std::vector<std::uint8_t>* pixels;
        bool bgra;
    } rows[] = {{"rgba.ppm", &rgba, false}, {"bgra.ppm", &bgra, true}};
    for (const auto& row : rows) {
        const std::string path = (dir / row.name).string();
        const std::string log = captureLog("", [&] {
            EXPECT_TRUE(psx::debug::writeShot("present_shot", path, row.pixels->data(), {2, 2}, row.bgra));
        });
        EXPECT_EQ(countOf(log, "[present_shot] wrote " + path + " (2x2) non-black 3/4 (75.00%)\n"), 1u) << log;
        // A single line break in the log means that the report is the one line written.
        EXPECT_EQ(countOf(log, "\n"), 1u) << log;
        EXPECT_EQ(png_test::readAll(path), expected) << row.name;
    }
}

TEST(ShotWriter, AShotThatCannotBeWrittenSaysOnItsChannelHowMuchWasNotBlack) {
    ScratchDir dir("shot-writer");
    // Puts a plain file where the second row's path needs a directory, so that directory cannot be
    // made.
    ScratchDir::put(dir / "file", "in the way");
    // One grey pixel and one black: at 2 x 1 that is 1 of 2, or 50.00%.
    const std::vector<std::uint8_t> pixels = {9, 9, 9, 0, 0, 0, 0, 0};
    const std::string blocked = (dir / "file" / "shot.ppm").string();
    const struct {
        const char* what;
        std::string path;
        // With 0 x 4 there are no pixels to divide by, and the share must still be reported as
        // 0.00.
        psx::host::TextureSize size;
        const char* share;
    } rows[] = {
        {"no pixels", (dir / "empty.ppm").string(), {0, 4}, "0.00"},
        {"a file where its directory must go", blocked, {2, 1}, "50.00"},
    };
    // Both rows must fail on the channel that was passed in, and the message must still give the
    // share although no picture was written.
    for (const auto& row : rows) {
        const std::string log = captureLog(
            "", [&] { EXPECT_FALSE(psx::debug::writeShot("gpu_shot", row.path, pixels.data(), row.size, false)); });
        EXPECT_EQ(countOf(log, "[gpu_shot:error] nothing captured for " + row.path + "; the picture was " +
                                   row.share + "% non-black\n"),
                  1u)
            << row.what << ": " << log;
    }
    // An empty picture leaves no file behind, not even one with just a header.
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.ppm"));
}

}  // namespace
