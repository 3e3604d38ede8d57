#pragma once
// Pictures compared against the ones this build made of them, checked in under tests/ui/golden/.
// A change to a look is taken on purpose by running its test once with
// TANDREL_REGENERATE_GOLDEN=1 in the environment, which rewrites the file, and committing it.

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace golden_image {

// Blending on another driver build may round a channel either way.
inline constexpr int kChannelTolerance = 2;

inline std::filesystem::path path_of(std::string_view name) {
    return std::filesystem::path(TANDREL_SOURCE_DIR) / "tests/ui/golden" / name;
}

// RGBA8, row by row.
inline bool write_png(const std::filesystem::path& path, std::vector<std::uint8_t>& rgba, int width, int height) {
    SDL_Surface* surface = SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_ABGR8888, rgba.data(), width * 4);
    const bool written = surface != nullptr && IMG_SavePNG(surface, path.c_str());
    SDL_DestroySurface(surface);
    return written;
}

// RGBA8, row by row; empty when the file is missing or of another size.
inline std::vector<std::uint8_t> read_png(const std::filesystem::path& path, int width, int height) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (loaded == nullptr) return {};
    SDL_Surface* rgba = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(loaded);
    std::vector<std::uint8_t> bytes;
    if (rgba != nullptr && rgba->w == width && rgba->h == height) {
        for (int y = 0; y < rgba->h; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + std::size_t(y) * rgba->pitch;
            bytes.insert(bytes.end(), row, row + rgba->w * 4);
        }
    }
    SDL_DestroySurface(rgba);
    return bytes;
}

// Expects every channel within the tolerance of the golden file; with TANDREL_REGENERATE_GOLDEN=1
// rewrites the file instead and skips the test.
inline void expect_matches(const std::filesystem::path& golden, std::vector<std::uint8_t>& drawn, int width,
                           int height) {
    const char* regenerate = std::getenv("TANDREL_REGENERATE_GOLDEN");
    if (regenerate != nullptr && std::string_view(regenerate) == "1") {
        std::filesystem::create_directories(golden.parent_path());
        ASSERT_TRUE(write_png(golden, drawn, width, height)) << SDL_GetError();
        GTEST_SKIP() << "rewrote " << golden;
    }
    const std::vector<std::uint8_t> expected = read_png(golden, width, height);
    ASSERT_EQ(expected.size(), drawn.size()) << "no readable " << golden << " of " << width << "x" << height;
    std::size_t worst = 0;
    int worstDifference = 0;
    std::size_t off = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const int difference = std::abs(int(drawn[i]) - int(expected[i]));
        if (difference > kChannelTolerance) ++off;
        if (difference > worstDifference) worstDifference = difference, worst = i;
    }
    EXPECT_EQ(off, 0u) << "channels off by more than " << kChannelTolerance << "; the worst by " << worstDifference
                       << " at pixel " << (worst / 4) % width << "," << (worst / 4) / width;
}

}  // namespace golden_image
