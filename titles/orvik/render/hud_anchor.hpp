#pragma once
// Moves a HUD element that the game places at a screen edge to the widened picture's edge.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik {

enum HudAnchor : std::uint8_t { kLeftEdge = 0, kCentred = 1, kRightEdge = 2 };

struct HudElementTag {
    const char* name = "";
    std::uint64_t index = 0;  // the caller's identifying value: a return or record address
};

// The horizontal correction of the element: minus the display extension at the left edge, plus
// it at the right edge, 0 otherwise and while widescreen is off.
std::int32_t hudAnchorCorrection(psx::Core& core, const HudElementTag& element, std::uint8_t anchor);
// The correction added to guest register r.
void applyHudAnchorCorrection(psx::Core& core, std::uint32_t r, const HudElementTag& element, std::uint8_t anchor);

}  // namespace orvik
