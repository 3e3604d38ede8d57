// At scale 1 the host GPU's picture of a frame equals the software GPU's VRAM after the frame,
// pixel for pixel, mask bit included: the tapped record drawn over the VRAM as it was before,
// over the command shapes of the GPU tests, over seeded random commands of every kind, and over
// frames that mix them, so that later commands read what earlier ones wrote. The record path
// never dithers, so the frames draw with dithering off.

#include <gtest/gtest.h>

#include <format>
#include <random>
#include <string>
#include <vector>

#include "tests/present/coverage_support.hpp"
#include "tests/present/render/record_gpu_support.hpp"

namespace record_gpu_test {
namespace {

using coverage_test::CaseGenerator;
using coverage_test::CoverageCase;
using coverage_test::Kind;

class RecordPictureTest : public RecordGpuTest {
protected:
    // Returns whether the frame changed VRAM.
    bool checkFrame(const Frame& frame, std::int32_t scale = 1) {
        const FrameRun run = runFrame(frame);
        seed(frame.before, scale);
        drawRecord(run.record, scale);
        Vram picture = downloadMain();
        if (scale > 1 && !picture.empty()) picture = downsample(picture, scale);
        const Difference d = compare(run.after, picture, psx::present::kVramWidth);
        EXPECT_TRUE(d.none()) << frame.name << " at scale " << scale << ": " << describe(d);
        return run.after != frame.before;
    }
};

TEST_F(RecordPictureTest, TheCommandShapesOfTheGpuTests) {
    // Each shape four times over itself: plain, setting the mask bit, checking it, both.
    std::uint32_t seed = 1;
    for (const CoverageCase& c : coverage_test::knownCases()) {
        Frame frame = frameOn(seededVram(seed++));
        for (std::uint32_t mask : {0u, 1u, 2u, 3u}) appendCase(frame, c, mask);
        checkFrame(frame);
    }
}

// Every blend mode over every texture depth, textured and not, sprites and polygons, with the
// mask bits cycling and a texture window on half of them.
TEST_F(RecordPictureTest, EveryBlendModeAndTextureDepth) {
    using namespace coverage_test;
    const Corner at{40, 40, 8, 16, 0x406080};
    const Corner triangle[] = {{300, 40, 0, 0, 0x2040F0}, {360, 50, 60, 4, 0xF04020}, {310, 110, 10, 70, 0x80FF80}};
    for (std::uint32_t blend = 0; blend < 4; ++blend) {
        for (std::uint32_t depth = 0; depth < 3; ++depth) {
            Frame frame = frameOn(seededVram(blend * 4 + depth + 900));
            frame.name = std::format("blend {} depth {}", blend, depth);
            const std::uint32_t page = texpage(2, 0, blend, depth);
            for (std::uint32_t mask = 0; mask < 4; ++mask) {
                const CoverageCase cases[] = {
                    {"semi sprite", {0xE1000000 | page, 0xE2000000 | (mask & 1) * 0x000F8421}, rectangleWords(0x66, at, 0x7800, 40, 30)},
                    {"raw semi sprite", {}, rectangleWords(0x67, {at.x + 50, at.y}, 0x7801, 16, 16)},
                    {"flat semi rectangle", {}, rectangleWords(0x62, {at.x, at.y + 50, 0, 0, 0xF0F0F0}, 0, 40, 20)},
                    {"textured semi triangle", {}, polygonWords(0x26, triangle, 0x7802, page)},
                    {"gouraud textured semi triangle", {}, polygonWords(0x36, triangle, 0x7803, page)},
                    {"gouraud semi quad", {}, polygonWords(0x3A, std::array<Corner, 4>{triangle[0], triangle[1], triangle[2], {380, 120}}, 0, 0)},
                };
                for (CoverageCase c : cases) {
                    c.state.insert(c.state.begin(), coverage_test::kFullArea, std::end(coverage_test::kFullArea));
                    appendCase(frame, c, mask);
                }
            }
            checkFrame(frame);
        }
    }
}

// Sprites switching between CLUTs already in VRAM, and a CLUT rewritten by an upload between
// two sprites that use it: each draws with the entries in force when it ran.
TEST_F(RecordPictureTest, ClutReloadsBetweenPrimitives) {
    using namespace coverage_test;
    const std::uint32_t page = texpage(4, 0, 0, 0);
    Frame switching = frameOn(seededVram(76));
    switching.name = "CLUTs switched";
    Frame rewritten = frameOn(seededVram(77));
    rewritten.name = "CLUT rewritten";
    const std::uint32_t cluts[] = {0x7800, 0x7801, 0x7800, 0x7841};
    for (std::size_t i = 0; i < std::size(cluts); ++i) {
        const int x = 100 + 70 * static_cast<int>(i);
        appendCase(switching, {"sprite", withFullArea({0xE1000000 | page}), rectangleWords(0x65, {x, 100}, cluts[i], 64, 32)},
                   0);
        appendCase(rewritten,
                   {"upload then sprite", withFullArea({0xE1000000 | page}),
                    uploadWords(0, 480, 16, 1, static_cast<std::uint32_t>(i) + 11)},
                   0);
        const std::vector<std::uint32_t> sprite = rectangleWords(0x65, {x, 100}, 0x7800, 64, 32);
        rewritten.words.insert(rewritten.words.end(), sprite.begin(), sprite.end());
    }
    checkFrame(switching);
    checkFrame(rewritten);
}

class RandomRecordPicture : public RecordPictureTest, public ::testing::WithParamInterface<Kind> {};

// Frames of a few commands of one kind, each with its own drawing state and mask bits.
TEST_P(RandomRecordPicture, SeededCommandsNearTheEdges) {
    CaseGenerator generator(0x51C7E000u + static_cast<std::uint32_t>(GetParam()));
    std::mt19937 rng(static_cast<std::uint32_t>(GetParam()));
    constexpr int kFrames = 24;
    int drawing = 0;
    for (int f = 0; f < kFrames && !HasFailure(); ++f) {
        Frame frame = frameOn(seededVram(static_cast<std::uint32_t>(f) + 100));
        for (int i = 0; i < 6; ++i) appendCase(frame, generator.next(GetParam()), rng());
        drawing += checkFrame(frame) ? 1 : 0;
    }
    if (!HasFailure()) EXPECT_GE(drawing, kFrames / 2);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RandomRecordPicture, ::testing::ValuesIn(coverage_test::kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(coverage_test::kindName(info.param));
                         });

// Commands of every kind in one frame: textures read what copies, uploads and primitives of
// the same frame wrote, and CLUTs are reloaded between primitives.
TEST_F(RecordPictureTest, MixedFrames) {
    CaseGenerator generator(0xF4A3E000u);
    std::mt19937 rng(7);
    for (int f = 0; f < 16 && !HasFailure(); ++f) {
        Frame frame = frameOn(seededVram(static_cast<std::uint32_t>(f) + 500));
        for (int i = 0; i < 24; ++i)
            appendCase(frame, generator.next(coverage_test::kKinds[rng() % coverage_test::kKinds.size()]), rng());
        // Half of them on a 480-line interlaced display, which skips the shown field's lines.
        const auto bits = [&](std::uint32_t mask) { return static_cast<std::uint32_t>(rng()) & mask; };
        if (f % 2 == 1) frame.control = {0x08000024 | bits(3), 0x05000000 | bits(1) << 10};
        checkFrame(frame);
    }
}

}  // namespace
}  // namespace record_gpu_test
