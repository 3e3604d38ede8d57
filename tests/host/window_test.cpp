// The window-side operations on a real window and device: visibility, the refresh-period watch,
// the present-mode choice, fullscreen switching, the error box's log line, shaders.

#include <cstdint>
#include <string>

#include "host/window/present_mode.hpp"
#include "host/window/renderer.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/window_display.hpp"
#include "tests/machine/log_capture.hpp"
#include "window_test_fragment.h"
#include "window_test_vertex.h"

namespace psx::host {
namespace {

using knob_test::RuntimeKnob;
using machine_test::countOf;
using window_test::render_log;
using window_test::WindowDisplayTest;

// Checks the window and swapchain operations of Renderer against what SDL itself reports, after
// two plain tests of the present-mode and refresh-period arithmetic. The WindowTest cases share
// one WindowHolder: create() fills it, the operation under test changes it, and the result is read
// from its fields, from SDL queries and from the captured render log. A window has to exist before
// it is claimed for a device, and it is released from that device before either goes away.
// TearDown destroys whatever window a test leaves behind.
TEST(PresentModeChoice, MailboxThenImmediateThenVsync) {
    struct Row {
        bool mailbox;
        bool immediate;
        SDL_GPUPresentMode chosen;
        const char* name;
    };
    const Row rows[] = {
        {true, true, SDL_GPU_PRESENTMODE_MAILBOX, "MAILBOX"},
        {true, false, SDL_GPU_PRESENTMODE_MAILBOX, "MAILBOX"},
        {false, true, SDL_GPU_PRESENTMODE_IMMEDIATE, "IMMEDIATE"},
        {false, false, SDL_GPU_PRESENTMODE_VSYNC, "VSYNC"},
    };
    for (const Row& row : rows) {
        const SDL_GPUPresentMode mode = choose_present_mode(row.mailbox, row.immediate);
        EXPECT_EQ(mode, row.chosen) << row.mailbox << row.immediate;
        EXPECT_STREQ(present_mode_name(mode), row.name);
    }
    // Only the mode that stalls the guest says so.
    EXPECT_STREQ(present_mode_note(SDL_GPU_PRESENTMODE_VSYNC),
                 " (blocking: every present stalls the guest thread until vblank)");
    // The claiming test appends the note directly to the mode's name, so an empty note leaves the
    // log line ending after the name.
    EXPECT_STREQ(present_mode_note(SDL_GPU_PRESENTMODE_MAILBOX), "");
    EXPECT_STREQ(present_mode_note(SDL_GPU_PRESENTMODE_IMMEDIATE), "");
}

// The period is 1000 divided by the rate: 50 Hz gives 20 ms and 59.94 Hz gives about 16.683 ms.
// Zero stands for an unknown period, so a rate of zero or below must not reach the division.
TEST(RefreshPeriod, UnknownOrNonPositiveRateIsZero) {
    EXPECT_EQ(refresh_period_ms(0.0f), 0.0);
    EXPECT_EQ(refresh_period_ms(-60.0f), 0.0);
    EXPECT_DOUBLE_EQ(refresh_period_ms(50.0f), 20.0);
    EXPECT_NEAR(refresh_period_ms(59.94f), 16.683, 0.001);
}

class WindowTest : public WindowDisplayTest {
protected:
    // Runs after test bodies that already destroyed the window or never created one, so
    // destroyWindow has to accept a holder without a window. The window goes first, while the base
    // fixture's setup is still in place.
    void TearDown() override {
        Renderer::destroyWindow(holder);
        WindowDisplayTest::TearDown();
    }

    // Leaves the window in holder and returns what was logged while it was made. Knobs that
    // creation reads must be set before this call.
    std::string create(bool shown) {
        return render_log([&] { Renderer::createWindow(holder, shown, "window test", {320, 240}, true); });
    }

    SDL_WindowFlags flags() const { return SDL_GetWindowFlags(holder.window); }

    // Asks SDL afresh for the display the window is on now, giving the tests a value independent
    // of the one stored in holder. With no current mode the rate becomes 0, which
    // refresh_period_ms turns into 0.
    double currentPeriod() const {
        const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(holder.window));
        return refresh_period_ms(mode != nullptr ? mode->refresh_rate : 0.0f);
    }

    WindowHolder holder;
};

TEST_F(WindowTest, HiddenWindowForRunsWithoutAVisibleWindow) {
    const std::string log = create(false);
    ASSERT_NE(holder.window, nullptr);
    EXPECT_FALSE(holder.shown);
    // Read only once the window is known to exist: SDL returns null while no video driver is
    // initialised, and a std::string cannot be built from null.
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (driver == "wayland") {
        EXPECT_NE(log.find("pixels roleless, never mapped (video driver wayland)"), std::string::npos) << log;
    } else {
        // Checked only off Wayland, where the window is instead expected to be reported as
        // roleless and never mapped.
        EXPECT_NE(flags() & SDL_WINDOW_HIDDEN, 0u);
        EXPECT_NE(log.find("[render] window 320x240 pixels hidden (video driver " + driver + ")"), std::string::npos)
            << log;
    }
    EXPECT_STREQ(SDL_GetWindowTitle(holder.window), "window test");
    // With this hint SDL keeps delivering joystick events while the window lacks focus, which a
    // hidden window never gets.
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "1");
}

