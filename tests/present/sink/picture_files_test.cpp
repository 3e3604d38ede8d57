#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "present/sink/apng_writer.hpp"
#include "present/sink/image_writer.hpp"
#include "tests/present/sink/png_reading.hpp"

namespace {

namespace fs = std::filesystem;
using png_test::bigEndian32;
using png_test::Chunk;
using png_test::chunksOf;
using png_test::inflateRows;
using png_test::readAll;

// The pixels an independent decoder reads, as RGBA8.
std::vector<std::uint8_t> decoded(const fs::path& path, int& width, int& height) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    EXPECT_NE(loaded, nullptr) << SDL_GetError();
    if (loaded == nullptr) return {};
    SDL_Surface* rgba = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(loaded);
    width = rgba->w;
    height = rgba->h;
    std::vector<std::uint8_t> pixels;
    for (int row = 0; row < rgba->h; ++row) {
        const auto* line = static_cast<const std::uint8_t*>(rgba->pixels) + row * rgba->pitch;
        pixels.insert(pixels.end(), line, line + rgba->w * 4);
    }
    SDL_DestroySurface(rgba);
    return pixels;
}

class PictureFiles : public testing::Test {
protected:
    fs::path dir_ = fs::path(TANDREL_TEST_BINARY_DIR) / "picture_files" /
                    testing::UnitTest::GetInstance()->current_test_info()->name();
    void SetUp() override { fs::remove_all(dir_); }
};

constexpr std::int32_t kWidth = 5;
constexpr std::int32_t kHeight = 3;

std::vector<std::uint8_t> frames(std::size_t count) {
    std::vector<std::uint8_t> pixels(count * kWidth * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 60);
    return pixels;
}

TEST_F(PictureFiles, AClipIsAnAnimatedPngWithOneControlPerFrameInSequenceAndItsDelays) {
    const std::vector<std::uint8_t> pixels = frames(3);
    const std::vector<std::uint16_t> delays = {40, 1, 1000};
    const fs::path path = dir_ / "motion.png";
    ASSERT_TRUE(psx::debug::writeApngClip(path, pixels, kWidth, kHeight, delays));
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

    const std::vector<Chunk> chunks = chunksOf(readAll(path));
    std::vector<std::string> types;
    for (const Chunk& chunk : chunks) types.push_back(chunk.type);
    EXPECT_EQ(types,
              (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "fcTL", "fdAT", "IEND"}));
    if (types.size() != 9) return;
    EXPECT_EQ(bigEndian32(&chunks[0].body[0]), 5u);
    EXPECT_EQ(bigEndian32(&chunks[0].body[4]), 3u);
    EXPECT_EQ(chunks[0].body[9], 6);  // RGBA
    EXPECT_EQ(bigEndian32(&chunks[1].body[0]), 3u);  // frames
    EXPECT_EQ(bigEndian32(&chunks[1].body[4]), 0u);  // loops for ever

    const std::size_t frameBytes = kWidth * kHeight * 4;
    const std::size_t controls[] = {2, 4, 6};
    for (std::size_t frame = 0; frame < 3; ++frame) {
        const std::vector<std::uint8_t>& control = chunks[controls[frame]].body;
        ASSERT_EQ(control.size(), 26u);
        // One sequence runs over the controls and the frame data; the default image has none.
        EXPECT_EQ(bigEndian32(&control[0]), frame == 0 ? 0 : frame * 2 - 1);
        EXPECT_EQ(bigEndian32(&control[4]), 5u);
        EXPECT_EQ(bigEndian32(&control[8]), 3u);
        EXPECT_EQ(control[20] << 8 | control[21], delays[frame]);
        EXPECT_EQ(control[22] << 8 | control[23], 1000);
        const Chunk& data = chunks[controls[frame] + 1];
        const std::size_t skip = frame == 0 ? 0 : 4;
        if (frame > 0) EXPECT_EQ(bigEndian32(&data.body[0]), frame * 2);
        const std::vector<std::uint8_t> raw =
            inflateRows(data.body.data() + skip, data.body.size() - skip, (kWidth * 4 + 1) * kHeight);
        for (std::int32_t row = 0; row < kHeight; ++row) {
            const std::size_t rowAt = row * (kWidth * 4 + 1);
            EXPECT_EQ(raw[rowAt], 0);
            EXPECT_TRUE(std::equal(raw.begin() + static_cast<std::ptrdiff_t>(rowAt + 1),
                                   raw.begin() + static_cast<std::ptrdiff_t>(rowAt + 1 + kWidth * 4),
                                   pixels.begin() + static_cast<std::ptrdiff_t>(frame * frameBytes + row * kWidth * 4)))
                << "frame " << frame << " row " << row;
        }
    }

    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> first = decoded(path, width, height);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(first, std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + frameBytes));
}

