#pragma once
// A title's terrain viewport record: what the terrain passes read of its screen and its tables.
// Host data of the title, one constant per title.

#include <cstdint>

#include "titles/orvik/render/screen_bounds.hpp"

namespace orvik {

struct TerrainDrawRecord {
    Viewport screen;                        // right edge, top and bottom words for screenBounds
    std::uint32_t oversizedListOffset = 0;  // from the work area
};

}  // namespace orvik
