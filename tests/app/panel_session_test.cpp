// A selector panel's session of the synthetic title on the host GPU, its window hidden: with a
// fixed size its present sink works in pane mode, building every picture at the pane size and
// handing it to the pane host instead of showing it; without one it presents in the window again.
// Needs a display server (tools/test starts Xvfb) and skips without one.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "host/window/device_renderer.hpp"
#include "present/sink/present_sink.hpp"
#include "tests/app/synthetic_window_test.hpp"
#include "tests/gpu_device_fixture.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using psx::host::PaneHost;
using psx::host::PanelPicture;

constexpr std::int32_t kPaneWidth = 640;  // twice the title's 320 x 240 display
constexpr std::int32_t kPaneHeight = 480;
constexpr std::uint32_t kSteps = 4;

class PanelSession : public synthetic::WindowRigTest {
protected:
    void SetUp() override {
        SetUpRig(1000);
        if (IsSkipped() || HasFatalFailure()) return;
        // The rig's host has no window without TANDREL_SHOW_WINDOW; a panel's has one, hidden.
        machine_test::captureLog("", [&] { rig->useWindowHost(); });
        renderer = dynamic_cast<psx::host::DeviceRenderer*>(&rig->host->renderer());
        rig->session = std::make_unique<psx::host::GameSession>(rig->catalog, rig->probed, false, true,
                                                                rig->host->context());
    }

    void boot() {
        ASSERT_NO_FATAL_FAILURE(bootRig());
        sink = dynamic_cast<psx::present::PresentSink*>(rig->session->game()->presentSink.get());
        ASSERT_NE(sink, nullptr) << "a renderer with a GPU device presents through the present sink";
    }
    void step(std::uint32_t steps) {
        machine_test::captureLog("", [&] {
            for (std::uint32_t i = 0; i < steps; ++i) rig->session->step();
        });
    }

    // RGBA8 texels of a whole texture.
    std::vector<std::uint8_t> download(SDL_GPUTexture* texture, std::uint32_t width, std::uint32_t height) {
        std::vector<std::uint8_t> bytes = window_test::texture_bytes(*renderer, texture, {width, height});
        EXPECT_FALSE(bytes.empty()) << "the test download failed";
        return bytes;
    }

    psx::host::DeviceRenderer* renderer = nullptr;
    psx::present::PresentSink* sink = nullptr;
};

// The shot of what the last build drew, 320 x 240 RGB.
std::vector<std::uint8_t> shotOf(psx::present::PresentSink& sink, const std::filesystem::path& path) {
    bool written = false;
    machine_test::captureLog("", [&] { written = sink.gpuShot(path.string()); });
    EXPECT_TRUE(written) << path;
    const std::string file = ScratchDir::contents(path);
    const std::string header = "P6\n320 240\n255\n";
    EXPECT_EQ(file.size(), header.size() + 320 * 240 * 3);
    if (file.size() != header.size() + 320 * 240 * 3) return {};
    EXPECT_EQ(file.substr(0, header.size()), header);
    return {file.begin() + static_cast<std::ptrdiff_t>(header.size()), file.end()};
}

