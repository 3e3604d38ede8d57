// The synthetic title booted from its CHD on a fresh Game and run for 600 fields: what its program
// computed with the BIOS, the CD library, the GTE and GPU DMA is checked in guest RAM, in VRAM and
// in the display state, and every product step presented exactly one frame.

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

#include "app/shell/frame_loop_shell.hpp"
#include "app/shell/game.hpp"
#include "gpu/gpu_device.hpp"
#include "provision/exe_identity.hpp"
#include "tests/app/saved_env.hpp"
#include "tests/app_shell/headless_game.hpp"
#include "tests/support_disc/disc_fixture.hpp"
#include "tests/support_title/synthetic_program.hpp"
#include "tests/support_title/synthetic_runtime.hpp"
#include "titles/runtime/frame_driver.hpp"

namespace {

using namespace synthetic;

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
    Title title;
    psx::testing::DiscFixture disc;
    SavedEnv env;
    Runtime runtime;
    std::unique_ptr<psx::Game> game;
    psx::host::FrameLoopShell shell;

    void SetUp() override {
        ASSERT_FALSE(programWords().empty());
        disc = psx::testing::makeDiscFixture(title.discSpec());
        ASSERT_TRUE(disc.ok);
        env.set(Title::kDiscVariable, disc.chd.c_str());
        game = shell_test::makeGame(runtime);
    }

    // What a session's boot does with a fresh Game, in its order.
    void boot() {
        psx::Core& core = game->core;
        game->title = &title.identity;
        game->discImage.discEnvVar = title.identity.discEnvVar;
        ASSERT_TRUE(game->discImage.locate());
        // The catalog row proves the disc's boot executable.
        const psx::host::ExeIdentity found = psx::host::extract_executable_from_disc(game->discImage, title.identity);
        ASSERT_EQ(found.kind, psx::host::ExeVerdict::Identified) << found.message;
        const psx::host::LoadedExe admitted = runtime.admitExecutable(core, found.bytes);
        ASSERT_TRUE(admitted.image.has_value()) << admitted.refusal;
        shell.bindCore(core);
        game->pad->clearButtons();
        core.regs[psx::kRegA0] = 1;
        core.regs[psx::kRegA0 + 1] = 0;
        runtime.install(*game);
        shell.prepareProduct(*game);
        runtime.boot(core);
    }

    void run(std::uint32_t fields) {
        for (std::uint32_t step = 1; step <= fields; ++step) {
            psx::host::field_turn(game->core);
            shell.stepProduct(game->core, step);
            psx::host::debug_turn(game->core, step);
            ASSERT_EQ(game->runEnded, 0) << "the program stopped in frame " << step;
        }
    }

    std::uint32_t result(std::uint32_t offset) { return game->core.read32(kResults + offset); }
    std::uint16_t pixel(int x, int y) {
        auto* gpu = dynamic_cast<psx::gpu::GpuDevice*>(game->core.gpu());
        return gpu->vram()[static_cast<std::size_t>(y) * 1024 + static_cast<std::size_t>(x)];
    }
};

TEST_F(SyntheticSession, SixHundredFieldsUseTheBiosTheCdTheGteAndGpuDma) {
    ASSERT_NO_FATAL_FAILURE(boot());
    EXPECT_FALSE(game->frameDriver().bootFinished());
    ASSERT_NO_FATAL_FAILURE(run(kFields));
    EXPECT_TRUE(game->frameDriver().bootFinished());

    // Every step presented exactly once, and the program saw as many frames.
    EXPECT_EQ(game->presentation->fence(), kFields);
    EXPECT_EQ(result(kFrames), kFields);
    EXPECT_EQ(result(kSetUpDone), 1u);
    EXPECT_EQ(result(kVSyncAnswer), 263u) << "VSync(0) answers the lines of an NTSC field";

    // The BIOS: the heap served the file buffer, the string routine measured the name.
    const std::uint32_t buffer = result(kHeapBlock);
    EXPECT_GE(buffer, kHeapBase);
    EXPECT_LE(buffer + 0x2000, kHeapBase + kHeapBytes);
    EXPECT_EQ(result(kNameLength), 17u);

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
}

}  // namespace
