#pragma once
// What the native renderers know of the presented picture: how far widescreen widens the
// display and the projection, and the crop window that keeps the game's 2D interface at 4:3.
// The session holds the latest copy; it starts as the narrow screen with no crop window.

#include <cstdint>

namespace orvik {

struct WidescreenGeometry {
    std::int32_t displayWidth = 0;
    std::int32_t widenedDisplayWidth = 0;
    std::int32_t projectionWidth = 0;
    std::int32_t widenedProjectionWidth = 0;
    std::int32_t displayExtension = 0;     // half the width added to the display
    std::int32_t projectionExtension = 0;  // half the width added to the projection

    bool active() const { return widenedDisplayWidth > displayWidth; }
};

struct ScreenLatch {
    WidescreenGeometry widescreen;
    std::int32_t cropNumerator = 0;
    std::int32_t cropDenominator = 0;

    bool cropWindowValid() const { return cropNumerator > 0 && cropNumerator < cropDenominator; }
};

}  // namespace orvik
