// The picture writers' files: still pictures as PPM or PNG by their name, read back by SDL_image;
// the motion clip as an animated PNG, chunk by chunk; the refusals, which create nothing.

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <format>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "present/sink/apng_writer.hpp"
#include "present/sink/image_writer.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/present/sink/png_reading.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using machine_test::captureLog;
using machine_test::countOf;
using png_test::bigEndian32;
using png_test::Chunk;
using png_test::chunksOf;
using png_test::inflateRows;
using png_test::readAll;

// The pixels an independent decoder reads, as RGBA8.
std::vector<std::uint8_t> decoded(const fs::path& path, int& width, int& height) {
    // A failed load is reported without ending the test, because ASSERT macros need a function
    // that returns void. The caller then gets an empty vector, with width and height as it set
    // them.
    SDL_Surface* loaded = IMG_Load(path.c_str());
    EXPECT_NE(loaded, nullptr) << path << ": " << SDL_GetError();
    if (loaded == nullptr) return {};
    // The format names its channels from the high bits of a 32-bit value down, so on a
    // little-endian machine the bytes in memory run R, G, B, A.
    SDL_Surface* rgba = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(loaded);
    width = rgba->w;
    height = rgba->h;
    std::vector<std::uint8_t> pixels;
    for (int row = 0; row < rgba->h; ++row) {
        // SDL may pad rows, so each one is found by the pitch and just its w * 4 pixel bytes are
        // copied.
        const auto* line = static_cast<const std::uint8_t*>(rgba->pixels) + row * rgba->pitch;
        pixels.insert(pixels.end(), line, line + rgba->w * 4);
    }
    SDL_DestroySurface(rgba);
    return pixels;
}

// Gives RGB input the form that decoded() returns, with alpha 255 for each pixel.
std::vector<std::uint8_t> opaque(const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint8_t> rgba;
    // The bound is written as at + 2 < size so that an empty input does not wrap below zero; an
    // incomplete last pixel would be dropped.
    for (std::size_t at = 0; at + 2 < rgb.size(); at += 3) rgba.insert(rgba.end(), {rgb[at], rgb[at + 1], rgb[at + 2], 255});
    return rgba;
}

std::vector<std::string> typesOf(const std::vector<Chunk>& chunks) {
    std::vector<std::string> types;
    for (const Chunk& chunk : chunks) types.push_back(chunk.type);
    return types;
}

class PictureFiles : public testing::Test {
protected:
    ScratchDir dir_{"picture-files"};
};

// The sides differ so that swapped width and height show up. A frame is 15 pixels: 45 bytes as
// RGB, 60 as RGBA. Several expectations below spell out 5 and 3 as literal bytes and must change
// along with these constants.
constexpr std::int32_t kWidth = 5;
constexpr std::int32_t kHeight = 3;

// Pixels that differ from their left neighbours up and down, so the Sub filter wraps both ways.
std::vector<std::uint8_t> frames(std::size_t count) {
    std::vector<std::uint8_t> pixels(count * kWidth * kHeight * 4);
    // The RGBA frames lie back to back at 60 bytes each, so i / 60 adds the frame's index to the
    // pattern. Alpha varies as well, which lets the clip test show that it is discarded.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 71 + i / 60);
    return pixels;
}

std::vector<std::uint8_t> stillPicture() {
    std::vector<std::uint8_t> rgb(kWidth * kHeight * 3);
    // The value falls by 11 a byte and wraps: byte 23 is 2 and byte 24 is 247.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(255 - i * 11);
    return rgb;
}