TEST_F(PanelSession, APaneHostReceivesEveryPictureAtTheFixedSizeUntilThePanelLeavesPaneMode) {
    int built = 0;
    int ended = 0;
    SDL_GPUTexture* builtImage = nullptr;
    rig->session->setFixedSize(kPaneWidth, kPaneHeight);
    rig->session->setPaneHost({.built =
                                   [&](SDL_GPUTexture* image, std::int32_t width, std::int32_t height) {
                                       EXPECT_EQ(width, kPaneWidth);
                                       EXPECT_EQ(height, kPaneHeight);
                                       builtImage = image;
                                       EXPECT_EQ(built, ended) << "each picture's turn ends before the next is built";
                                       ++built;
                                   },
                               .turnEnded = [&] { ++ended; }});
    boot();
    step(kSteps);
    EXPECT_EQ(built, static_cast<int>(kSteps)) << "one picture a frame, each handed to the pane host";
    EXPECT_EQ(ended, static_cast<int>(kSteps));
    EXPECT_EQ(sink->swapchain().presented(), 0u) << "nothing of a panel reaches the window";
    EXPECT_EQ(rig->session->game()->presentation->presentedPictures(), kSteps);
    EXPECT_TRUE(rig->session->picturePresented());

    ASSERT_NE(builtImage, nullptr);
    const PanelPicture picture = rig->session->panelPicture();
    EXPECT_EQ(picture.texture, reinterpret_cast<std::uintptr_t>(builtImage));
    EXPECT_EQ(picture.width, kPaneWidth);
    EXPECT_EQ(picture.height, kPaneHeight);
    EXPECT_EQ(picture.viewportWidth, kPaneWidth) << "a pane is filled";
    EXPECT_EQ(picture.viewportHeight, kPaneHeight);

    // The title's picture, each of its pixels two by two in the pane.
    const ScratchDir dir("panel-shot");
    const std::vector<std::uint8_t> shot = shotOf(*sink, dir / "shot.ppm");
    ASSERT_FALSE(shot.empty());
    std::set<std::uint32_t> colours;
    for (std::size_t at = 0; at + 2 < shot.size(); at += 3)
        colours.insert(std::uint32_t{shot[at]} << 16 | std::uint32_t{shot[at + 1]} << 8 | shot[at + 2]);
    EXPECT_GT(colours.size(), 1u) << "the title draws a picture, not one colour";
    const std::vector<std::uint8_t> pane = download(builtImage, kPaneWidth, kPaneHeight);
    ASSERT_EQ(pane.size(), std::size_t{kPaneWidth} * kPaneHeight * 4);
    int wrong = 0;
    for (int y = 0; y < kPaneHeight; ++y) {
        for (int x = 0; x < kPaneWidth; ++x) {
            const std::uint8_t* in = &pane[(std::size_t(y) * kPaneWidth + x) * 4];
            const std::uint8_t* want = &shot[(std::size_t(y / 2) * 320 + x / 2) * 3];
            bool same = in[3] == 255;
            for (int c = 0; c < 3; ++c) same = same && in[c] + 1 >= want[c] && in[c] <= want[c] + 1;
            if (!same && wrong++ < 5)
                ADD_FAILURE() << "pane pixel " << x << "," << y << " is " << int(in[0]) << "," << int(in[1]) << ","
                              << int(in[2]) << " for " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
        }
    }
    EXPECT_EQ(wrong, 0);

    // Out of pane mode the pictures go to the window at the window's size again.
    rig->session->clearFixedSize();
    const std::uint64_t shownBefore = rig->session->game()->presentation->presentedPictures();
    step(kSteps);
    EXPECT_EQ(built, static_cast<int>(kSteps)) << "the pane host hears of no window picture";
    EXPECT_EQ(ended, static_cast<int>(kSteps));
    EXPECT_EQ(sink->swapchain().presented(), kSteps);
    EXPECT_EQ(rig->session->game()->presentation->presentedPictures() - shownBefore, kSteps);
    const psx::host::WindowSize window = renderer->sinkSize();
    EXPECT_EQ(rig->session->panelPicture().width, window.width);
    EXPECT_EQ(rig->session->panelPicture().height, window.height);
}

// The selector's pair of callbacks, given to a booted panel, is its pane host: the first for
// every built picture, the second for the end of its turn.
TEST_F(PanelSession, PaneCallbacksGivenAfterBootActAsThePaneHost) {
    rig->session->setFixedSize(kPaneWidth, kPaneHeight);
    boot();
    step(1);
    EXPECT_EQ(rig->session->game()->presentation->presentedPictures(), 0u)
        << "without a pane host a panel's picture is not shown anywhere";
    std::vector<std::string> calls;
    rig->session->attachPaneCallbacks([&] { calls.emplace_back("built"); }, [&] { calls.emplace_back("ended"); });
    step(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"built", "ended", "built", "ended"}));
    EXPECT_EQ(rig->session->game()->presentation->presentedPictures(), 2u);
    EXPECT_EQ(sink->swapchain().presented(), 0u);
}

}  // namespace
