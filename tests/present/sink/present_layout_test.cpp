/*
 * Pins down the arithmetic that decides which part of a picture is read and where in the sink it
 * lands. A window shows the whole picture and leaves bars around it, while a pane is filled and
 * the picture cropped to the pane's shape. computeLayout answers in whole texels, placeHostImage
 * gives its source as fractions of the image, and fitCentred does the letterboxing by itself.
 * Expected values are written as literal numbers, so a change in rounding or in the order of
 * scaling and offsetting shows up.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "present/sink/present_layout.hpp"

namespace {

using psx::present::computeLayout;
using psx::present::FitRect;
using psx::present::fitCentred;
using psx::present::placeHostImage;
using psx::present::PresentLayout;
using psx::present::PresentRequest;

// With the native width equal to the width the picture counts as not widened. Fields not named
// here keep their defaults, and the tests change them afterwards.
PresentRequest display(std::int32_t sinkWidth, std::int32_t sinkHeight, std::int32_t width, std::int32_t height) {
    return {.sinkWidth = sinkWidth, .sinkHeight = sinkHeight, .width = width, .height = height, .nativeWidth = width};
}

TEST(PresentLayout, ThePictureIsFittedCentredInTheSinkOrFillsAPane) {
    PresentRequest widened = display(1280, 720, 427, 240);
    // 320 native columns make a 4:3 picture, so 427 columns make one of 4 * 427 : 3 * 320, or 1708
    // : 960. At 1280 wide the height is 1280 * 960 / 1708 = 719.4.
    widened.nativeWidth = 320;
    // The pane is 2:3, so all 240 rows are kept with 240 * 2 / 3 = 160 columns, starting at (320 -
    // 160) / 2 = 80.
    PresentRequest pane = display(400, 600, 320, 240);
    pane.paneMode = true;
    // The pane is 4:1, so all 320 columns are kept with 320 / 4 = 80 rows, starting at (240 - 80)
    // / 2 = 80.
    PresentRequest widePane = display(800, 200, 320, 240);
    widePane.paneMode = true;
    const struct {
        const char* what;
        PresentRequest request;
        FitRect viewport;
        FitRect source;
    } rows[] = {
        {"4:3 in 4:3", display(960, 720, 320, 240), {0, 0, 960, 720}, {0, 0, 320, 240}},
        {"4:3 pillarboxed", display(1280, 720, 320, 240), {160, 0, 960, 720}, {0, 0, 320, 240}},
        {"4:3 letterboxed", display(960, 1000, 320, 240), {0, 140, 960, 720}, {0, 0, 320, 240}},
        // The aspect is 1708 : 960, so the height rounds down to 719 and stays at the top.
        {"widened keeps native proportions", widened, {0, 0, 1280, 719}, {0, 0, 427, 240}},
        {"pane narrower than the picture", pane, {0, 0, 400, 600}, {80, 0, 160, 240}},
        {"pane wider than the picture", widePane, {0, 0, 800, 200}, {0, 80, 320, 80}},
    };
    for (const auto& row : rows) {
        const PresentLayout layout = computeLayout(row.request);
        EXPECT_TRUE(layout.valid) << row.what;
        EXPECT_EQ((FitRect{layout.viewportX, layout.viewportY, layout.viewportWidth, layout.viewportHeight}),
                  row.viewport)
            << row.what;
        EXPECT_EQ((FitRect{layout.sourceX, layout.sourceY, layout.sourceWidth, layout.sourceHeight}), row.source)
            << row.what;
        EXPECT_EQ(layout.sourceScale, 0) << row.what;
        // With no column range requested, the columns span the whole source. The end is exclusive.
        EXPECT_EQ(layout.firstColumn, layout.sourceX) << row.what;
        EXPECT_EQ(layout.endColumn, layout.sourceX + layout.sourceWidth) << row.what;
    }
}

TEST(PresentLayout, ScaleOffsetsCropAndColumnsMoveTheSourceInScaledTexels) {
    PresentRequest request = display(960, 720, 320, 240);
    request.x = 16;
    request.y = 8;
    request.scale = 3;
    request.visibleHeight = 224;
    request.verticalOffset = 4;
    request.columnStart = 10;
    request.columnCount = 300;
    request.cropWidth = 256;  // ignored at scale 2 and more
    request.rgb24 = true;     // only a native picture is read as 24-bit
    request.fade = {2, 10, 20, 30};
    const PresentLayout layout = computeLayout(request);
    EXPECT_EQ(layout.sourceScale, 3);
    EXPECT_EQ(layout.rgb24, 0);
    // The source starts at 16 * 3 = 48.
    EXPECT_EQ(layout.sourceX, 48);
    // The vertical offset is taken off before scaling: (8 - 4) * 3 = 12.
    EXPECT_EQ(layout.sourceY, 12);
    EXPECT_EQ(layout.sourceWidth, 960);
    // The source height follows the visible height, 224 * 3.
    EXPECT_EQ(layout.sourceHeight, 672);
    // The rows span the full display, 8 * 3 to (8 + 240) * 3. Neither the vertical offset nor the
    // visible height moves them.
    EXPECT_EQ(layout.firstRow, 24);
    EXPECT_EQ(layout.endRow, 744);
    // The column range counts from the display's x: (16 + 10) * 3 = 78, and 300 columns further
    // (26 + 300) * 3 = 978.
    EXPECT_EQ(layout.firstColumn, 78);
    EXPECT_EQ(layout.endColumn, 978);
    EXPECT_EQ(layout.fade, request.fade);

    // Only the scale changes, so the crop width and the 24-bit flag, both without effect above,
    // now count.
    request.scale = 1;
    const PresentLayout native = computeLayout(request);
    // A native picture is reported as scale 0, not 1.
    EXPECT_EQ(native.sourceScale, 0);
    EXPECT_EQ(native.sourceWidth, 256);  // the boot sequence's crop width
    EXPECT_EQ(native.rgb24, 1);
    EXPECT_EQ(native.sourceX, 32);  // a 24-bit display's x is a byte offset
}

TEST(PresentLayout, A24BitPanePictureCropsByBytes) {
    PresentRequest request = display(400, 600, 320, 240);
    request.x = 100;
    request.rgb24 = true;
    request.paneMode = true;
    const PresentLayout layout = computeLayout(request);
    // The x of 100 becomes byte 200, and the 80 columns cropped on the left take 3 bytes each. The
    // width below stays in pixels.
    EXPECT_EQ(layout.sourceX, 80 * 3 + 200);
    EXPECT_EQ(layout.sourceWidth, 160);
    EXPECT_EQ(layout.sourceScale, 0);
}

TEST(PresentLayout, ADegenerateSinkGivesAnInvalidEmptyLayout) {
    // One side zero, the other side zero, and both negative.
    for (const auto& [width, height] : {std::pair{0, 720}, {960, 0}, {-1, -1}}) {
        PresentRequest request = display(width, height, 320, 240);
        // A nonzero fade shows that an invalid layout takes nothing over from the request.
        request.fade = {1, 2, 3, 4};
        const PresentLayout layout = computeLayout(request);
        EXPECT_FALSE(layout.valid);
        EXPECT_EQ(layout.viewportWidth, 0);
        EXPECT_EQ(layout.sourceWidth, 0);
        EXPECT_EQ(layout.fade[0], 0);
    }
}

TEST(PresentLayout, FittingLetterboxesTheSwapchainAndTheClipFrame) {
    // Each row gives an aspect, the box it goes into and the expected rectangle. For 400:600 in
    // 1001 x 1000 the width is 1000 * 400 / 600 = 666.7, cut to 666, and x is (1001 - 666) / 2 =
    // 167.5, cut to 167.
    const struct {
        std::int64_t aspectWidth, aspectHeight;
        std::int32_t boxWidth, boxHeight;
        FitRect fit;
    } rows[] = {
        {960, 720, 1920, 1080, {240, 0, 1440, 1080}},
        {960, 720, 1280, 1024, {0, 32, 1280, 960}},
        {1280, 720, 640, 360, {0, 0, 640, 360}},
        {960, 720, 640, 360, {80, 0, 480, 360}},
        {1920, 720, 640, 360, {0, 60, 640, 240}},
        {400, 600, 1001, 1000, {167, 0, 666, 1000}},  // halves truncate
        {1, 1, 1, 1, {0, 0, 1, 1}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(fitCentred(row.aspectWidth, row.aspectHeight, row.boxWidth, row.boxHeight), row.fit)
            << row.aspectWidth << ":" << row.aspectHeight << " into " << row.boxWidth << "x" << row.boxHeight;
}

TEST(PresentLayout, AHostImageIsFitted4To3OrCroppedTo4To3OfAPane) {
    const auto window = placeHostImage(1280, 720, 640, 480, false);
    EXPECT_EQ(window.viewport, (FitRect{160, 0, 960, 720}));
    // The source is x, y, width and height, where 1 is the whole image.
    EXPECT_EQ(window.source, (std::array<float, 4>{0, 0, 1, 1}));

    // A 400 x 600 pane shows half of the image's columns, centred.
    const auto tall = placeHostImage(400, 600, 640, 480, true);
    EXPECT_EQ(tall.viewport, (FitRect{0, 0, 400, 600}));
    // The pane's 2:3 is half as wide as 4:3, so half the width is shown, starting at (1 - 0.5) / 2
    // = 0.25.
    EXPECT_FLOAT_EQ(tall.source[2], 0.5F);
    EXPECT_FLOAT_EQ(tall.source[0], 0.25F);
    EXPECT_FLOAT_EQ(tall.source[1], 0.0F);
    EXPECT_FLOAT_EQ(tall.source[3], 1.0F);

    // A 1600 x 600 pane shows half of the rows, centred.
    const auto wide = placeHostImage(1600, 600, 640, 480, true);
    EXPECT_FLOAT_EQ(wide.source[0], 0.0F);
    // 8:3 is twice as wide as 4:3, so here the height is halved instead.
    EXPECT_FLOAT_EQ(wide.source[3], 0.5F);
    EXPECT_FLOAT_EQ(wide.source[1], 0.25F);
}

}  // namespace
