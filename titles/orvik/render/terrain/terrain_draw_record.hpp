#pragma once
// A title's terrain viewport record: what the terrain image draw and the terrain passes read of
// its screen and its tables. Host data of the title, one constant per title.

#include <cstdint>

#include "titles/orvik/draw_registration.hpp"
#include "titles/orvik/render/screen_bounds.hpp"

namespace orvik {

struct TerrainDrawRecord {
    NativeEntry native;
    std::uint32_t returnBase = 0;
    std::uint32_t setupRoutine = 0;
    std::uint32_t resultCell = 0;
    std::uint32_t depthMargin = 0;
    std::uint32_t fogColourCell = 0;  // 3 words
    std::uint32_t fogTable = 0;
    Viewport screen;                    // right edge, top and bottom words for screenBounds
    std::uint32_t sectorTableCell = 0;  // its word is also the widescreen margin's generation
    std::uint32_t fogAmountCell = 0;
    std::uint32_t oversizedListOffset = 0;  // from the work area
};

}  // namespace orvik
