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

// The edges a projected screen word lies on or beyond, as the games' draw code tests them: top
// (1) and bottom (2) against the whole word, left (4) and right (8) against the 16-bit x
// difference, all wrapping as the game's registers do.
enum ScreenEdge : std::uint32_t { kEdgeTop = 1, kEdgeBottom = 2, kEdgeLeft = 4, kEdgeRight = 8 };
constexpr std::uint32_t screenEdges(std::uint32_t word, const ScreenBounds& bounds) {
    const auto minus = [word](std::int32_t edge) { return word - static_cast<std::uint32_t>(edge); };
    std::uint32_t edges = 0;
    if (static_cast<std::int32_t>(minus(bounds.top)) <= 0) edges |= kEdgeTop;
    if (static_cast<std::int32_t>(minus(bounds.bottom)) >= 0) edges |= kEdgeBottom;
    if (static_cast<std::int16_t>(minus(bounds.left) & 0xFFFF) <= 0) edges |= kEdgeLeft;
    if (static_cast<std::int16_t>(minus(bounds.right) & 0xFFFF) >= 0) edges |= kEdgeRight;
    return edges;
}

ScreenRatio screenAspect(psx::Core& core);
ScreenBounds screenBounds(psx::Core& core, const Viewport& viewport);

}  // namespace orvik
