// The capture file: header fields, sizes after patching and closing, and an unopenable path.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/wav_writer.hpp"
#include "support/log.hpp"

namespace {

// Reads through its own stream, so it sees only bytes that have already left the writer; a file
// that cannot be opened gives an empty vector.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Assembles a little-endian value: bytes 10 B1 02 00 (hex) give 0x0002B110, which is 176400. The
// top byte is widened to 32 bits unsigned before the shift, because a byte of 0x80 or more shifted
// by 24 as an int would reach the sign bit. Nothing checks the range, so the tests assert the file
// size before they call it.
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}
std::uint16_t u16At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
std::string tagAt(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t n) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

class WavWriterTest : public testing::Test {
protected:
    // The process id and the test name keep runs in parallel from sharing a directory. googletest
    // sets the current test info before it constructs the fixture, so the name is available here.
    WavWriterTest() {
        dir = std::filesystem::temp_directory_path() /
              ("wav_writer_test_" + std::to_string(::getpid()) + "_" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir);
    }
    // Runs after the test body has returned, when the writers declared there are already
    // destroyed.
    ~WavWriterTest() override { std::filesystem::remove_all(dir); }

    // Wraps just the close, so the returned text holds what close() printed and nothing from
    // open() or the writes. googletest allows one stderr capture at a time, so callers must not
    // have one running.
    std::string closeAndCaptureLog(psx::host::WavWriter& writer) {
        testing::internal::CaptureStderr();
        writer.close();
        return testing::internal::GetCapturedStderr();
    }

    std::filesystem::path dir;
};

TEST_F(WavWriterTest, EmptyCaptureIsAValidHeaderOnly) {
    const std::string path = (dir / "empty.wav").string();
    psx::host::WavWriter writer;
    writer.open(path, 44100);
    ASSERT_NE(writer.file, nullptr);
    const std::vector<std::uint8_t> fresh = readFile(path);
    const std::string log = closeAndCaptureLog(writer);
    const std::vector<std::uint8_t> bytes = readFile(path);
    // An assertion rather than an expectation: the reads below would run past the end of a shorter
    // file.
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(tagAt(bytes, 0, 4), "RIFF");
    // The RIFF size leaves out the tag and the size field itself: 44 - 8 = 36.
    EXPECT_EQ(u32At(bytes, 4), 36u);
    EXPECT_EQ(tagAt(bytes, 8, 8), "WAVEfmt ");
    EXPECT_EQ(u32At(bytes, 16), 16u);
    EXPECT_EQ(u16At(bytes, 20), 1u);
    EXPECT_EQ(u16At(bytes, 22), 2u);
    EXPECT_EQ(u32At(bytes, 24), 44100u);
    // Bytes per second: 44100 frames of 2 channels at 2 bytes each, 44100 * 4 = 176400.
    EXPECT_EQ(u32At(bytes, 28), 176400u);
    EXPECT_EQ(u16At(bytes, 32), 4u);
    EXPECT_EQ(u16At(bytes, 34), 16u);
    EXPECT_EQ(tagAt(bytes, 36, 4), "data");
    EXPECT_EQ(u32At(bytes, 40), 0u);
    EXPECT_NE(log.find(path + ": 0 PCM bytes (0.00 s @ 44100 Hz)"), std::string::npos) << log;
    // close() clears the path as well as the file, which is why the log is compared with the local
    // copy.
    EXPECT_TRUE(writer.path.empty());
    EXPECT_EQ(writer.file, nullptr);
}

TEST_F(WavWriterTest, OneSecondCaptureHasExactSizes) {
    const std::string path = (dir / "second.wav").string();
    psx::host::WavWriter writer;
    writer.open(path, 44100);
    std::vector<std::int16_t> frames(2 * 44100);
    // A ramp that differs from sample to sample, cut to 16 bits: index 0 gives -30000, and index
    // 12345 gives 56415, stored as -9121.
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<std::int16_t>(i * 7 - 30000);
    // The count is in stereo frames, not samples: 44100 frames use all 88200 values and make
    // 176400 bytes.
    writer.writeFrames(frames.data(), 44100);
    EXPECT_EQ(writer.total, 176400u);
    const std::string log = closeAndCaptureLog(writer);
    const std::vector<std::uint8_t> bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 176444u);
    EXPECT_EQ(u32At(bytes, 4), 176436u);
    EXPECT_EQ(u32At(bytes, 40), 176400u);
    EXPECT_EQ(static_cast<std::int16_t>(u16At(bytes, 44)), frames[0]);
    // A sample from the middle, at byte 24734, shows that the data stays in step beyond the first
    // frame.
    EXPECT_EQ(static_cast<std::int16_t>(u16At(bytes, 44 + 2 * 12345)), frames[12345]);
    EXPECT_NE(log.find("176400 PCM bytes (1.00 s @ 44100 Hz)"), std::string::npos) << log;
}

