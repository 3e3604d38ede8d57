// The render scale a running machine answers: its Game's internal-resolution setting, the sink
// of a headless run and the display width its GPU reports.

#include "app/machine_render_scale.hpp"

#include <gtest/gtest.h>

#include "tests/app/headless_game.hpp"
#include "titles/runtime/pending_title_runtime.hpp"

namespace {

using psx::present::RenderScale;
using psx::present::renderScale;

TEST(MachineRenderScale, AHeadlessGameReadsItsSettingAndItsDisplayWidth) {
    psx::game::PendingTitleRuntime runtime;
    auto game = shell_test::makeGame(runtime);
    psx::Core& core = game->core;
    const struct {
        std::int32_t ires;
        std::uint32_t displayMode;  // GP1 0x08 parameter
        std::int32_t width, scale;
    } rows[] = {
        {0, 0x01, 320, 3},   // automatic on the 960 x 720 sink
        {2, 0x03, 640, 2},
        {1, 0x40, 368, 1},
        {4, 0x00, 256, 4},
        {0, 0x27, 640, 3},   // 480 interlaced lines change nothing of the height
    };
    for (const auto& row : rows) {
        game->video.ires = row.ires;
        core.gpu()->writeGp1(0x08000000 | row.displayMode, 0);
        const RenderScale result = renderScale(core);
        EXPECT_EQ(result.width, row.width) << row.displayMode;
        EXPECT_EQ(result.scale, row.scale) << row.ires;
        EXPECT_EQ(result.scaledWidth, row.width * row.scale);
        EXPECT_EQ(result.scaledHeight, 240 * row.scale);
        EXPECT_EQ(result.sinkWidth, 960);
        EXPECT_EQ(result.sinkHeight, 720);
    }
}

TEST(MachineRenderScale, ACoreWithoutAGameAnswersTheDefaults) {
    psx::Core core;
    const RenderScale result = renderScale(core);
    EXPECT_EQ(result, (RenderScale{.width = 320, .scale = 1, .scaledWidth = 320, .scaledHeight = 240,
                                   .sinkWidth = 960, .sinkHeight = 720, .maxScale = 8}));
}

}  // namespace
