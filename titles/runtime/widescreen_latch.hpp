#pragma once
// A picture's widescreen state: how far the display and the projection are widened and the crop
// window of the title's 2D interface. The Game keeps the latch of its last picture.

#include <cstdint>

namespace psx::game {

// A picture's widescreen state, replaced whole by each update; zero: no widening, no crop window.
struct ProjectionLatch {
    std::uint8_t selector = 0;
    std::int32_t displayWidth = 0, displayHeight = 0;
    std::int32_t widenedDisplayWidth = 0, widenedDisplayHeight = 0;
    std::int32_t projectionWidth = 0, projectionHeight = 0;
    std::int32_t widenedProjectionWidth = 0, widenedProjectionHeight = 0;
    std::int32_t drawWidth = 0, drawWidthCopy = 0;
    std::int32_t displayInset = 0;
    std::int32_t projectionInset = 0;
    std::int32_t projectionCentre = 0;
    std::int32_t lastProjectionColumn = 0;
    std::int32_t displayExtra = 0;
    std::int32_t lastDrawColumn = 0;
    std::int32_t cropNumerator = 0, cropDenominator = 0;

    bool cropWindowValid() const { return cropNumerator > 0 && cropNumerator < cropDenominator; }
    bool widened() const { return widenedDisplayWidth > displayWidth; }
};

}  // namespace psx::game