TEST_F(WindowTest, ShownWindowIsResizableAndStartsAsTheFullscreenKnobSays) {
    for (const bool fullscreen : {false, true}) {
        // Set before create(), because the window must already start in the state the knob asks
        // for, with no applyFullscreen call.
        RuntimeKnob knob("fullscreen", fullscreen ? "1" : "0");
        const std::string log = create(true);
        ASSERT_NE(holder.window, nullptr);
        EXPECT_TRUE(holder.shown);
        EXPECT_EQ(holder.fullscreenApplied, fullscreen);
        EXPECT_EQ(flags() & SDL_WINDOW_HIDDEN, 0u);
        EXPECT_NE(flags() & SDL_WINDOW_RESIZABLE, 0u);
        EXPECT_NE(log.find(" pixels shown (video driver "), std::string::npos) << log;
        // The holder is reused, so the first round's window must go before the second round
        // creates its own.
        Renderer::destroyWindow(holder);
    }
}

TEST_F(WindowTest, DestroyingTheWindowClearsWhatWasRecorded) {
    create(false);
    // Values other than the cleared ones, so that the checks below show destroyWindow resetting
    // them.
    holder.swapchainFormat = 7;
    holder.refreshPeriodMs = 16.0;
    Renderer::destroyWindow(holder);
    EXPECT_EQ(holder.window, nullptr);
    EXPECT_EQ(holder.refreshPeriodMs, 0.0);
    EXPECT_EQ(holder.swapchainFormat, 0u);
}

TEST_F(WindowTest, RefreshPeriodFollowsThisWindowsDisplayAndEveryModeChange) {
    create(false);
    EXPECT_EQ(holder.refreshPeriodMs, currentPeriod());
    constexpr double kStale = -1.0;  // no display mode gives this, so a recomputation shows

    // SDL_PushEvent runs the event watches before it returns, so the holder can be checked right
    // after a push without pumping events. SDL_Event is a union: a window event carries a window
    // id, and the display event carries a display id and ignores the window argument.
    auto push = [](SDL_EventType type, SDL_WindowID window) {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_EVENT_WINDOW_DISPLAY_CHANGED) event.window.windowID = window;
        else event.display.displayID = SDL_GetPrimaryDisplay();
        SDL_PushEvent(&event);
    };
    const SDL_WindowID ours = SDL_GetWindowID(holder.window);

    holder.refreshPeriodMs = kStale;
    // An id that is not this window's, so the watch must leave the stale value alone.
    push(SDL_EVENT_WINDOW_DISPLAY_CHANGED, ours + 1000);
    EXPECT_EQ(holder.refreshPeriodMs, kStale) << "another window's display change";

    push(SDL_EVENT_WINDOW_DISPLAY_CHANGED, ours);
    EXPECT_EQ(holder.refreshPeriodMs, currentPeriod());

    holder.refreshPeriodMs = kStale;
    // A mode change names a display rather than a window, and the period is worked out again
    // without matching a window id.
    push(SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED, 0);
    EXPECT_EQ(holder.refreshPeriodMs, currentPeriod());

    // Every event is let through to the queue.
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    // The queue was just emptied, so the event found next can only be this one and not one pushed
    // earlier.
    push(SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED, 0);
    EXPECT_TRUE(SDL_HasEvent(SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED));

    // Once the window is gone, the watch is too.
    WindowHolder* const watched = &holder;
    Renderer::destroyWindow(holder);
    // Written after destroyWindow, which itself resets the period to 0. The holder outlives its
    // window, so a watch still registered would overwrite the -1.
    watched->refreshPeriodMs = kStale;
    push(SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED, 0);
    EXPECT_EQ(watched->refreshPeriodMs, kStale);
}

