// The present sink on the GPU device: the device path's picture of VRAM, the letterboxed show,
// host images, panes and the present sequence.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/machine/log_capture.hpp"
#include "tests/present/sink/png_reading.hpp"
#include "tests/present/sink/sink_rig.hpp"

namespace {

namespace fs = std::filesystem;
using machine_test::captureLog;
using machine_test::countOf;
using psx::host::DisplayGeometry;
using psx::host::PaneRecord;
using psx::host::PresentVertical;
using psx::host::TextureSize;
using psx::present::FitRect;
using sink_test::Rgba;
using sink_test::SinkTest;
using sink_test::texel;

// Packs a 15-bit word with column in the low five bits, row in the next five and their sum in the
// top five, bit 15 clear. pattern(5, 7) is 5 | 7 << 5 | 12 << 10 = 0x30E5, while pattern(7, 5)
// differs, so a picture with its axes swapped is caught. The values repeat after 32 columns or
// rows, so a shift by a multiple of 32 inside the filled area would go unseen.
std::uint16_t pattern(int column, int row) {
    return static_cast<std::uint16_t>((column & 31) | (row & 31) << 5 | ((column + row) & 31) << 10);
}

// Scales 0..31 to 0..255, with the 15 rounding to the nearest step: 3 gives 780 / 31 = 25 and 31
// gives 255.
int expand(int component) { return (component * 255 + 15) / 31; }

// Allows one step either way, because expansions of five bits round differently: 3 becomes 25
// through expand() but 24 through 3 << 3 | 3 >> 2.
bool near(int actual, int expected) { return actual >= expected - 1 && actual <= expected + 1; }

// The origin is away from 0, 0, so a build that ignored x and y would read VRAM outside the area
// the tests fill.
constexpr DisplayGeometry kArea{.x = 64, .y = 32, .width = 320, .height = 240};
constexpr PresentVertical kFullHeight{.fullHeight = 240, .offset = 0};

// Area and sink are both 320 x 240, so nothing is scaled and each output pixel can be checked
// against its own VRAM word.
TEST_F(SinkTest, TheDevicePathShowsTheDisplayedVramAreaPixelForPixel) {
    fillVram(64, 32, 320, 240, pattern);
    auto& sink = makeSink();
    sink.buildPresent(kArea, kFullHeight);
    EXPECT_TRUE(sink.presentPending());
    EXPECT_EQ(sink.lastViewport(), (FitRect{0, 0, 320, 240}));
    ASSERT_EQ(sink.presentImageSize(), (TextureSize{320, 240}));
    const std::vector<std::uint8_t> pixels = presentPixels();
    // Has to be an ASSERT: texel() indexes without a bounds check, so a short or empty download
    // must end the test here.
    ASSERT_EQ(pixels.size(), 320u * 240 * 4);
    int wrong = 0;
    for (std::uint32_t y = 0; y < 240; ++y) {
        for (std::uint32_t x = 0; x < 320; ++x) {
            const std::uint16_t word = pattern(static_cast<int>(x), static_cast<int>(y));
            const Rgba c = texel(pixels, 320, x, y);
            const bool ok = near(c.r, expand(word & 31)) && near(c.g, expand(word >> 5 & 31)) &&
                            near(c.b, expand(word >> 10 & 31)) && c.a == 255;
            // The increment sits behind !ok, so wrong counts all the bad pixels while the text of
            // the first five alone is printed.
            if (!ok && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << " is " << c << " for " << word;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(SinkTest, ShowingLetterboxesThePresentImageIntoTheSwapchainImageAndSaysIdleOncePerEpisode) {
    // All fifteen colour bits are set, so the picture is white and its edges stand out against the
    // black bars.
    fillVram(64, 32, 320, 240, [](int, int) -> std::uint16_t { return 0x7FFF; });
    auto& sink = makeSink();
    // A swapchain image of 400 x 200: the 4:3 picture is 266 wide at x = 67.
    bool available = false;
    // The sink's acquire hook keeps a reference to available, so changing the variable in the loop
    // below decides whether that turn gets an image.
    SDL_GPUTexture* swapchain = handSwapchain(sink, available);

    std::vector<std::string> logs;
    // Two turns without an image, then two with one: the log must speak on the first turn of each
    // episode and stay silent on the second.
    for (const bool image : {false, false, true, true}) {
        available = image;
        sink.buildPresent(kArea, kFullHeight);
        logs.push_back(captureLog("", [&] { sink.finishTurn(); }));
        // The picture stops being pending even when no swapchain image came, so a dropped picture
        // is not carried into the next turn.
        EXPECT_FALSE(sink.presentPending());
    }
    EXPECT_EQ(countOf(logs[0], "[sinkidle] sink idle, no swapchain image (skipped 1, presented 0)"), 1u) << logs[0];
    // The GPU driver may write its own lines while it compiles: only the sink's count.
    EXPECT_EQ(countOf(logs[1], "[sinkidle]"), 0u) << logs[1];
    // The resume line counts the two dropped turns and already includes the picture that ended the
    // episode, hence presented 1.
    EXPECT_EQ(countOf(logs[2], "[sinkidle] sink resumed (skipped 2 field(s), presented 1)"), 1u) << logs[2];
    EXPECT_EQ(countOf(logs[3], "[sinkidle]"), 0u) << logs[3];
    // Nothing built: the turn shows nothing.
    sink.finishTurn();
    // Still 2 after the extra finishTurn() above, which had no picture to show.
    EXPECT_EQ(sink.swapchain().presented(), 2u);
    EXPECT_EQ(sink.presentedPictures(), 2u) << "a picture without a swapchain image was dropped, not shown";

    // Black and white read the same in either order of the colour bytes, so these checks do not
    // depend on the window's format.
    const std::vector<std::uint8_t> shown = download(swapchain, 400, 200);
    // 200 rows of a 4:3 picture give 200 * 4 / 3 = 266 columns, starting at (400 - 266) / 2 = 67
    // and ending at 332. The top, middle and bottom rows are sampled to show that the picture
    // fills the full height.
    for (const std::uint32_t y : {0u, 100u, 199u}) {
        EXPECT_EQ(texel(shown, 400, 66, y), (Rgba{0, 0, 0, 255})) << y;
        EXPECT_EQ(texel(shown, 400, 67, y), (Rgba{255, 255, 255, 255})) << y;
        EXPECT_EQ(texel(shown, 400, 332, y), (Rgba{255, 255, 255, 255})) << y;
        EXPECT_EQ(texel(shown, 400, 333, y), (Rgba{0, 0, 0, 255})) << y;
    }
    // The acquire hook still holds this pointer, so no further turn may be finished once the
    // texture is released.
    renderer->releaseTexture(swapchain);
}

// Under the test display a hidden window still gives a swapchain image for every picture, so
// only a test's own acquire can take it away.
TEST_F(SinkTest, AHiddenWindowShowsEveryPicture) {
    // No acquire hook is set here, so the sink asks the real window for its images.
    auto& sink = makeSink();
    // Checks the precondition: with a visible window the counts below would say nothing about a
    // hidden one.
    ASSERT_NE(SDL_GetWindowFlags(renderer->window().window) & SDL_WINDOW_HIDDEN, 0u);
    for (int turn = 0; turn < 3; ++turn) {
        sink.buildPresent(kArea, kFullHeight);
        EXPECT_EQ(countOf(captureLog("sinkidle", [&] { sink.finishTurn(); }), "[sinkidle]"), 0u);
    }
    EXPECT_EQ(sink.swapchain().presented(), 3u);
    EXPECT_EQ(sink.swapchain().skipped(), 0u);
    EXPECT_EQ(sink.presentedPictures(), 3u);
}

// What the sink asks of the machine's overlay, in order.
class RecordingOverlay final : public psx::host::SinkOverlay {
public:
    void bringUp(psx::host::DeviceRenderer& renderer, psx::host::WindowSize sink) override {
        calls.push_back("bringUp " + std::to_string(sink.width) + "x" + std::to_string(sink.height) +
                        (renderer.device() != nullptr ? " with the device" : " without a device"));
    }
    void update() override { calls.push_back("update"); }
    // Says "in the pass" when both the command buffer and the render pass are given; one of them
    // missing is enough to change the text.
    void render(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, std::int32_t width,
                std::int32_t height) override {
        calls.push_back("render " + std::to_string(width) + "x" + std::to_string(height) +
                        (commands != nullptr && pass != nullptr ? " in the pass" : " outside a pass"));
    }
    // One list shared by the three methods, so a test can compare the order of calls across them
    // and not just their number.
    std::vector<std::string> calls;
};

// The overlay comes up at the sink size once the device is there, is updated before each
// picture is built and draws into the swapchain pass at the swapchain's size; a turn without a
// swapchain image draws no overlay.
TEST_F(SinkTest, TheOverlayIsBroughtUpUpdatedAndDrawnIntoTheSwapchainPass) {
    RecordingOverlay overlay;
    auto& sink = makeSink(&overlay);
    bool available = true;
    SDL_GPUTexture* swapchain = handSwapchain(sink, available);
    for (const bool image : {true, false}) {
        available = image;
        sink.updateOverlay();
        sink.buildPresent(kArea, kFullHeight);
        captureLog("", [&] { sink.finishTurn(); });
    }
    // bringUp is expected in both turns, so an overlay must accept being asked again after it is
    // up. It gets the sink size, 320x240, while render gets the swapchain's 400x200. The second
    // turn has no image and so ends without a render.
    const std::vector<std::string> expected{"update", "bringUp 320x240 with the device", "render 400x200 in the pass",
                                            "update", "bringUp 320x240 with the device"};
    EXPECT_EQ(overlay.calls, expected);
    renderer->releaseTexture(swapchain);
}

// Red in the left half of a 4 x 3 image, blue in the right half.
std::vector<std::uint8_t> halves() {
    std::vector<std::uint8_t> rgba;
    // Writes rows from the top, four bytes a texel: 4 * 3 * 4 = 48 bytes, with columns 0 and 1 red
    // and columns 2 and 3 blue.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            rgba.insert(rgba.end(), column < 2 ? std::initializer_list<std::uint8_t>{255, 0, 0, 255}
                                               : std::initializer_list<std::uint8_t>{0, 0, 255, 255});
    return rgba;
}

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

class WideSinkTest : public SinkTest {
public:
    // Set in the constructor because beforeBringUp() copies sinkSize_ into the knob during set-up;
    // a change made after that would not reach the window.
    WideSinkTest() { sinkSize_ = "640x360"; }
};

TEST_F(WideSinkTest, AHostImageIsFitted4To3InTheWindowAndCroppedTo4To3OfAPane) {
    auto& sink = makeSink();
    sink.presentHostImage(halves(), {4, 3}, 1.0F);
    EXPECT_TRUE(sink.presentPending());
    // 4:3 at the full height of 360 is 480 wide, which leaves (640 - 480) / 2 = 80 columns on each
    // side. The picture covers columns 80 to 559, so 79 and 560 are the first black ones.
    EXPECT_EQ(sink.lastViewport(), (FitRect{80, 0, 480, 360}));
    std::vector<std::uint8_t> pixels = presentPixels();
    EXPECT_EQ(texel(pixels, 640, 79, 180), kBlack);
    EXPECT_EQ(texel(pixels, 640, 100, 180), kRed);
    EXPECT_EQ(texel(pixels, 640, 540, 180), kBlue);
    EXPECT_EQ(texel(pixels, 640, 560, 180), kBlack);

    // Half brightness, clamped from above.
    sink.presentHostImage(halves(), {4, 3}, 0.5F);
    // Half of 255 is 127.5, so the check accepts 127 to 129 and does not depend on the rounding.
    EXPECT_TRUE(near(texel(presentPixels(), 640, 100, 180).r, 128));
    sink.presentHostImage(halves(), {4, 3}, 7.0F);
    EXPECT_EQ(texel(presentPixels(), 640, 100, 180), kRed);

    // A 400 x 600 pane shows the middle half of the columns over the whole pane.
    int built = 0;
    int ended = 0;
    // The built callback must receive the sink's own present image at the pane's size. Both
    // callbacks count through references to locals, and the test replaces them before those locals
    // go away.
    sink.setPaneHost({.built = [&](SDL_GPUTexture* image, std::int32_t width, std::int32_t height) {
                          EXPECT_EQ(image, sink.presentImage());
                          EXPECT_EQ(width, 400);
                          EXPECT_EQ(height, 600);
                          ++built;
                      },
                      .turnEnded = [&] { ++ended; }});
    sink.enterPaneMode(400, 600);
    // At the pane's height of 600 a 4:3 picture would be 800 wide, twice the pane. Cropping leaves
    // source columns 1 and 2, so red fills the left half and blue the right, with no bars.
    sink.presentHostImage(halves(), {4, 3}, 1.0F);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(sink.lastViewport(), (FitRect{0, 0, 400, 600}));
    ASSERT_EQ(sink.presentImageSize(), (TextureSize{400, 600}));
    pixels = presentPixels();
    EXPECT_EQ(texel(pixels, 400, 0, 300), kRed);
    EXPECT_EQ(texel(pixels, 400, 80, 300), kRed);
    EXPECT_EQ(texel(pixels, 400, 320, 300), kBlue);
    EXPECT_EQ(texel(pixels, 400, 399, 300), kBlue);
    sink.finishTurn();
    EXPECT_EQ(ended, 1);
    sink.finishTurn();
    EXPECT_EQ(ended, 1) << "one turn end per built picture";

    // Without both callbacks a pane's picture does not wait to be shown.
    sink.setPaneHost({});
    sink.presentHostImage(halves(), {4, 3}, 1.0F);
    EXPECT_FALSE(sink.presentPending());
    sink.leavePaneMode();
    // Another picture is built before the size is read, to show that pictures are back at the
    // window's size after pane mode.
    sink.presentHostImage(halves(), {4, 3}, 1.0F);
    EXPECT_EQ(sink.presentImageSize(), (TextureSize{640, 360}));
}

TEST_F(SinkTest, OnlyWindowPicturesGoToTheClip) {
    auto& sink = makeSink();
    const fs::path clip = fs::path(TANDREL_TEST_BINARY_DIR) / "sink_clip" / "motion.png";
    fs::remove_all(clip.parent_path());
    sink.enterPaneMode(200, 100);
    sink.presentHostImage(halves(), {4, 3}, 1.0F);
    sink.drawPanes({});
    // Both pictures so far were built in pane mode, so the clip has no frame and writing it must
    // report failure.
    EXPECT_FALSE(sink.writeClip(clip.string()));
    sink.leavePaneMode();
    sink.presentHostImage(halves(), {4, 3}, 1.0F);
    sink.drawPanes({});
    sink.buildPresent(kArea, kFullHeight);
    ASSERT_TRUE(sink.writeClip(clip.string()));
    // Five pictures were built, two for the pane and three for the window, and three frames come
    // out. No turn was finished in between, so a frame is taken when a picture is built, not when
    // it is shown.
    EXPECT_EQ(png_test::framesOf(clip, psx::present::kClipWidth, psx::present::kClipHeight).size(), 3u);
}

TEST_F(SinkTest, PanesWithoutTextureAreSkippedAndAnEmptyListStillClearsToBlack) {
    auto& sink = makeSink();
    const std::vector<std::uint8_t> green = {0, 255, 0, 255};
    SDL_GPUTexture* texture = renderer->createTextureWithPixels({1, 1}, green);
    // The first pane is flat and needs no texture; the second is neither flat nor textured and
    // must be skipped; the third stretches one green texel over its rectangle. That gives the 2 of
    // 3 in the log and leaves columns 100 to 199, and those from 300 on, black.
    const std::vector<PaneRecord> panes = {
        {.flat = true, .x = 0, .y = 0, .width = 100, .height = 240, .seam = {0, 0, 100, 100}, .tint = {1, 0, 0, 0}},
        {.x = 100, .y = 0, .width = 100, .height = 240, .seam = {100, 100, 200, 200}, .tint = {1, 1, 1, 0}},
        {.texture = texture, .x = 200, .y = 0, .width = 100, .height = 240, .seam = {200, 200, 300, 300},
         .tint = {1, 1, 1, 0}},
    };
    const std::string log = captureLog("pane", [&] { sink.drawPanes(panes); });
    EXPECT_NE(log.find("[pane] 2 of 3 pane(s) drawn into 320x240\n"), std::string::npos) << log;
    EXPECT_TRUE(sink.presentPending());
    std::vector<std::uint8_t> pixels = presentPixels();
    EXPECT_EQ(texel(pixels, 320, 50, 120), kRed);
    EXPECT_EQ(texel(pixels, 320, 150, 120), kBlack);
    EXPECT_EQ(texel(pixels, 320, 250, 120), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(texel(pixels, 320, 310, 120), kBlack);

    // Clears the pending picture, so the later presentPending() check can be met by the empty list
    // alone.
    sink.finishTurn();
    const std::string empty = captureLog("pane", [&] { sink.drawPanes({}); });
    EXPECT_NE(empty.find("0 of 0 pane(s) drawn into 320x240"), std::string::npos) << empty;
    EXPECT_TRUE(sink.presentPending());
    pixels = presentPixels();
    // Columns 50 and 250 were red and green in the picture before, so black there proves that the
    // old content was cleared.
    for (const std::uint32_t x : {0u, 50u, 250u, 319u}) EXPECT_EQ(texel(pixels, 320, x, 120), kBlack) << x;
    renderer->releaseTexture(texture);
}

TEST_F(SinkTest, ThePresentSequenceWritesTheDisplayedAreaOfTheNextBuilds) {
    fillVram(64, 32, 320, 240, pattern);
    auto& sink = makeSink();
    const fs::path dir = fs::path(TANDREL_TEST_BINARY_DIR) / "sink_preseq";
    fs::remove_all(dir);
    sink.armPresentSequence(3, dir.string());
    std::string log;
    // One build more than was armed, and no turn finished: the sequence counts builds and must
    // stop by itself after the third.
    for (int build = 0; build < 4; ++build) log += captureLog("", [&] { sink.buildPresent(kArea, kFullHeight); });
    for (const char* name : {"p0000.ppm", "p0001.ppm", "p0002.ppm"}) {
        const std::vector<std::uint8_t> file = png_test::readAll(dir / name);
        const std::string header = "P6\n320 240\n255\n";
        ASSERT_EQ(file.size(), header.size() + 320 * 240 * 3) << name;
        EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
        // The pixel at 5, 7 of the displayed area.
        const std::size_t at = header.size() + (7 * 320 + 5) * 3;
        const std::uint16_t word = pattern(5, 7);
        // Pixel 5, 7 starts (7 * 320 + 5) * 3 = 6735 bytes after the 15-byte header. Its red is 5,
        // which becomes 5 << 3 | 5 >> 2 = 41, compared exactly.
        EXPECT_EQ(file[at], (word & 31) << 3 | (word & 31) >> 2) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "p0003.ppm"));
    EXPECT_EQ(countOf(log, "[preseq] done: 3 frames -> " + dir.string() + "\n"), 1u) << log;
}

// RGB8 pixels of a binary PPM of the size.
std::vector<std::uint8_t> ppmPixels(const fs::path& path, int width, int height) {
    const std::vector<std::uint8_t> file = png_test::readAll(path);
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // EXPECT and not ASSERT, since a gtest ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(file.size(), header.size() + std::size_t(width) * height * 3) << path;
    // Without this return a file shorter than the header would put the iterators below past its
    // end.
    if (file.size() < header.size()) return {};
    EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
    return {file.begin() + static_cast<std::ptrdiff_t>(header.size()), file.end()};
}

// Drops the fourth byte of each texel. The bound is written as at + 3 < size because size - 3
// would wrap round for an empty vector.
std::vector<std::uint8_t> rgbOf(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> rgb;
    for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) rgb.insert(rgb.end(), {rgba[at], rgba[at + 1], rgba[at + 2]});
    return rgb;
}

TEST_F(SinkTest, APresentShotWritesThePictureTheWindowShowsAndKeepsItsReadbackObjects) {
    const fs::path dir = fs::path(TANDREL_TEST_BINARY_DIR) / "sink_present_shot";
    fs::remove_all(dir);
    auto& sink = makeSink();
    std::string log = captureLog("present_shot", [&] { EXPECT_FALSE(sink.presentShot((dir / "early.ppm").string())); });
    EXPECT_EQ(countOf(log, "[present_shot:warn] no present image yet, nothing captured for " + (dir / "early.ppm").string()),
              1u)
        << log;
    EXPECT_FALSE(fs::exists(dir / "early.ppm"));

    // The readback objects are made at the first shot and kept for the next, also after a refusal.
    const fs::path blocked = dir / "first.ppm" / "shot.ppm";
    // The second picture swaps the axes and flips all the red and blue bits, so a shot that
    // returned the kept buffer's old content would not match. Pixel 0, 0, for example, goes from 0
    // to 0x7C1F.
    const struct {
        const char* name;
        std::uint16_t (*pixel)(int, int);
        bool madeNow;
    } shots[] = {
        {"first.ppm", pattern, true},
        {"second.ppm", [](int column, int row) -> std::uint16_t { return pattern(row, column) ^ 0x7C1F; }, false},
    };
    // The order matters: the first shot creates first.ppm as a plain file, and that is what blocks
    // the path used for the refusal in both rounds.
    for (const auto& shot : shots) {
        fillVram(64, 32, 320, 240, shot.pixel);
        sink.buildPresent(kArea, kFullHeight);
        const fs::path path = dir / shot.name;
        log = captureLog("", [&] { EXPECT_TRUE(sink.presentShot(path.string())); });
        EXPECT_NE(log.find("[present_shot] wrote " + path.string() + " (320x240) non-black "), std::string::npos) << log;
        EXPECT_EQ(countOf(log, "[render] present shot readback 320x240"), shot.madeNow ? 1u : 0u) << log;
        // The window is the sink's size, so the shot is the present image pixel for pixel, red first.
        EXPECT_EQ(ppmPixels(path, 320, 240), rgbOf(presentPixels())) << path;

        // A file where the shot's directory would be: refused, and the file in the way is untouched.
        log = captureLog("", [&] { EXPECT_FALSE(sink.presentShot(blocked.string())); });
        EXPECT_EQ(countOf(log, "[present_shot:error] nothing captured for " + blocked.string()), 1u) << log;
        EXPECT_EQ(countOf(log, "present shot readback"), 0u) << log;
    }
    // Read again after two refusals and another shot, to show that the file in the way kept its
    // header and full length.
    EXPECT_EQ(ppmPixels(dir / "first.ppm", 320, 240).size(), 320u * 240 * 3);
}

// The fault is latched before the first build, and then each of the three ways to build a picture
// is tried. The null image and zero builds show that none of them got as far as making anything.
TEST_F(SinkTest, ALatchedRendererBuildsAndShowsNothing) {
    auto& sink = makeSink();
    captureLog("", [&] { renderer->latchFault(0, "test", "latched"); });
    sink.buildPresent(kArea, kFullHeight);
    sink.presentHostImage(halves(), {4, 3}, 1.0F);
    sink.drawPanes({});
    EXPECT_FALSE(sink.presentPending());
    EXPECT_EQ(sink.builds(), 0u);
    EXPECT_EQ(sink.presentImage(), nullptr);
}

}  // namespace

namespace {

// A loaded state's canvases go to the composition as its wide sections and wait there for the
// next record composition; until then they are the windows a save writes.
TEST_F(SinkTest, RestoredCanvasesWaitInTheCompositionAndAreTheWindowsSaved) {
    auto& sink = makeSink();
    EXPECT_TRUE(sink.canvasWindows().empty()) << "no renderer, nothing waiting";
    // Each 64-bit value holds two numbers, the low half first: 0x0000000600000004 is the pair 4, 6
    // and 0x0000000300000002 is 2, 3. The section expected below spells out the same pairs.
    const psx::present::CanvasWindow window{0, 0, 320, 240, 0x0000000600000004ull, 0x0000000300000002ull};
    psx::present::FrameRecord record;
    record.sequence = 11;
    sink.restoreCanvases({window}, {record});
    EXPECT_EQ(sink.canvasWindows(), std::vector<psx::present::CanvasWindow>{window});
    const psx::present::WideSectionState section{{0, 0, 320, 240}, {4, 6}, {2, 3}};
    EXPECT_EQ(sink.composition().sectionsForState(), std::vector<psx::present::WideSectionState>{section});
}

}  // namespace