// The name ".ppm" counts as a file name without an extension in std::filesystem, and
// "shot.ppm.bak" has the extension ".bak", so both come out as PNG, as does a name with no dot.
TEST_F(PictureFiles, AStillPictureIsAPpmOnlyByItsExactLowerCaseExtension) {
    const std::vector<std::uint8_t> rgb = stillPicture();
    // The rows hold relative paths, some without a parent directory, so this object stays in scope
    // over the writes and the reads back.
    const InDirectory inside(dir_.path());
    const struct {
        const char* path;
        bool ppm;
    } rows[] = {
        {"one/two/p0000.ppm", true}, {"shot.png", false}, {"shot.PPM", false},
        {"shot", false},             {".ppm", false},     {"shot.ppm.bak", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        std::string log;
        log = captureLog("", [&] { EXPECT_TRUE(psx::debug::writeImage(row.path, rgb, kWidth, kHeight)); });
        EXPECT_EQ(log, "") << "the caller says what it wrote";
        if (row.ppm) {
            // The binary PPM header is magic number, width and height, then the largest channel
            // value, each ended by a newline; the RGB bytes follow unchanged.
            std::vector<std::uint8_t> expected = {'P', '6', '\n', '5', ' ', '3', '\n', '2', '5', '5', '\n'};
            expected.insert(expected.end(), rgb.begin(), rgb.end());
            EXPECT_EQ(readAll(row.path), expected);
            continue;
        }
        // The chunk checks come before the pixel check: IHDR must be first, with big-endian width
        // at byte 0, height at byte 4, bit depth at byte 8 and colour type at byte 9.
        const std::vector<Chunk> chunks = chunksOf(readAll(row.path));
        ASSERT_FALSE(chunks.empty());
        ASSERT_EQ(chunks[0].type, "IHDR");
        EXPECT_EQ(bigEndian32(&chunks[0].body[0]), std::uint32_t{kWidth});
        EXPECT_EQ(bigEndian32(&chunks[0].body[4]), std::uint32_t{kHeight});
        EXPECT_EQ(chunks[0].body[8], 8) << "8 bits a channel";
        // SDL_image chooses the colour type; an opaque alpha channel is still an RGB picture.
        EXPECT_TRUE(chunks[0].body[9] == 2 || chunks[0].body[9] == 6) << int{chunks[0].body[9]};
        int width = 0;
        int height = 0;
        // The decoder supplies alpha 255 when the file has none, so one comparison serves both
        // accepted colour types.
        EXPECT_EQ(decoded(row.path, width, height), opaque(rgb));
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
    }
}

TEST_F(PictureFiles, APpmOfTwoByOneIsItsHeaderAndSixBytes) {
    const std::vector<std::uint8_t> rgb = {1, 2, 3, 250, 251, 252};
    // The test creates neither "a" nor "b", so a successful write shows that the writer makes the
    // missing parents itself.
    const fs::path path = dir_ / "a" / "b" / "tiny.ppm";
    ASSERT_TRUE(psx::debug::writeImage(path, rgb, 2, 1));
    EXPECT_EQ(readAll(path), (std::vector<std::uint8_t>{'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2,
                                                        3, 250, 251, 252}));
}

TEST_F(PictureFiles, ARefusedPictureCreatesNoDirectoryAndNoFile) {
    const std::vector<std::uint8_t> rgb = stillPicture();
    // The missing parent is the evidence here: if the arguments were checked after the directory
    // was made, the directory would be left behind by a refused call.
    const fs::path inMissing = dir_ / "missing" / "shot.png";
    const struct {
        const char* what;
        std::string path;
        // The spans are views into rgb, which outlives the table. The last row is one byte short,
        // 44 instead of 45.
        std::span<const std::uint8_t> pixels;
        std::int32_t width;
        std::int32_t height;
    } rows[] = {
        {"no path", "", rgb, kWidth, kHeight},
        {"no pixels", inMissing.string(), {}, kWidth, kHeight},
        {"width 0", inMissing.string(), rgb, 0, kHeight},
        {"negative height", inMissing.string(), rgb, kWidth, -3},
        {"pixels short of the size", inMissing.string(), std::span(rgb).first(rgb.size() - 1), kWidth, kHeight},
    };
    for (const auto& row : rows) {
        const std::string log =
            captureLog("", [&] { EXPECT_FALSE(psx::debug::writeImage(row.path, row.pixels, row.width, row.height)); });
        // The path is part of the expected text, so the row with an empty path looks for "path=
        // rgb=".
        const std::string start = "[image_write:error] refusing to write: path=" + row.path + " rgb=";
        EXPECT_EQ(countOf(log, start), 1u) << row.what << ": " << log;
        // The pixel pointer, then the size asked for, and nothing else.
        const std::size_t pointer = log.find(start) + start.size();
        // The pointer's text is not predictable, so the search skips to the next space and
        // compares the rest of the log to its end. The negative height must appear as given, "
        // 5x-3".
        EXPECT_EQ(log.substr(log.find(' ', pointer)), std::format(" {}x{}\n", row.width, row.height))
            << row.what << ": " << log;
        EXPECT_FALSE(fs::exists(inMissing.parent_path())) << row.what;
    }
}

// The first two rows fail while the parent directory is being made, because "file" is a regular
// file. The third has a valid parent and fails at the target itself, so just the start of its
// message is fixed.
TEST_F(PictureFiles, APictureThatCannotBeWrittenSaysWhyAndLeavesWhatWasInTheWay) {
    const std::vector<std::uint8_t> rgb = stillPicture();
    ScratchDir::put(dir_ / "file", "in the way");
    fs::create_directories(dir_ / "directory.ppm");
    const struct {
        const char* what;
        fs::path path;
        const char* line;
    } rows[] = {
        {"a file where a directory must go", dir_ / "file" / "shot.ppm",
         "[image_write:error] cannot create the parent directory of "},
        {"a file where a directory must go, PNG", dir_ / "file" / "shot.png",
         "[image_write:error] cannot create the parent directory of "},
        {"a directory at the path", dir_ / "directory.ppm", "[image_write:error] "},
    };
    for (const auto& row : rows) {
        const std::string log =
            captureLog("", [&] { EXPECT_FALSE(psx::debug::writeImage(row.path.string(), rgb, kWidth, kHeight)); });
        EXPECT_EQ(countOf(log, row.line), 1u) << row.what << ": " << log;
        // Counting newlines over the whole capture catches a second message of any kind, which the
        // check on the expected line would miss.
        EXPECT_EQ(countOf(log, "\n"), 1u) << row.what << ": one line: " << log;
    }
    // Checked after the loop, so these cover all three failed writes together.
    EXPECT_EQ(ScratchDir::contents(dir_ / "file"), "in the way");
    EXPECT_TRUE(fs::is_directory(dir_ / "directory.ppm"));
}

TEST_F(PictureFiles, AClipIsAnAnimatedPngPlayedOnceWithOneNumberedControlPerFrame) {
    const std::vector<std::uint8_t> pixels = frames(3);
    // 1000 does not fit in one byte, so the third delay also checks the high byte and the byte
    // order.
    const std::vector<std::uint16_t> delays = {40, 1, 1000};
    const fs::path path = dir_ / "report" / "motion.png";
    ASSERT_TRUE(psx::debug::writeApngClip(path, pixels, kWidth, kHeight, delays));
    // The temporary name must be gone once the call has succeeded.
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

    const std::vector<Chunk> chunks = chunksOf(readAll(path));
    // The first frame's data is in IDAT and the later frames' in fdAT, each preceded by its own
    // fcTL. The fixed indexes used below rely on this exact order.
    ASSERT_EQ(typesOf(chunks),
              (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "fcTL", "fdAT", "IEND"}));
    // Width 5, height 3, 8 bits a channel, colour type 2, which is RGB without alpha, then the
    // default compression, filter and interlace bytes.
    EXPECT_EQ(chunks[0].body, (std::vector<std::uint8_t>{0, 0, 0, 5, 0, 0, 0, 3, 8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[1].body, (std::vector<std::uint8_t>{0, 0, 0, 3, 0, 0, 0, 1})) << "three frames, played once";
    EXPECT_TRUE(chunks[8].body.empty());

    const std::size_t frameBytes = kWidth * kHeight * 4;
    // Positions of the three fcTL chunks in the list above; the data of each frame is the chunk
    // right after its control.
    const std::size_t controls[] = {2, 4, 6};
    for (std::size_t frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<std::uint8_t>& control = chunks[controls[frame]].body;
        // One sequence runs over the controls and the frame data without a gap; the default
        // image's data carries none.
        const auto sequence = static_cast<std::uint8_t>(frame == 0 ? 0 : frame * 2 - 1);
        const auto delay = delays[frame];
        // The fields are sequence number, width, height, x and y offset, delay numerator and
        // denominator, then the dispose and blend bytes. The denominator 0x03E8 is 1000, so the
        // numerator is in milliseconds. For frame 2 the sequence is 2 * 2 - 1 = 3 and the
        // numerator is 0x03 0xE8, one second.
        EXPECT_EQ(control, (std::vector<std::uint8_t>{0, 0, 0, sequence, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                                                      static_cast<std::uint8_t>(delay >> 8),
                                                      static_cast<std::uint8_t>(delay), 0x03, 0xE8, 0, 0}));
        const Chunk& data = chunks[controls[frame] + 1];
        // An fdAT body starts with its own sequence number, one above that of its control: 2 for
        // frame 1 and 4 for frame 2.
        if (frame > 0) EXPECT_EQ(bigEndian32(&data.body[0]), frame * 2);
    }
    // Reads the frames back as pixels, so the filtering and compression are checked as well as the
    // chunk layout.
    const std::vector<png_test::Frame> decodedFrames = png_test::framesOf(path, kWidth, kHeight);
    ASSERT_EQ(decodedFrames.size(), 3u);
    for (std::size_t frame = 0; frame < 3; ++frame) {
        std::vector<std::uint8_t> expected(pixels.begin() + static_cast<std::ptrdiff_t>(frame * frameBytes),
                                           pixels.begin() + static_cast<std::ptrdiff_t>((frame + 1) * frameBytes));
        // The file stores no alpha, so the alpha of the source pixels is lost and each decoded
        // pixel is opaque.
        for (std::size_t alpha = 3; alpha < expected.size(); alpha += 4) expected[alpha] = 255;
        EXPECT_EQ(decodedFrames[frame].rgba, expected) << "frame " << frame;
        EXPECT_EQ(decodedFrames[frame].delayMs, delays[frame]);
        // Frame 0 is also the still image that a reader without animation support shows, so the
        // ordinary decoder must return the same pixels.
        if (frame == 0) {
            int width = 0;
            int height = 0;
            EXPECT_EQ(decoded(path, width, height), expected) << "the default image, decoded by SDL_image";
        }
    }
}

// The spec's smallest clip: a 1 x 1 frame is one Sub row of the pixel itself; the next pixel of
// a wider row is its wrapped difference to the left one.
TEST_F(PictureFiles, AClipRowStoresItsFirstPixelAndThenWrappedDifferences) {
    // The leading 1 in each expected row is PNG's number for the Sub filter, and the source alpha
    // is left out. In the second case the differences are taken modulo 256: 0x10 - 0x20 gives
    // 0xF0, 0x07 - 0x05 gives 0x02 and 0xFF - 0x00 gives 0xFF.
    const struct {
        const char* what;
        std::int32_t width;
        std::vector<std::uint8_t> rgba;
        std::vector<std::uint8_t> row;
    } rows[] = {
        {"1 x 1", 1, {0x20, 0x80, 0xFF, 0x00}, {1, 0x20, 0x80, 0xFF}},
        {"darker after brighter", 2, {0x20, 0x05, 0x00, 0xAA, 0x10, 0x07, 0xFF, 0x55}, {1, 0x20, 0x05, 0x00, 0xF0, 0x02, 0xFF}},
    };
    for (const auto& row : rows) {
        const fs::path path = dir_ / (std::string(row.what) + ".png");
        const std::vector<std::uint16_t> delays = {40};
        ASSERT_TRUE(psx::debug::writeApngClip(path, row.rgba, row.width, 1, delays)) << row.what;
        const std::vector<Chunk> chunks = chunksOf(readAll(path));
        ASSERT_EQ(typesOf(chunks), (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "IEND"})) << row.what;
        // Index 3 is the IDAT chunk, as the type list just checked. With a height of 1, the
        // inflated data is one row: the filter byte and three bytes a pixel.
        EXPECT_EQ(inflateRows(chunks[3].body.data(), chunks[3].body.size(), row.row.size()), row.row) << row.what;
    }
}

TEST_F(PictureFiles, ARefusedClipCreatesNothingAndLeavesTheEarlierFile) {
    const fs::path path = dir_ / "motion.png";
    const std::vector<std::uint16_t> one = {17};
    // A valid clip goes in first, so that a refused call aimed at the same path has something it
    // could damage.
    ASSERT_TRUE(psx::debug::writeApngClip(path, frames(1), kWidth, kHeight, one));
    const std::vector<std::uint8_t> before = readAll(path);
    const std::vector<std::uint8_t> pixels = frames(2);
    const std::vector<std::uint16_t> two = {17, 17};
    // The frame count in the message is the number of delays, not one worked out from the pixels:
    // 60 bytes with two delays is still reported as 2 frames. In the rows without delays the empty
    // pixel data does match zero frames, so the missing frames alone are the reason to refuse.
    const struct {
        const char* what;
        std::string path;
        std::span<const std::uint8_t> frames;
        std::int32_t width;
        std::span<const std::uint16_t> delays;
        const char* line;
    } rows[] = {
        {"a byte short", path.string(), std::span(pixels).first(pixels.size() - 1), kWidth, two, "5x3, 2 frame(s)"},
        {"more delays than frames", path.string(), std::span(pixels).first(pixels.size() / 2), kWidth, two,
         "5x3, 2 frame(s)"},
        {"no delays", path.string(), {}, kWidth, {}, "5x3, 0 frame(s)"},
        {"width 0", path.string(), pixels, 0, two, "0x3, 2 frame(s)"},
        {"no path", "", pixels, kWidth, two, "5x3, 2 frame(s)"},
        {"in a missing directory", (dir_ / "missing" / "motion.png").string(), {}, kWidth, {}, "5x3, 0 frame(s)"},
    };
    for (const auto& row : rows) {
        // EXPECT is used inside the lambda because an ASSERT there would leave just the lambda,
        // not the test.
        const std::string log = captureLog("", [&] {
            EXPECT_FALSE(psx::debug::writeApngClip(row.path, row.frames, row.width, kHeight, row.delays)) << row.what;
        });
        EXPECT_EQ(countOf(log, "[image_write:error] refusing to write clip " + row.path + ": " + row.line), 1u)
            << row.what << ": " << log;
    }
    // Compared byte for byte after all the refusals, so damage done by any row that names this
    // path shows here.
    EXPECT_EQ(readAll(path), before);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// A picture replaces an earlier file by renaming a new one over it, so a reader of the earlier
// file (here: a second name of it) keeps what it had.
TEST_F(PictureFiles, AReplacedPictureIsANewFileRenamedOverTheOld) {
    // A constant fill is enough, since the new file just has to differ from the old text.
    const std::vector<std::uint8_t> rgb(kWidth * kHeight * 3, 9);
    const std::vector<std::uint16_t> delays = {17};
    // The writers have different signatures, so captureless lambdas, which convert to plain
    // function pointers, bring them to one. The clip writer needs RGBA frames and therefore
    // ignores the RGB pixels it is given.
    const struct {
        const char* name;
        bool (*write)(const std::string&, const std::vector<std::uint8_t>&, const std::vector<std::uint16_t>&);
    } writers[] = {
        {"p0000.ppm",
         [](const std::string& path, const std::vector<std::uint8_t>& pixels, const std::vector<std::uint16_t>&) {
             return psx::debug::writeImage(path, pixels, kWidth, kHeight);
         }},
        {"shot.png",
         [](const std::string& path, const std::vector<std::uint8_t>& pixels, const std::vector<std::uint16_t>&) {
             return psx::debug::writeImage(path, pixels, kWidth, kHeight);
         }},
        {"motion.png",
         [](const std::string& path, const std::vector<std::uint8_t>&, const std::vector<std::uint16_t>& frameDelays) {
             return psx::debug::writeApngClip(path, frames(1), kWidth, kHeight, frameDelays);
         }},
    };
    for (const auto& writer : writers) {
        const fs::path path = dir_ / writer.name;
        const fs::path reader = dir_ / (std::string(writer.name) + ".reader");
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the link is made.
        std::ofstream(path) << "earlier";
        // A hard link names the same file data. Writing in place would change what both names
        // show, while a rename moves just the first name to new data.
        fs::create_hard_link(path, reader);
        ASSERT_TRUE(writer.write(path.string(), rgb, delays)) << writer.name;
        EXPECT_EQ(readAll(reader), (std::vector<std::uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'})) << writer.name;
        // Shows that the write did take effect; the unchanged link alone would also pass if
        // nothing had been written.
        EXPECT_NE(readAll(path), readAll(reader)) << writer.name;
        EXPECT_FALSE(fs::exists(path.string() + ".tmp")) << writer.name;
    }
}

}  // namespace
