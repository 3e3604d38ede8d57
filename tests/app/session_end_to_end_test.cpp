// A product session of the synthetic title, booted from its CHD on a fresh Game and stepped until
// its run budget of 600 fields: what the program computed with the BIOS, the CD library, the GTE
// and GPU DMA is checked in guest RAM, in VRAM and in the display state, and every product step
// presented exactly one frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <format>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "config/command_line.hpp"
#include "gpu/gpu_device.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_title/synthetic_session.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/title_debug_menu.hpp"

namespace {

using namespace synthetic;
using psx::host::SessionResult;

constexpr std::uint32_t kFields = 600;

// A VRAM pixel of a GP0 colour (0xBBGGRR), as an untextured, undithered primitive writes it.
std::uint16_t pixelOf(std::uint32_t colour) {
    const std::uint32_t r = (colour & 0xFF) >> 3, g = ((colour >> 8) & 0xFF) >> 3, b = ((colour >> 16) & 0xFF) >> 3;
    return static_cast<std::uint16_t>(r | g << 5 | b << 10);
}

// A vertex as the program projects it in frame n (scale 1), packed as GP0 takes it.
std::uint32_t screenXY(Vertex v, std::uint32_t frame) {
    const std::int32_t x = kScreenCentreX + v.x + static_cast<std::int32_t>(frame & 63);
    const std::int32_t y = kScreenCentreY + v.y;
    return static_cast<std::uint32_t>(y) << 16 | static_cast<std::uint32_t>(x);
}

struct SyntheticSession : testing::Test {
    SessionRig rig{kFields};
    psx::Game* game = nullptr;

    void SetUp() override {
        ASSERT_TRUE(rig.ready()) << rig.probed.reason;
        bool booted = false;
        const std::string log = machine_test::captureLog("", [&] { booted = rig.session->boot(); });
        ASSERT_TRUE(booted) << log;
        game = rig.session->game();
    }