TEST_F(WavWriterTest, PatchingMidCaptureKeepsTheFileValidAndTheWritePosition) {
    const std::string path = (dir / "patched.wav").string();
    psx::host::WavWriter writer;
    writer.open(path, 22050);
    const std::int16_t first[4] = {1, -1, 2, -2};
    // The two bytes of each value differ, so a swapped byte order would show.
    const std::int16_t second[2] = {0x1234, -0x1234};
    writer.writeFrames(first, 2);
    writer.patchSizes();
    const std::vector<std::uint8_t> midway = readFile(path);
    // Read while the writer still has the file open: 44 header bytes plus 2 frames of 4.
    ASSERT_EQ(midway.size(), 52u) << "the patch flushes what was written";
    EXPECT_EQ(u32At(midway, 4), 44u);
    EXPECT_EQ(u32At(midway, 40), 8u);
    EXPECT_EQ(u32At(midway, 28), 88200u);
    // Had patchSizes() left the write position in the header, this frame would overwrite it and
    // the file would not grow to 56 bytes.
    writer.writeFrames(second, 1);
    closeAndCaptureLog(writer);
    const std::vector<std::uint8_t> bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(u32At(bytes, 40), 12u);
    const std::int16_t expected[6] = {1, -1, 2, -2, 0x1234, -0x1234};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<std::int16_t>(u16At(bytes, 44 + 2 * i)), expected[i]) << i;
}

TEST_F(WavWriterTest, ReopeningTruncatesAnEarlierCapture) {
    const std::string path = (dir / "again.wav").string();
    const std::int16_t frames[8] = {};
    psx::host::WavWriter writer;
    writer.open(path, 44100);
    writer.writeFrames(frames, 4);
    closeAndCaptureLog(writer);
    psx::host::WavWriter next;
    next.open(path, 44100);
    closeAndCaptureLog(next);
    // The first capture left 44 + 16 = 60 bytes; an open that kept old contents would leave that
    // length here.
    EXPECT_EQ(readFile(path).size(), 44u);
}

TEST_F(WavWriterTest, UnopenablePathIsLoggedOnceAndTheWriterStaysInert) {
    // The directory "missing" is never created, so the open has to fail.
    const std::string path = (dir / "missing" / "x.wav").string();
    psx::host::WavWriter writer;
    // Starts before open(), since the failure is reported there, and runs on through close() to
    // show that no size line follows.
    testing::internal::CaptureStderr();
    writer.open(path, 44100);
    const std::int16_t frames[2] = {1, 2};
    writer.writeFrames(frames, 1);
    writer.patchSizes();
    writer.close();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(writer.file, nullptr);
    EXPECT_EQ(writer.total, 0u);
    EXPECT_NE(log.find("cannot open " + path), std::string::npos) << log;
    EXPECT_EQ(log.find("PCM bytes"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WavWriterTest, AFileThatCannotBeWrittenStopsTheCaptureWithAnErrorInsteadOfItsSizes) {
    // On Linux every write to this device fails with ENOSPC, a full disk without having to fill
    // one.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
    psx::host::WavWriter writer;
    writer.open("/dev/full", 44100);
    ASSERT_NE(writer.file, nullptr) << "opening succeeds: the disk is only found full on writing";
    const std::vector<std::int16_t> second(2 * 44100, 7);
    testing::internal::CaptureStderr();
    writer.writeFrames(second.data(), 44100);
    writer.patchSizes();
    // Writes again after the failure, so the calls that follow a stopped capture are exercised
    // too.
    writer.writeFrames(second.data(), 44100);
    writer.close();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(writer.file, nullptr);
    EXPECT_NE(log.find("/dev/full: the capture could not be written (No space left on device); it is stopped"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("PCM bytes"), std::string::npos) << "no sizes are reported for sound that was not kept\n"
                                                        << log;
}

}  // namespace
