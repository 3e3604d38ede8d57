#pragma once
// The screen a pass clips and projects with: widened by the projection extension, and with the
// horizontal ratio of the widened projection, while widescreen is on.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik {

// left and right are screen x; top and bottom whole screen words (y in the upper halfword).
struct ScreenBounds {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
};

// The edges of a title's viewport record that the bounds start from.
struct Viewport {
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
};

struct ScreenRatio {
    std::int64_t numerator = 4;
    std::int64_t denominator = 3;
};

ScreenRatio screenAspect(psx::Core& core);
ScreenBounds screenBounds(psx::Core& core, const Viewport& viewport);

}  // namespace orvik