    std::uint32_t result(std::uint32_t offset) { return game->core.read32(kResults + offset); }
    std::uint16_t pixel(int x, int y) {
        auto* gpu = dynamic_cast<psx::gpu::GpuDevice*>(game->core.gpu());
        return gpu->vram()[static_cast<std::size_t>(y) * 1024 + static_cast<std::size_t>(x)];
    }
};

TEST_F(SyntheticSession, SixHundredFieldsUseTheBiosTheCdTheGteAndGpuDma) {
    EXPECT_FALSE(game->frameDriver().bootFinished());
    EXPECT_EQ(rig.runToEnd(), SessionResult::RunBudget);
    EXPECT_EQ(rig.session->steps(), kFields);
    EXPECT_TRUE(game->frameDriver().bootFinished());
    EXPECT_TRUE(rig.session->picturePresented());

    // Every step presented exactly once, and the program saw as many frames.
    EXPECT_EQ(game->presentation->fence(), kFields);
    EXPECT_EQ(result(kFrames), kFields);
    EXPECT_EQ(result(kSetUpDone), 1u);
    EXPECT_EQ(result(kVSyncAnswer), 263u) << "VSync(0) answers the lines of an NTSC field";

    // The field clock: one field per step counted in the program's counter, which VSync(-1)
    // answers, and the BIOS VSync event delivered at each of them.
    EXPECT_EQ(result(kFieldCounter), kFields);
    EXPECT_EQ(result(kFieldsSeen), kFields - 1) << "the last frame began before its field";
    EXPECT_EQ(result(kEventsReady), kFields - 1) << "each frame after the first found the event delivered";

    // The BIOS: the heap served the file buffer, the string routine measured the name, the event
    // opened.
    const std::uint32_t buffer = result(kHeapBlock);
    EXPECT_GE(buffer, kHeapBase);
    EXPECT_LE(buffer + 0x2000, kHeapBase + kHeapBytes);
    EXPECT_EQ(result(kNameLength), 17u);
    EXPECT_EQ(result(kEventHandle) & 0xFFFF0000u, 0xF1000000u) << "an event handle";

    // The CD: the file was found, read whole into the buffer and checksummed by the guest.
    const std::vector<std::uint8_t>& file = dataFile();
    EXPECT_EQ(result(kSearchAnswer), kResults + kFileRecord);
    EXPECT_EQ(result(kFileRecord + 4), file.size());
    EXPECT_EQ(result(kReadAnswer), 1u);
    EXPECT_EQ(result(kSyncAnswer), 0u);
    std::vector<std::uint8_t> landed(file.size());
    game->core.readBlock(buffer, landed);
    EXPECT_EQ(landed, file);
    EXPECT_EQ(result(kChecksum), checksumOf(file));

    // The GTE: the last frame's projection and the signs that decided the culling.
    EXPECT_EQ(static_cast<std::int32_t>(result(kNclipFront)), 3600);
    EXPECT_EQ(static_cast<std::int32_t>(result(kNclipBack)), -3600);
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(result(kFrontScreenXY + 4 * i), screenXY(kFront[i], kFields)) << "vertex " << i;

    // The GPU: the last frame's table cleared the screen and drew the front triangle only (the
    // centroids at frame 0 are 100,80 and 200,80; 90,70 lies in the front one at frame 0).
    const std::uint32_t dx = kFields & 63;
    EXPECT_EQ(pixel(100 + dx, 80), pixelOf(frontColourCommand(kFields) & 0xFFFFFF));
    EXPECT_EQ(pixel(200 + dx, 80), pixelOf(kClearColour)) << "the triangle facing away was culled";
    EXPECT_EQ(pixel(90, 70), pixelOf(kClearColour)) << "earlier frames' triangles were cleared";
    EXPECT_EQ(pixel(310, 230), pixelOf(kClearColour));
    const psx::DisplayInfo display = game->core.gpu()->displayInfo();
    EXPECT_TRUE(display.enabled);
    EXPECT_EQ(display.width, 320u);
    EXPECT_EQ(display.height, 240u);
    EXPECT_EQ(display.x, 0u);
    EXPECT_EQ(display.y, 0u);
    EXPECT_FALSE(display.pal);

    const std::string end = machine_test::captureLog("", [&] { rig.session.reset(); });
    EXPECT_NE(end.find("[runtime] run complete: product_steps=600 presentation_fences=600\n"), std::string::npos)
        << end;
}

TEST_F(SyntheticSession, AProgramThatStopsElsewhereEndsTheRunWithItsFrameStillPresented) {
    for (int i = 0; i < 3; ++i) rig.session->step();
    // A break where the program resumes after its VSync call: sw $v0, 0x34($s7).
    const std::vector<std::uint32_t>& words = programWords();
    const auto at = std::find(words.begin(), words.end(), 0xAEE20034u);
    ASSERT_NE(at, words.end());
    const std::uint32_t resume = kTextAddress + 4 * static_cast<std::uint32_t>(at - words.begin());
    game->core.write32(resume, 0x0000000D, psx::InvalidationSource::Debugger);

    SessionResult ended = SessionResult::Running;
    const std::string log = machine_test::captureLog("", [&] { ended = rig.runToEnd(); });
    EXPECT_EQ(ended, SessionResult::RunEnded);
    EXPECT_EQ(rig.session->steps(), 4u);
    EXPECT_EQ(game->presentation->fence(), 4u);
    EXPECT_NE(log.find(std::format("[synthetic:error] frame 4 stopped at 0x{:08X} (host-service): break", resume + 4)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[session] Synthetic Title ended its run after 4 step(s)"), std::string::npos) << log;
}

TEST_F(SyntheticSession, TheTitlesDebugMenuReadsAndAnswersTheRunningMachine) {
    for (int i = 0; i < 3; ++i) rig.session->step();
    psx::game::TitleDebugMenu* menu = game->runtime->debugMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->readouts.size(), 1u);
    EXPECT_EQ(menu->readouts[0].value(game->core), std::format("{}", result(kFieldCounter)));
    EXPECT_NE(result(kFieldCounter), 0u);

    std::string reply;
    const std::string line = "say \"good evening\"";
    EXPECT_TRUE(menu->runVerb(game->core, CommandLine::tokenize(line), reply));
    EXPECT_EQ(reply, "said good evening");
}

}  // namespace