TEST_F(PictureFiles, ARefusedClipLeavesTheEarlierFile) {
    const fs::path path = dir_ / "motion.png";
    const std::vector<std::uint16_t> one = {17};
    ASSERT_TRUE(psx::debug::writeApngClip(path, frames(1), kWidth, kHeight, one));
    const std::vector<std::uint8_t> before = readAll(path);
    const std::vector<std::uint16_t> two = {17, 17};
    EXPECT_FALSE(psx::debug::writeApngClip(path, frames(1), kWidth, kHeight, two));
    EXPECT_FALSE(psx::debug::writeApngClip(path, {}, kWidth, kHeight, {}));
    EXPECT_FALSE(psx::debug::writeApngClip(path, frames(1), 0, kHeight, one));
    EXPECT_EQ(readAll(path), before);
}

TEST_F(PictureFiles, AStillPictureIsAPpmOrAPngByItsName) {
    std::vector<std::uint8_t> rgb(kWidth * kHeight * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(255 - i * 11);

    const fs::path ppm = dir_ / "nested" / "p0000.ppm";
    ASSERT_TRUE(psx::debug::writeImage(ppm, rgb, kWidth, kHeight));
    std::vector<std::uint8_t> expected = {'P', '6', '\n', '5', ' ', '3', '\n', '2', '5', '5', '\n'};
    expected.insert(expected.end(), rgb.begin(), rgb.end());
    EXPECT_EQ(readAll(ppm), expected);

    const fs::path png = dir_ / "shot.png";
    ASSERT_TRUE(psx::debug::writeImage(png, rgb, kWidth, kHeight));
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> rgba = decoded(png, width, height);
    ASSERT_EQ(rgba.size(), std::size_t{kWidth * kHeight * 4});
    for (std::size_t pixel = 0; pixel < std::size_t{kWidth * kHeight}; ++pixel) {
        EXPECT_EQ(rgba[pixel * 4 + 0], rgb[pixel * 3 + 0]);
        EXPECT_EQ(rgba[pixel * 4 + 1], rgb[pixel * 3 + 1]);
        EXPECT_EQ(rgba[pixel * 4 + 2], rgb[pixel * 3 + 2]);
        EXPECT_EQ(rgba[pixel * 4 + 3], 255);
    }

    const std::vector<std::uint8_t> before = readAll(ppm);
    EXPECT_FALSE(psx::debug::writeImage(ppm, std::span(rgb).first(10), kWidth, kHeight));
    EXPECT_EQ(readAll(ppm), before);
}

// A picture replaces an earlier file by renaming a new one over it, so a reader of the earlier
// file (here: a second name of it) keeps what it had.
TEST_F(PictureFiles, AReplacedPictureIsANewFileRenamedOverTheOld) {
    const std::vector<std::uint8_t> rgb(kWidth * kHeight * 3, 9);
    const std::vector<std::uint16_t> delays = {17};
    const struct {
        const char* name;
        bool (*write)(const std::string&, const std::vector<std::uint8_t>&, const std::vector<std::uint16_t>&);
    } writers[] = {
        {"p0000.ppm",
         [](const std::string& path, const std::vector<std::uint8_t>& pixels, const std::vector<std::uint16_t>&) {
             return psx::debug::writeImage(path, pixels, kWidth, kHeight);
         }},
        {"motion.png",
         [](const std::string& path, const std::vector<std::uint8_t>&, const std::vector<std::uint16_t>& frameDelays) {
             return psx::debug::writeApngClip(path, frames(1), kWidth, kHeight, frameDelays);
         }},
    };
    fs::create_directories(dir_);
    for (const auto& writer : writers) {
        const fs::path path = dir_ / writer.name;
        const fs::path reader = dir_ / (std::string(writer.name) + ".reader");
        std::ofstream(path) << "earlier";
        fs::create_hard_link(path, reader);
        ASSERT_TRUE(writer.write(path.string(), rgb, delays)) << writer.name;
        EXPECT_EQ(readAll(reader), (std::vector<std::uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'})) << writer.name;
        EXPECT_NE(readAll(path), readAll(reader)) << writer.name;
        EXPECT_FALSE(fs::exists(path.string() + ".tmp")) << writer.name;
    }
}

}  // namespace
