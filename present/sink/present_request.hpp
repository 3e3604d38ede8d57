#pragma once
// What a present build asks of the record path and of the layout, and the layout that places
// the picture in the present image.

#include <array>
#include <cstdint>

namespace psx::present {

struct PresentRequest {
    std::int32_t sinkWidth = 0;
    std::int32_t sinkHeight = 0;
    // The displayed area in VRAM; the record path rewrites it to its presented source.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The display width before widening.
    std::int32_t nativeWidth = 0;
    // The render scale when 2 or more, else 0.
    std::int32_t scale = 0;
    // Mode (1 brighten, 2 darken, other none) and the red, green and blue amounts.
    std::array<std::int32_t, 4> fade{};
    bool rgb24 = false;
    // The native width while the title's boot sequence runs, else 0.
    std::int32_t cropWidth = 0;
    bool paneMode = false;
    // A visible height of 0 means the height, with no offset.
    std::int32_t visibleHeight = 0;
    std::int32_t verticalOffset = 0;
    // Visible columns relative to x; a count of 0 means all.
    std::int32_t columnStart = 0;
    std::int32_t columnCount = 0;
    // The picture's aspect ratio when the record path sets one; 0 means derived.
    std::int32_t aspectWidth = 0;
    std::int32_t aspectHeight = 0;
};

struct PresentLayout {
    bool valid = false;
    std::int32_t sinkWidth = 0;
    std::int32_t sinkHeight = 0;
    std::int32_t viewportX = 0;
    std::int32_t viewportY = 0;
    std::int32_t viewportWidth = 0;
    std::int32_t viewportHeight = 0;
    // From here to the second reserved word after the end column: the display shader's 64-byte
    // uniform block (the displayed area, the fade, the format, the columns).
    std::int32_t sourceX = 0;
    std::int32_t sourceY = 0;
    std::int32_t sourceWidth = 0;
    std::int32_t sourceHeight = 0;
    std::array<std::int32_t, 4> fade{};
    std::int32_t rgb24 = 0;
    std::int32_t firstRow = 0;
    std::int32_t endRow = 0;
    std::int32_t reserved0 = 0;
    std::int32_t firstColumn = 0;
    std::int32_t endColumn = 0;
    std::int32_t reserved1 = 0;
    std::int32_t reserved2 = 0;
    // The render scale when 2 or more, else 0.
    std::int32_t sourceScale = 0;
};

}  // namespace psx::present
