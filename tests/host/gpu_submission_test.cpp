// Submissions on the machine's GPU: the fence budget on a clock the test owns, refusals forced
// through the submission seam, what the latch, the marker and the fatal message say after them,
// and the device bring-up's shared objects and earlier-fault report.

#include <SDL3/SDL.h>

#include <array>
#include <cstring>
#include <string>

#include "tests/gpu_device_fixture.hpp"
#include "tests/host/fake_clock.hpp"
#include "tests/host/refusing_submission.hpp"

namespace psx::host {
namespace {

using machine_test::countOf;
using window_test::GpuRendererTest;
using window_test::render_log;

// The detail a timed-out wait leaves in both the marker and the fatal message; the budget test
// compares with it in both places.
constexpr const char* kFenceText = "fence did not signal within the wall-clock budget";

// Builds the whole marker as the renderer is expected to write it, one line each for the title,
// the place and the detail. Tests compare it for equality, so a second fault must replace the
// earlier text and not be appended to it. The views are turned into strings first because
// std::string has no operator+ for a string_view here.
std::string marker_text(std::string_view where, std::string_view detail) {
    return std::string("tandrel GPU fault\nwhere: ") + std::string(where) + "\ndetail: " + std::string(detail) + "\n";
}

// Adds two ways to see a fault after it happened: the marker on disk and the message meant for the
// player. They are kept apart because they can disagree, the message staying with the first fault
// while the marker follows the latest refusal.
class GpuSubmissionTest : public GpuRendererTest {
protected:
    // The qualified call is needed: a plain contents(...) would find this member function and not
    // the one that takes a path.
    std::string contents() const { return ScratchDir::contents(markerPath()); }
    // Reads the message back from the log that showFatalMessage writes while render_log is
    // capturing.
    std::string fatalMessage() {
        return render_log([&] { renderer->showFatalMessage(); });
    }
};

// The fence is asked first and the clock after: a fence that signals before the budget has run
// out is a success, one that has not signalled once 5000 ms have passed is a fault.
TEST_F(GpuSubmissionTest, TheFenceBudgetIsFiveSecondsOfTheSubmissionsClock) {
    host_test::FakeClock clock;
    // Starts away from zero, so a budget measured from the clock's origin and not from the start
    // of the wait would run out at once.
    clock.now = 1'000'000;
    double signalsAfter = 0;
    GpuSubmission submission = sdl_gpu_submission();
    submission.clock = &clock;
    double start = 0;
    // The fence's answer depends only on fake time since start. The lambda holds clock, start and
    // signalsAfter by reference, so each row changes the fence without installing a new
    // submission.
    submission.fenceSignalled = [&](SDL_GPUDevice*, SDL_GPUFence*) { return clock.now - start >= signalsAfter; };
    renderer->setSubmission(submission);
    struct Row {
        double signalsAfter;
        bool signalled;
        double waited;  // ms of the clock the submission took
    };
    // Far beyond the 5000 ms budget, so this fence cannot signal within a row.
    constexpr double kNever = 1e12;
    // The rows close in on the limit. At 4999 the fence answers in time. With 5001 the poll at
    // 5000 ms still finds it unsignalled, the clock then shows the budget spent, and the wait ends
    // after 5000 ms, not 5001. The successes come first because a fault stays latched for the rest
    // of the test.
    const Row rows[] = {{0, true, 0}, {1, true, 1}, {4999, true, 4999}, {5001, false, 5000}, {kNever, false, 5000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "signals after " << row.signalsAfter);
        signalsAfter = row.signalsAfter;
        // The clock runs on from row to row, so each wait is measured from its own start.
        start = clock.now;
        bool signalled = false;
        const std::string log =
            render_log([&] { signalled = renderer->submitAndWait(renderer->acquireCommandBuffer(), "show"); });
        EXPECT_EQ(signalled, row.signalled);
        EXPECT_DOUBLE_EQ(clock.now - start, row.waited);
        // The sleeps are recorded in nanoseconds while the clock reads milliseconds: 1,000,000 ns
        // is one step of 1 ms, which lets the waits come out as exact whole numbers.
        for (const std::int64_t slept : clock.slept) EXPECT_EQ(slept, 1'000'000) << "polls a millisecond apart";
        // Drops this row's sleeps so the next row checks only its own.
        clock.slept.clear();
        if (row.signalled) {
            EXPECT_EQ(log, "");
            continue;
        }
        // The latch is already set when the last row runs, yet that submission still waits its
        // full 5000 ms and records its marker again.
        EXPECT_TRUE(renderer->faultLatched());
        EXPECT_EQ(contents(), marker_text("show", kFenceText));
        EXPECT_NE(log.find("GPU fault recorded in " + markerPath().string()), std::string::npos) << log;
    }
    // Checked after both timeouts; the message carries the same place and detail as the marker.
    EXPECT_NE(fatalMessage().find("GPU fault at show: " + std::string(kFenceText)), std::string::npos);
}

// The latch and the marker follow different rules. The first refusal sets the latch and fixes the
// message, and a later one leaves both alone but rewrites the marker. So after "device lost" and
// then "out of memory" the message names the first and the file names the second.
TEST_F(GpuSubmissionTest, TwoRefusalsLatchOnceAndTheMarkerHoldsTheSecond) {
    renderer->setSubmission(window_test::refusing_submission("device lost"));
    std::string first = render_log([&] { EXPECT_FALSE(renderer->submit(renderer->acquireCommandBuffer(), "show")); });
    EXPECT_TRUE(renderer->faultLatched());
    // A latched renderer stops being live, but it still hands out command buffers and takes
    // submissions, which the second half of the test relies on.
    EXPECT_FALSE(renderer->live());
    EXPECT_NE(first.find("[render:error] GPU fault at show: device lost; the renderer is latched off"),
              std::string::npos)
        << first;
    EXPECT_EQ(contents(), marker_text("show", "device lost"));

    renderer->setSubmission(window_test::refusing_submission("out of memory"));
    const std::string second = render_log([&] {
        EXPECT_FALSE(renderer->submitAndWait(renderer->acquireCommandBuffer(), "present build"));
    });
    // The latch line belongs to the first fault only, while the line about recording the marker
    // comes with each refusal.
    EXPECT_EQ(second.find("latched off"), std::string::npos) << second;
    EXPECT_EQ(countOf(second, "GPU fault recorded in"), 1u) << second;
    EXPECT_EQ(contents(), marker_text("present build", "out of memory"));
    EXPECT_NE(fatalMessage().find("The graphics device failed and the game cannot draw any more, so it will "
                                  "close. GPU fault at show: device lost\n"),
              std::string::npos);
}

// A null command buffer is turned away before the submission seam is reached. Had the refusing
// submission been asked, its "never asked" would have shown up in the log, the latch and the
// marker, and all three must stay untouched.
TEST_F(GpuSubmissionTest, ANullCommandBufferIsOnlyFalse) {
    renderer->setSubmission(window_test::refusing_submission("never asked"));
    EXPECT_EQ(render_log([&] {
                  EXPECT_FALSE(renderer->submit(nullptr, "show"));
                  EXPECT_FALSE(renderer->submitAndWait(nullptr, "show"));
              }),
              "");
    EXPECT_FALSE(renderer->faultLatched());
    EXPECT_FALSE(std::filesystem::exists(markerPath()));
}

// Latching a draw-list cycle writes no marker, since the device is not at fault. A device refusal
// afterwards does write one, but the renderer is already latched, so the message still tells of
// the cycle.
TEST_F(GpuSubmissionTest, ADrawListCycleKeepsTheMessageAndTheLaterRefusalTheMarker) {
    render_log([&] { renderer->latchFault(1, "ordering table", "the chain returns to 0x801FFF00"); });
    EXPECT_FALSE(std::filesystem::exists(markerPath())) << "a cycle is no device fault";
    renderer->setSubmission(window_test::refusing_submission("device lost"));
    render_log([&] { EXPECT_FALSE(renderer->submit(renderer->acquireCommandBuffer(), "record")); });
    EXPECT_EQ(contents(), marker_text("record", "device lost"));
    const std::string box = fatalMessage();
    EXPECT_NE(box.find("The game asked to draw a list that never ends, which hangs a PlayStation, so it will close. "
                       "draw-list cycle at ordering table: the chain returns to 0x801FFF00\n"),
              std::string::npos)
        << box;
}

// A regular file stands where the config directory should be, so no directory can be created
// beneath it. That costs the marker and brings two warnings, one for the directory and one for the
// record, but the fault must latch all the same.
TEST_F(GpuSubmissionTest, WithoutAMarkerDirectoryTheLatchStillHolds) {
    const std::filesystem::path blocked = configDir() / "file";
    ScratchDir::put(blocked, "");
    SavedEnv env;
    env.set("XDG_CONFIG_HOME", blocked.c_str());
    renderer->setSubmission(window_test::refusing_submission("device lost"));
    const std::string log =
        render_log([&] { EXPECT_FALSE(renderer->submit(renderer->acquireCommandBuffer(), "show")); });
    EXPECT_TRUE(renderer->faultLatched());
    EXPECT_NE(log.find("[render:warn] cannot create " + (blocked / "tandrel").string() + ": "), std::string::npos)
        << log;
    EXPECT_NE(log.find("[render:warn] cannot record the GPU fault: no user data directory"), std::string::npos)
        << log;
}

using GpuBringUp = GpuRendererTest;

TEST_F(GpuBringUp, SharedObjectsExistOnceAndTheWhiteTexelIsWhite) {
    // Gathers the handles as plain addresses, since an array needs one element type. Taking the
    // list before and after the second bringUp shows whether any object was made again.
    const auto sharedObjects = [&] {
        return std::array{static_cast<const void*>(renderer->nearestSampler()),
                          static_cast<const void*>(renderer->linearSampler()),
                          static_cast<const void*>(renderer->displayPipeline()),
                          static_cast<const void*>(renderer->imagePipeline()),
                          static_cast<const void*>(renderer->swapchainPipeline()),
                          static_cast<const void*>(renderer->panePipeline()),
                          static_cast<const void*>(renderer->whiteTexture())};
    };
    const auto shared = sharedObjects();
    for (const void* object : shared) EXPECT_NE(object, nullptr);
    EXPECT_EQ(renderer->swapchainFormat(), SDL_GetGPUSwapchainTextureFormat(renderer->device(), renderer->window().window));
    EXPECT_NE(renderer->swapchainFormat(), SDL_GPU_TEXTUREFORMAT_INVALID);
    // A second bring-up must log nothing as well as make nothing.
    EXPECT_EQ(render_log([&] { renderer->bringUp(); }), "");
    EXPECT_EQ(sharedObjects(), shared) << "a second bring-up makes nothing";

    SDL_GPUTransferBuffer* download = renderer->createTransferBuffer(TransferUsage::Download, 4);
    {
        // The inner scope ends the mapping before the transfer buffer under it is released.
        const MappedDownload white = renderer->downloadTexture(renderer->whiteTexture(), 0, 0, 1, 1, download, "white");
        ASSERT_TRUE(white);
        EXPECT_EQ(std::memcmp(white.bytes(), "\xFF\xFF\xFF\xFF", 4), 0);
    }
    renderer->releaseTransferBuffer(download);
    // Releasing goes through a reference and leaves the caller's handle null.
    EXPECT_EQ(download, nullptr);
}

// A region of a texture comes back row after row from its own corner; a moved download still
// holds the bytes and unmaps once.
TEST_F(GpuBringUp, TexturesComeBackByRegion) {
    constexpr TextureSize kSize{4, 3};
    std::vector<std::uint8_t> pixels;
    // Each pixel carries its own index in red, so one byte tells which texel came back.
    for (std::uint8_t i = 0; i < kSize.width * kSize.height; ++i) pixels.insert(pixels.end(), {i, 0x10, 0x20, 0xFF});
    SDL_GPUTexture* texture = renderer->createTextureWithPixels(kSize, pixels);
    // Room for just the region, 2 x 2 pixels of 4 bytes, so the rows have to arrive tightly
    // packed.
    SDL_GPUTransferBuffer* download = renderer->createTransferBuffer(TransferUsage::Download, 2 * 2 * 4);
    MappedDownload moved;
    {
        MappedDownload region = renderer->downloadTexture(texture, 1, 1, 2, 2, download, "region");
        ASSERT_TRUE(region);
        // The source is empty after the move and is destroyed at the end of this block. If it kept
        // the mapping, it would unmap the bytes that moved is about to read.
        moved = std::move(region);
        EXPECT_FALSE(region);
    }
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved.buffer(), download);
    const std::uint8_t* bytes = moved.bytes();
    // Every fourth byte is a red value. In a texture 4 wide, the region at (1,1) starts at index 1
    // * 4 + 1 = 5, so its rows are 5, 6 and 9, 10.
    EXPECT_EQ((std::array{bytes[0], bytes[4], bytes[8], bytes[12]}), (std::array<std::uint8_t, 4>{5, 6, 9, 10}));
    // Assigning an empty download gives up the mapping, which has to happen before the buffer is
    // released.
    moved = MappedDownload();
    renderer->releaseTransferBuffer(download);
    renderer->releaseTexture(texture);
    EXPECT_EQ(texture, nullptr);
}

// A refused submission yields an empty download, and the caller's label reaches the marker as the
// place of the fault.
TEST_F(GpuBringUp, AFailedDownloadIsEmpty) {
    SDL_GPUTransferBuffer* download = renderer->createTransferBuffer(TransferUsage::Download, 4);
    renderer->setSubmission(window_test::refusing_submission("device lost"));
    MappedDownload result;
    const std::string log = render_log(
        [&] { result = renderer->downloadTexture(renderer->whiteTexture(), 0, 0, 1, 1, download, "present shot"); });
    EXPECT_FALSE(result);
    EXPECT_EQ(ScratchDir::contents(markerPath()), marker_text("present shot", "device lost"));
    renderer->releaseTransferBuffer(download);
}

// Plants a marker before the renderer comes up, as if an earlier run had left it, so that bring-up
// itself has something to report.
class EarlierFaultBringUp : public GpuRendererTest {
protected:
    void beforeBringUp() override {
        // The marker's directory may not exist yet at this point, and the file could not be
        // written without it.
        std::filesystem::create_directories(markerPath().parent_path());
        ScratchDir::put(markerPath(), marker_text("show", "lost"));
    }
};

TEST_F(EarlierFaultBringUp, IsReportedAfterTheWindowAndBeforeTheDevice) {
    const std::size_t window = bringUpLog.find("[render] window ");
    // The report puts the marker on one line: each of its three newlines becomes a space, and the
    // last of them is the space before the semicolon.
    const std::size_t report =
        bringUpLog.find("[render:warn] an earlier run recorded a GPU fault in " + markerPath().string() +
                        ": tandrel GPU fault where: show detail: lost ; the kernel log names the process it hit\n");
    const std::size_t device = bringUpLog.find("[render] SDL_GPU device up");
    // The three finds must succeed before they are compared. npos is the largest size_t, so a
    // missing device line would otherwise pass as coming after the report.
    ASSERT_NE(window, std::string::npos) << bringUpLog;
    ASSERT_NE(report, std::string::npos) << bringUpLog;
    ASSERT_NE(device, std::string::npos) << bringUpLog;
    EXPECT_LT(window, report);
    EXPECT_LT(report, device);
    EXPECT_EQ(ScratchDir::contents(markerPath()), marker_text("show", "lost")) << "the marker stays";
}

}  // namespace
}  // namespace psx::host
