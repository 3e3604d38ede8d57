#pragma once
// Whether a sector of the level can be seen at all: its bounding sphere against the view frustum,
// with the game's own integer slopes, before anything of it is projected or animated.

#include <array>
#include <cstdint>

#include "titles/orvik/render/screen_bounds.hpp"

namespace psx {
class Core;
}

namespace orvik::guest_terrain {

struct SectorSphere {
    std::uint32_t position = 0;  // the header's first word: two coordinates of the centre
    std::uint32_t second = 0;    // the third coordinate in its high half
    std::uint32_t radius = 0;    // the caller's field of the second word
};

// The camera position shifted right by 4.
using CameraPoint = std::array<std::int32_t, 3>;

inline constexpr std::uint64_t kSphereVisible = 0x1;
inline constexpr std::uint64_t kSphereInside = 0x100;  // wholly inside the 4:3 frustum

// Bit 0 visible, bit 8 wholly inside the 4:3 frustum, bits 32..63 the centre's view depth
// whatever the answer. Runs on the Core's GTE with the rotation already loaded.
std::uint64_t testSectorSphere(psx::Core& core, const SectorSphere& sphere, const CameraPoint& camera,
                               const ScreenRatio& aspect);

constexpr std::int32_t sphereDepth(std::uint64_t result) { return static_cast<std::int32_t>(result >> 32); }

}  // namespace orvik::guest_terrain