TEST_F(WindowTest, ClaimingChoosesTheBestPresentModeTheWindowOffers) {
    create(false);
    window_test::GpuDevice device;
    ASSERT_NE(device.get(), nullptr);
    const std::string log = render_log([&] { Renderer::claimWindow(holder, device.get()); });
    // SDL answers this only for a window already claimed by the device, so the query follows
    // claimWindow.
    const bool mailbox = SDL_WindowSupportsGPUPresentMode(device.get(), holder.window, SDL_GPU_PRESENTMODE_MAILBOX);
    const bool immediate =
        SDL_WindowSupportsGPUPresentMode(device.get(), holder.window, SDL_GPU_PRESENTMODE_IMMEDIATE);
    const SDL_GPUPresentMode expected = choose_present_mode(mailbox, immediate);
    EXPECT_NE(log.find(std::string("[render] swapchain present mode: ") + present_mode_name(expected) +
                       present_mode_note(expected) + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(holder.swapchainFormat,
              static_cast<std::uint32_t>(SDL_GetGPUSwapchainTextureFormat(device.get(), holder.window)));
    EXPECT_NE(holder.swapchainFormat, static_cast<std::uint32_t>(SDL_GPU_TEXTUREFORMAT_INVALID));
    // The device leaves scope at the end of the test body, before TearDown destroys the window, so
    // the claim is given up here while both exist.
    Renderer::releaseWindow(holder, device.get());
}

TEST_F(WindowTest, ShownWindowFollowsTheFullscreenKnobOncePerChange) {
    // The outer knob fixes the starting state at off. When the inner one leaves scope the setting
    // is off again, which is the second change applied below.
    RuntimeKnob off("fullscreen", "0");
    create(true);
    std::string log;
    {
        RuntimeKnob on("fullscreen", "1");
        log = render_log([&] { Renderer::applyFullscreen(holder); });
        EXPECT_TRUE(holder.fullscreenApplied);
        EXPECT_NE(log.find("[render] fullscreen on\n"), std::string::npos) << log;
        // The knob has not changed since: SDL is not asked again.
        EXPECT_EQ(render_log([&] { Renderer::applyFullscreen(holder); }), "");
    }
    log = render_log([&] { Renderer::applyFullscreen(holder); });
    EXPECT_FALSE(holder.fullscreenApplied);
    EXPECT_NE(log.find("[render] fullscreen off\n"), std::string::npos) << log;
}

TEST_F(WindowTest, HiddenWindowNeverSwitchesFullscreen) {
    create(false);
    // Turned on after creation, so the test covers applyFullscreen itself: the knob differs from
    // the applied state, yet nothing is logged or recorded.
    RuntimeKnob on("fullscreen", "1");
    EXPECT_EQ(render_log([&] { Renderer::applyFullscreen(holder); }), "");
    EXPECT_FALSE(holder.fullscreenApplied);
}

// A shown window's box waits for the user, so only the hidden window's path runs here.
TEST_F(WindowTest, ErrorBoxLogsASeveralLineMessageOnOneLine) {
    create(false);
    const std::string log =
        render_log([&] { Renderer::showErrorBox(holder, "Orvik", "first line\nsecond line\nthird"); });
    // The one newline left is the line's own end; those inside the message became spaces.
    EXPECT_EQ(countOf(log, "\n"), 1u) << log;
    EXPECT_NE(log.find("[render:error] Orvik: first line second line third\n"), std::string::npos) << log;
}

TEST_F(WindowTest, ShadersAreMadeFromEmbeddedSpirv) {
    window_test::GpuDevice device;
    ASSERT_NE(device.get(), nullptr);
    // sizeof gives the byte count only because the embedded code is an array; through a pointer it
    // would give the pointer's size.
    const ShaderRecord vertex{.code = window_test_vertex, .size = sizeof window_test_vertex};
    const ShaderRecord fragment{
        .code = window_test_fragment, .size = sizeof window_test_fragment, .samplers = 1, .uniformBuffers = 1};
    SDL_GPUShader* vertexShader = Renderer::createShader(device.get(), vertex, ShaderStage::Vertex);
    SDL_GPUShader* fragmentShader = Renderer::createShader(device.get(), fragment, ShaderStage::Fragment);
    ASSERT_NE(vertexShader, nullptr);
    ASSERT_NE(fragmentShader, nullptr);

    // The shaders carry the stages and counts they were made with: a pipeline takes them.
    create(false);
    // Claiming records the swapchain format, which the colour target below needs.
    render_log([&] { Renderer::claimWindow(holder, device.get()); });
    const SDL_GPUColorTargetDescription target{
        .format = static_cast<SDL_GPUTextureFormat>(holder.swapchainFormat), .blend_state = {}};
    SDL_GPUGraphicsPipelineCreateInfo info{};
    info.vertex_shader = vertexShader;
    info.fragment_shader = fragmentShader;
    info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    // info keeps only a pointer, so target has to live until the pipeline has been created.
    info.target_info.color_target_descriptions = &target;
    info.target_info.num_color_targets = 1;
    SDL_GPUGraphicsPipeline* pipeline = SDL_CreateGPUGraphicsPipeline(device.get(), &info);
    EXPECT_NE(pipeline, nullptr) << SDL_GetError();
    if (pipeline != nullptr) SDL_ReleaseGPUGraphicsPipeline(device.get(), pipeline);
    // SDL allows shaders to be released once the pipeline is built; they go here while the device
    // still exists.
    SDL_ReleaseGPUShader(device.get(), vertexShader);
    SDL_ReleaseGPUShader(device.get(), fragmentShader);
    Renderer::releaseWindow(holder, device.get());
}

TEST_F(WindowTest, AWindowTheDeviceCannotClaimEndsTheRun) {
    // The child starts afresh rather than sharing this process's display connection.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Claiming a holder that never had a window must log the failure and exit with code 2. The
    // pattern is matched against the child's stderr, and the brackets are escaped because it is a
    // regular expression.
    EXPECT_EXIT(
        {
            window_test::GpuDevice device;
            WindowHolder none;
            Renderer::claimWindow(none, device.get());
        },
        testing::ExitedWithCode(2), "\\[render:error\\] SDL_ClaimWindowForGPUDevice failed: ");
}

}  // namespace
}  // namespace psx::host
