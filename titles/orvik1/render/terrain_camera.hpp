#pragma once
// The first title's camera as its terrain, its portals and its in-between frames build it: the
// three rotation angles, kept ones first, and the two rotations the game stores from them.

#include <array>
#include <cstdint>

#include "titles/orvik/render/guest_camera.hpp"

namespace psx {
class Core;
}

namespace orvik1::terrain {

// With four fraction bits: the form the camera builder takes.
using CameraAngles = std::array<std::int32_t, 3>;

// The angles the draw-section replay keeps while they are valid, else the guest's halfwords
// shifted left by 4.
CameraAngles cameraAngles(psx::Core& core);

// Words 0..4 the rotation the game stores at the camera rotation, 5..9 the unscaled one the
// sector list reads.
void buildCamera(orvik::guest_camera::CameraMatrices& out, psx::Core& core, const CameraAngles& angles);

}  // namespace orvik1::terrain
