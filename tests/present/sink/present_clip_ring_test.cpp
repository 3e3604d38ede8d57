// The clip ring on the GPU device: each capture fitted into its layer, the ring's wrap, and the
// frame delays of the written clip.

#include <filesystem>
#include <string>
#include <vector>

#include "present/sink/present_clip_ring.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/present/sink/png_reading.hpp"
#include "tests/present/sink/sink_rig.hpp"

namespace {

namespace fs = std::filesystem;
using psx::present::kClipHeight;
using psx::present::kClipWidth;
using psx::present::PresentClipRing;
using sink_test::Rgba;
using sink_test::SinkTest;
using sink_test::texel;

// Captures images of a known colour and reads the written clip back through png_reading.hpp. The
// renderer and the clock come from SinkTest, and tests move the clock by hand to set the time
// between presents.
class ClipRingTest : public SinkTest {
protected:
    // A uniformly coloured image of the size, captured in its own submission.
    std::uint32_t captureImage(PresentClipRing& ring, std::uint32_t width, std::uint32_t height, Rgba colour) {
        std::vector<std::uint8_t> rgba;
        for (std::uint32_t i = 0; i < width * height; ++i)
            rgba.insert(rgba.end(), {colour.r, colour.g, colour.b, colour.a});
        SDL_GPUTexture* image = renderer->createTextureWithPixels({width, height}, rgba);
        SDL_GPUCommandBuffer* commands = renderer->acquireCommandBuffer();
        // For an enabled ring this is the number of captures it held before this one, which the
        // tests compare with their own count.
        const std::uint32_t before =
            ring.capture(commands, image, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        // The wait comes before the release, so the image outlives the commands that read it.
        EXPECT_TRUE(renderer->submitAndWait(commands, "test capture"));
        renderer->releaseTexture(image);
        return before;
    }

    std::vector<png_test::Frame> written(PresentClipRing& ring) {
        // The file is named after the running test, so tests do not share a clip. Calling this
        // twice in one test replaces the first file.
        const fs::path path = fs::path(TANDREL_TEST_BINARY_DIR) / "clip_ring" /
                              (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".png");
        // A clip left from an earlier run would otherwise be read back if nothing were written
        // now.
        fs::remove(path);
        EXPECT_TRUE(ring.writeClip(path.string()));
        return png_test::framesOf(path, kClipWidth, kClipHeight);
    }
};

// The ring's layers are cleared to transparent black; the clip keeps no alpha.
constexpr Rgba kClear{0, 0, 0, 255};

TEST_F(ClipRingTest, EachPresentIsFittedCentredIntoItsLayerOverBlack) {
    PresentClipRing ring(*renderer, clock_, true);
    const Rgba colour{200, 100, 50, 255};
    EXPECT_EQ(captureImage(ring, 1280, 720, colour), 0u);
    EXPECT_EQ(captureImage(ring, 960, 720, colour), 1u);
    EXPECT_EQ(captureImage(ring, 1920, 720, colour), 2u);
    const std::vector<png_test::Frame> frames = written(ring);
    // An ASSERT, since the loop below indexes three frames.
    ASSERT_EQ(frames.size(), 3u);
    // The picture's rectangle within the 640 x 360 layer. 960 x 720 is halved to 480 x 360,
    // leaving (640 - 480) / 2 = 80 columns on each side. 1920 x 720 is divided by three to 640 x
    // 240, leaving 60 rows above and below.
    const struct {
        std::uint32_t x, y, width, height;
    } fits[] = {{0, 0, 640, 360}, {80, 0, 480, 360}, {0, 60, 640, 240}};
    for (std::size_t frame = 0; frame < 3; ++frame) {
        const auto& pixels = frames[frame].rgba;
        ASSERT_EQ(pixels.size(), std::size_t{kClipWidth} * kClipHeight * 4);
        const auto& fit = fits[frame];
        std::size_t wrong = 0;
        // Every third texel in both directions is compared. The left edge at 80 falls between the
        // samples at 78, which must be black, and 81, which must be coloured.
        for (std::uint32_t y = 0; y < kClipHeight; y += 3) {
            for (std::uint32_t x = 0; x < kClipWidth; x += 3) {
                const bool inside = x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
                const Rgba expected = inside ? colour : kClear;
                // The counter moves only on a mismatch, so the first three wrong texels are
                // printed while all sampled ones are counted.
                if (texel(pixels, kClipWidth, x, y) != expected && wrong++ < 3)
                    ADD_FAILURE() << "frame " << frame << " at " << x << "," << y << ": "
                                  << texel(pixels, kClipWidth, x, y);
            }
        }
        EXPECT_EQ(wrong, 0u) << "frame " << frame;
    }
}

TEST_F(ClipRingTest, TheSixtyFirstCaptureOverwritesTheOldestAndTheClipStartsAfterTheNewest) {
    PresentClipRing ring(*renderer, clock_, true);
    for (std::uint32_t i = 0; i < 61; ++i) {
        // Red is the capture's index times 4, at most 240, so it fits a byte and tells every
        // capture apart.
        const std::uint32_t before = captureImage(ring, 16, 9, {static_cast<std::uint8_t>(i * 4), 7, 9, 255});
        EXPECT_EQ(before, std::min(i, 60u));
    }
    // The 61st capture would return 60 even without a limit, so this count is what shows that the
    // ring stops at 60.
    EXPECT_EQ(ring.count(), 60u);
    const std::vector<png_test::Frame> frames = written(ring);
    ASSERT_EQ(frames.size(), 60u);
    // Capture 0 has been overwritten, so frame n holds capture n + 1: red runs from 4 in frame 0
    // to 240 in frame 59.
    for (std::uint32_t frame = 0; frame < 60; ++frame)
        EXPECT_EQ(texel(frames[frame].rgba, kClipWidth, 320, 180),
                  (Rgba{static_cast<std::uint8_t>((frame + 1) * 4), 7, 9, 255}))
            << "frame " << frame;
}

TEST_F(ClipRingTest, DelaysAreTheTimesBetweenPresentsInWholeMillisecondsFromOneTo1000) {
    PresentClipRing ring(*renderer, clock_, true);
    for (const double step : {40.0, 0.5, 3000.0, 0.0}) {
        captureImage(ring, 16, 9, {1, 2, 3, 255});
        // The clock moves after the capture, so each step is the gap between that present and the
        // next. 40 stays 40, 0.5 becomes 1 and 3000 is held to 1000. The last frame has no present
        // after it and is expected to get 17.
        clock_.now += step;
    }
    const std::vector<png_test::Frame> frames = written(ring);
    std::vector<std::uint16_t> delays;
    for (const auto& frame : frames) delays.push_back(frame.delayMs);
    EXPECT_EQ(delays, (std::vector<std::uint16_t>{40, 1, 1000, 17}));
}

TEST_F(ClipRingTest, ADisabledOrEmptyRingCapturesAndWritesNothing) {
    PresentClipRing disabled(*renderer, clock_, false);
    // A disabled ring returns 1 although it holds nothing, so here the result is not a count.
    EXPECT_EQ(captureImage(disabled, 16, 9, {1, 2, 3, 255}), 1u);
    EXPECT_EQ(disabled.count(), 0u);
    EXPECT_FALSE(disabled.writeClip((fs::path(TANDREL_TEST_BINARY_DIR) / "clip_ring" / "none.png").string()));
    PresentClipRing ring(*renderer, clock_, true);
    SDL_GPUCommandBuffer* commands = renderer->acquireCommandBuffer();
    EXPECT_EQ(ring.capture(commands, nullptr, 16, 9), 0u);
    // The null image adds no capture, but SDL still requires an acquired command buffer to be
    // submitted or cancelled.
    renderer->submit(commands, "test capture");
    EXPECT_EQ(ring.count(), 0u);
    EXPECT_FALSE(ring.writeClip((fs::path(TANDREL_TEST_BINARY_DIR) / "clip_ring" / "none.png").string()));
}

}  // namespace
