/*
 * Works out where a picture goes in its target and which part of the source it shows, in integer
 * arithmetic without touching the GPU. Outside pane mode the whole picture is fitted and centred
 * with bars; in pane mode the target is filled and the source is cropped instead. fitCentred does
 * the fitting for both computeLayout and placeHostImage. Products are taken in 64 bits and before
 * the division, to avoid overflow and early rounding.
 */
#include "present/sink/present_layout.hpp"

#include <algorithm>

namespace psx::present {

// Compares the proportions by cross-multiplying, then keeps one side of the box and shrinks the
// other. Shape 4:3 in a 640x360 box keeps the height and gives 480x360 at x = 80; in 600x600 it
// keeps the width and gives 600x450 at y = 75. Both aspect values must be above zero, as either
// may be the divisor.
FitRect fitCentred(std::int64_t aspectWidth, std::int64_t aspectHeight, std::int32_t boxWidth,
                   std::int32_t boxHeight) {
    std::int64_t width = boxWidth;
    std::int64_t height = boxHeight;
    if (boxWidth * aspectHeight < boxHeight * aspectWidth)
        height = boxWidth * aspectHeight / aspectWidth;
    else
        width = boxHeight * aspectWidth / aspectHeight;
    return {.x = static_cast<std::int32_t>((boxWidth - width) / 2),
            .y = static_cast<std::int32_t>((boxHeight - height) / 2),
            .width = static_cast<std::int32_t>(width),
            .height = static_cast<std::int32_t>(height)};
}

PresentLayout computeLayout(const PresentRequest& request) {
    PresentLayout layout;
    // An empty target returns the layout before valid is set; the sink sizes are divisors further
    // down.
    if (request.sinkWidth <= 0 || request.sinkHeight <= 0) return layout;
    layout.valid = true;
    layout.sinkWidth = request.sinkWidth;
    layout.sinkHeight = request.sinkHeight;

    // A scale below 1 counts as 1 for the coordinates, while sourceScale is 0 for anything below
    // 2.
    const std::int64_t factor = std::max(request.scale, 1);
    layout.sourceScale = request.scale >= 2 ? request.scale : 0;

    std::int64_t columns = request.width;
    // The crop applies only to an unscaled source and only when it is narrower than the picture.
    if (request.scale < 2 && request.cropWidth > 0 && request.cropWidth < request.width) columns = request.cropWidth;
    layout.fade = request.fade;
    // Reading 24-bit pixels is likewise limited to an unscaled source.
    layout.rgb24 = request.rgb24 && request.scale < 2 ? 1 : 0;

    std::int64_t rows = request.height;
    std::int64_t offset = 0;
    if (request.visibleHeight > 0) {
        rows = request.visibleHeight;
        offset = request.verticalOffset;
    }

    // A widened picture keeps the proportions of its native 4:3 picture.
    std::int64_t aspectWidth = request.aspectWidth;
    std::int64_t aspectHeight = request.aspectHeight;
    if (aspectWidth <= 0 || aspectHeight <= 0) {
        // Without a given aspect the shown columns are weighed against the native ones: 320 of 320
        // gives 4:3, while 428 shown for a native 320 gives 1712:960, about 16:9. The lower bound
        // of 1 keeps both values above zero.
        const std::int64_t shown = std::max<std::int64_t>(columns, 1);
        aspectWidth = 4 * shown;
        aspectHeight = 3 * (request.nativeWidth > 0 ? request.nativeWidth : shown);
    }

    const std::int64_t sinkWidth = request.sinkWidth;
    const std::int64_t sinkHeight = request.sinkHeight;
    std::int64_t leftCrop = 0;
    std::int64_t topCrop = 0;
    if (!request.paneMode) {
        const FitRect fit = fitCentred(aspectWidth, aspectHeight, request.sinkWidth, request.sinkHeight);
        layout.viewportX = fit.x;
        layout.viewportY = fit.y;
        layout.viewportWidth = fit.width;
        layout.viewportHeight = fit.height;
    } else {
        // A pane is filled: the picture loses rows or columns equally on both sides.
        layout.viewportWidth = request.sinkWidth;
        layout.viewportHeight = request.sinkHeight;
        // A 320x240 picture of shape 4:3 in an 800x300 pane keeps 120 rows and drops 60 at the
        // top; in a 400x400 pane it keeps 240 columns and drops 40 at the left. Equal proportions
        // take the first branch and lose nothing.
        if (aspectWidth * sinkHeight <= aspectHeight * sinkWidth) {
            const std::int64_t kept = rows * sinkHeight * aspectWidth / (aspectHeight * sinkWidth);
            topCrop = (rows - kept) / 2;
            rows = kept;
        } else {
            const std::int64_t kept = columns * sinkWidth * aspectHeight / (aspectWidth * sinkHeight);
            leftCrop = (columns - kept) / 2;
            columns = kept;
        }
    }

    // A 24-bit display is read by bytes.
    const std::int64_t sourceX =
        layout.rgb24 != 0 ? leftCrop * 3 + std::int64_t{request.x} * 2 : (leftCrop + request.x) * factor;
    // In the 24-bit case a cropped pixel counts three bytes and a unit of request.x two: a crop of
    // 40 at x = 64 starts at 248.
    layout.sourceX = static_cast<std::int32_t>(sourceX);
    // The offset moves the start upwards, so it can lie above request.y and even be negative.
    layout.sourceY = static_cast<std::int32_t>((topCrop - offset + request.y) * factor);
    layout.sourceWidth = static_cast<std::int32_t>(columns * factor);
    layout.sourceHeight = static_cast<std::int32_t>(rows * factor);
    // The row limits follow the requested area itself, without the crop or the offset; endRow is
    // one past the last row.
    layout.firstRow = static_cast<std::int32_t>(request.y * factor);
    layout.endRow = static_cast<std::int32_t>((std::int64_t{request.y} + request.height) * factor);
    if (request.columnCount <= 0) {
        layout.firstColumn = layout.sourceX;
        layout.endColumn = static_cast<std::int32_t>(sourceX + columns * factor);
    } else {
        // An explicit column range counts from request.x and ignores the crop: start 10 and count
        // 300 at x = 0 and scale 2 give 20 up to, not including, 620.
        const std::int64_t first = std::int64_t{request.x} + request.columnStart;
        layout.firstColumn = static_cast<std::int32_t>(first * factor);
        layout.endColumn = static_cast<std::int32_t>((first + request.columnCount) * factor);
    }
    return layout;
}

// Treats the image as a 4:3 picture whatever its pixel size. Outside pane mode it is fitted whole
// and source keeps its default; in pane mode the viewport is the full target and source becomes a
// centred part in 0..1 coordinates.
HostImagePlacement placeHostImage(std::int32_t presentWidth, std::int32_t presentHeight, std::int32_t imageWidth,
                                  std::int32_t imageHeight, bool paneMode) {
    HostImagePlacement placement;
    if (!paneMode) {
        placement.viewport = fitCentred(4, 3, presentWidth, presentHeight);
        return placement;
    }
    placement.viewport = {.x = 0, .y = 0, .width = presentWidth, .height = presentHeight};
    // The image sizes are divisors below, so an empty image keeps the default source.
    if (imageWidth <= 0 || imageHeight <= 0) return placement;
    const std::int64_t b = presentWidth;
    const std::int64_t c = presentHeight;
    if (b * 3 < c * 4) {
        // The division keeps a whole number of image columns. A 640-wide image in a 400x400 pane
        // keeps 480, so the width is 0.75 and the left edge 0.125.
        const std::int64_t kept = b * imageWidth * 3 / (c * 4);
        const float width = static_cast<float>(kept) / static_cast<float>(imageWidth);
        placement.source = {(1.0F - width) / 2.0F, 0.0F, width, 1.0F};
    } else {
        // The same for rows: a 480-high image in an 800x300 pane keeps 240, the middle half. A
        // pane of exactly 4:3 also comes here and keeps them all.
        const std::int64_t kept = c * imageHeight * 4 / (b * 3);
        const float height = static_cast<float>(kept) / static_cast<float>(imageHeight);
        placement.source = {0.0F, (1.0F - height) / 2.0F, 1.0F, height};
    }
    return placement;
}

}  // namespace psx::present
