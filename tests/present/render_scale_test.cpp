/*
 * Checks how a sink size, a display width, a widescreen state and an ires setting become one scale
 * factor and the picture sizes built on it. Each test fills in an input, calls renderScale once
 * per case and compares the result with literal numbers, so no state passes between cases. The
 * first test varies the factor at a fixed width, the second varies the width at a fixed factor,
 * and the last compares a whole result at once.
 */
#include <gtest/gtest.h>

#include <climits>

#include "present/render_scale.hpp"

namespace {

using psx::present::RenderScale;
using psx::present::RenderScaleInputs;
using psx::present::renderScale;

// Leaves the widescreen fields at their defaults; a test that needs them sets them on the returned
// copy.
RenderScaleInputs sized(std::int32_t width, std::int32_t height, std::int32_t ires) {
    return {.sinkWidth = width, .sinkHeight = height, .displayWidth = 320, .ires = ires};
}

// With ires 0 the factor is the sink height over 240 lines, rounded and then clamped: 359 / 240 is
// just under 1.5 and gives 1. Any other ires is clamped itself, so 12 gives 8 and -3 gives 1.
TEST(RenderScale, TheFactorFollowsTheSettingOrTheSinkHeightAndStaysInOneToEight) {
    const struct {
        RenderScaleInputs inputs;
        std::int32_t scale;
    } rows[] = {
        {sized(960, 720, 0), 3},
        {sized(1920, 1080, 0), 5},  // 4.5 rounds away from zero
        {sized(1280, 1020, 0), 4},  // 4.25
        {sized(640, 359, 0), 1},
        {sized(640, 360, 0), 2},    // 1.5
        {sized(100, 100, 0), 1},
        {sized(0, 0, 0), 1},
        {sized(3840, 2160, 0), 8},  // 9
        {sized(16384, 16384, 0), 8},
        {sized(960, 720, 12), 8},
        {sized(960, 720, -3), 1},
        {sized(3840, 2160, 1), 1},
        {sized(960, 720, 2), 2},
        {sized(960, 720, 8), 8},
        {sized(960, 720, INT_MAX), 8},
        {sized(960, 720, INT_MIN), 1},
    };
    for (const auto& row : rows) {
        const RenderScale result = renderScale(row.inputs);
        EXPECT_EQ(result.scale, row.scale) << row.inputs.sinkHeight << " lines, ires " << row.inputs.ires;
        EXPECT_EQ(result.scaledWidth, 320 * row.scale);
        EXPECT_EQ(result.scaledHeight, 240 * row.scale);
        EXPECT_EQ(result.sinkWidth, row.inputs.sinkWidth);
        EXPECT_EQ(result.sinkHeight, row.inputs.sinkHeight);
        EXPECT_EQ(result.maxScale, 8);
    }
}

// A display width of 0 falls back to 320, but a widened width still wins over it, as in the 569
// row.
TEST(RenderScale, TheWidthIsTheWidenedOneWhileWidescreenIsActiveElseTheDisplays) {
    const struct {
        bool widescreenActive;
        std::int32_t widescreenWidth;
        std::int32_t displayWidth;
        std::int32_t width;
    } rows[] = {
        {true, 428, 320, 428},
        {false, 428, 320, 320},
        {false, 0, 640, 640},
        {false, 0, 368, 368},
        {false, 0, 0, 320},
        {true, 569, 0, 569},
    };
    for (const auto& row : rows) {
        RenderScaleInputs inputs = sized(960, 720, 3);
        inputs.widescreenActive = row.widescreenActive;
        inputs.widescreenWidth = row.widescreenWidth;
        inputs.displayWidth = row.displayWidth;
        const RenderScale result = renderScale(inputs);
        EXPECT_EQ(result.width, row.width) << row.widescreenActive << " " << row.displayWidth;
        EXPECT_EQ(result.scaledWidth, row.width * 3);
        EXPECT_EQ(result.scaledHeight, 720) << "the height is 240 lines whatever the display";
    }
}

// 720 / 240 gives 3 and 428 * 3 gives 1284, which is wider than the 960 sink: the sink's width
// does not limit the scaled one.
TEST(RenderScale, AWidenedPictureAtScaleThreeByTheWorkedExample) {
    RenderScaleInputs inputs = sized(960, 720, 0);
    inputs.widescreenActive = true;
    inputs.widescreenWidth = 428;
    const RenderScale expected{.width = 428, .scale = 3, .scaledWidth = 1284, .scaledHeight = 720,
                               .sinkWidth = 960, .sinkHeight = 720, .maxScale = 8};
    EXPECT_EQ(renderScale(inputs), expected);
}

}  // namespace
