// The renderer of a run with a window: the sink size it asks the window for, bring-up and
// release on a real device, the fault latch and the fatal message.

#include <string>

#include "host/window/device_renderer.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/window_display.hpp"
#include "tests/machine/log_capture.hpp"

namespace psx::host {
namespace {

using knob_test::RuntimeKnob;
using machine_test::countOf;
using window_test::render_log;
using window_test::WindowDisplayTest;

// Each side of the size must lie within a range: 1 and 16384 are accepted, 0 and 20000 are not.
// One bad side discards both, so 0x720 gives 960x720 and does not keep its height. Only a size
// taken from the setting counts as fixed.
TEST(RendererSinkSize, ExplicitSizeOrTheDefaultWithAWarning) {
    struct Row {
        const char* text;
        WindowSize size;
        bool fixed;
        bool warned;
    };
    const Row rows[] = {
        {"1280x960", {1280, 960}, true, false},   {"1x16384", {1, 16384}, true, false},
        {"0x720", {960, 720}, false, true},       {"20000x10", {960, 720}, false, true},
        {"1280", {960, 720}, false, true},        {"abc", {960, 720}, false, true},
        {"", {960, 720}, false, false},
    };
    for (const Row& row : rows) {
        RuntimeKnob knob("TANDREL_PRESENT_SINK", row.text);
        DeviceRenderer renderer;
        WindowSize size;
        const std::string log = render_log([&] { size = renderer.sinkSize(); });
        EXPECT_EQ(size, row.size) << row.text;
        EXPECT_EQ(renderer.sinkFixed(), row.fixed) << row.text;
        const std::string warning =
            std::string("[render:warn] TANDREL_PRESENT_SINK=\"") + row.text + "\" is not WxH, using 960x720\n";
        // Compares presence with expectation, so a warning that should not appear fails as well as
        // a missing one.
        EXPECT_EQ(log.find(warning) != std::string::npos, row.warned) << row.text << ": " << log;
        // Read once: neither a second call nor a changed variable changes it.
        RuntimeKnob changed("TANDREL_PRESENT_SINK", "640x480");
        EXPECT_EQ(render_log([&] { EXPECT_EQ(renderer.sinkSize(), row.size); }), "") << row.text;
    }
}

// Covers the whole life of a fault without a device: the renderer is live, latches the first fault
// with its log line, and from then on reports itself neither live nor shown. The message shown
// later is built from the latched fault.
TEST(RendererFault, FirstFaultWinsAndTheMessageNamesItsKind) {
    struct Row {
        // A raw number, so a kind outside the known ones can be passed: 9 gets question marks for
        // its name and message instead of reading past a table.
        std::uint8_t kind;
        const char* message;
        const char* name;
    };
    const Row rows[] = {
        {0, "The graphics device failed and the game cannot draw any more, so it will close.", "GPU fault"},
        {1, "The game asked to draw a list that never ends, which hangs a PlayStation, so it will close.",
         "draw-list cycle"},
        {9, "?", "?"},
    };
    for (const Row& row : rows) {
        // The wish to show a window is enough for windowShown() here; no window is made in this
        // test.
        RuntimeKnob shown("TANDREL_SHOW_WINDOW", "1");
        DeviceRenderer renderer;
        renderer.setWindowTitle("Orvik");
        EXPECT_TRUE(renderer.live());
        EXPECT_TRUE(renderer.windowShown());
        const std::string latched = render_log([&] { renderer.latchFault(row.kind, "record", "device lost"); });
        const std::string text = std::string(row.name) + " at record: device lost";
        EXPECT_NE(latched.find("[render:error] " + text + "; the renderer is latched off"), std::string::npos)
            << latched;
        EXPECT_TRUE(renderer.faultLatched());
        EXPECT_FALSE(renderer.live());
        EXPECT_FALSE(renderer.windowShown()) << "a latched renderer shows nothing";

        // A second fault is dropped without a log line. The message below still names "record" and
        // "device lost", which shows that the first one was kept.
        EXPECT_EQ(render_log([&] { renderer.latchFault(0, "show", "second"); }), "");
        // Without a shown window the box is only its log line, the message's line feed a blank.
        const std::string box = render_log([&] { renderer.showFatalMessage(); });
        EXPECT_NE(box.find("[render:error] Orvik: " + std::string(row.message) + " " + text + "\n"),
                  std::string::npos)
            << box;
    }
}

TEST(RendererFault, UntitledMessageIsTitledTandrel) {
    DeviceRenderer renderer;
    render_log([&] { renderer.latchFault(0, "show", "lost"); });
    const std::string box = render_log([&] { renderer.showFatalMessage(); });
    EXPECT_NE(box.find("[render:error] tandrel: The graphics device failed"), std::string::npos) << box;
}

TEST(RendererRelease, WithoutADeviceLogsNothing) {
    // The renderer is made and destroyed inside the capture, so a release line from its destructor
    // would be seen.
    EXPECT_EQ(render_log([] { DeviceRenderer renderer; }), "");
}

// Takes the display check and the private configuration directory from the shared fixture; the
// tests that need neither stay plain tests and run without a display.
class RendererBringUpTest : public WindowDisplayTest {};

TEST_F(RendererBringUpTest, BringsUpTheWindowAndDeviceOnceAndReleasesThem) {
    RuntimeKnob hidden("TANDREL_SHOW_WINDOW", "0");
    RuntimeKnob sink("TANDREL_PRESENT_SINK", "400x300");
    // Held by pointer so that the test can destroy it inside a log capture at the end and look for
    // the release line.
    auto renderer = std::make_unique<DeviceRenderer>();
    renderer->setWindowTitle("Orvik");
    const std::string up = render_log([&] { renderer->bringUp(); });
    ASSERT_NE(renderer->device(), nullptr);
    SDL_Window* window = renderer->window().window;
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(renderer->window().shown);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Orvik");
    // In this order: the window, the device, the claimed swapchain, the end line.
    const std::size_t windowLine = up.find("[render] window 400x300 pixels hidden");
    const std::size_t deviceLine = up.find("[render] SDL_GPU device up (driver: vulkan)");
    const std::size_t modeLine = up.find("[render] swapchain present mode: ");
    const std::size_t endLine = up.find("[render] renderer up\n");
    ASSERT_NE(windowLine, std::string::npos) << up;
    ASSERT_NE(deviceLine, std::string::npos) << up;
    ASSERT_NE(modeLine, std::string::npos) << up;
    ASSERT_NE(endLine, std::string::npos) << up;
    // The order is a dependency: the swapchain belongs to a window claimed by a device, so both
    // must exist before its present mode can be set.
    EXPECT_LT(windowLine, deviceLine);
    EXPECT_LT(deviceLine, modeLine);
    EXPECT_LT(modeLine, endLine);
    EXPECT_NE(renderer->window().swapchainFormat, 0u);
    // The overlay's runtime is the shell's to make over the device.
    EXPECT_EQ(renderer->overlay(), nullptr);

    // With a window the sink is the window, whatever the variable said.
    SDL_SetWindowSize(window, 500, 200);
    // Window changes in SDL may take effect later; this waits for the new size. The check then
    // compares with the window's measured pixels, not with 500x200, as the two can differ.
    SDL_SyncWindow(window);
    EXPECT_EQ(renderer->sinkSize(), Renderer::windowPixelSize(renderer->window()));

    // A second bring-up must do nothing: no log line, and the same window handle afterwards.
    EXPECT_EQ(render_log([&] { renderer->bringUp(); }), "");
    EXPECT_EQ(renderer->window().window, window);

    const std::string down = render_log([&] { renderer.reset(); });
    EXPECT_EQ(countOf(down, "[render] device and window released\n"), 1u) << down;
}

TEST_F(RendererBringUpTest, UntitledWindow) {
    render_log([&] {
        DeviceRenderer renderer;
        renderer.bringUp();
        EXPECT_STREQ(SDL_GetWindowTitle(renderer.window().window), "tandrel (untitled game)");
    });
}

TEST(RendererBringUp, NoVideoEndsTheRunAsRefused) {
    // The threadsafe style runs the test binary anew for the child, so it does not inherit threads
    // or SDL state from earlier tests. The driver hint is set inside the child's statement and
    // does not reach the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            [[maybe_unused]] const window_test::UntrackedAllocations untracked;
            SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "no such driver");
            DeviceRenderer renderer;
            renderer.bringUp();
        },
        testing::ExitedWithCode(2), "\\[render:error\\] SDL_Init\\(VIDEO\\) failed: ");
}

}  // namespace
}  // namespace psx::host
