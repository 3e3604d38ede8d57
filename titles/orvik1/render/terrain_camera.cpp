/*
 * Supplies the terrain camera's angles, preferring the kept set over guest memory, and passes
 * angles to the camera builder.
 */
#include "titles/orvik1/render/terrain_camera.hpp"

#include "machine/core.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/orvik1/render/camera_builder.hpp"
#include "titles/orvik1/runtime.hpp"

namespace orvik1::terrain {

CameraAngles cameraAngles(psx::Core& core) {
    const NativeState& state = nativeStateOf(core);
    if (state.keptCameraAnglesValid) return state.keptCameraAngles;
    CameraAngles angles{};
    // Sign extension comes before the scaling, so a halfword of 0xFFF0 is -16 and becomes -256,
    // not 1048320.
    for (std::uint32_t i = 0; i < 3; ++i)
        angles[i] = static_cast<std::int32_t>(static_cast<std::int16_t>(core.read16(facts::kCameraAngles + 2 * i))) * 16;
    return angles;
}

void buildCamera(orvik::guest_camera::CameraMatrices& out, psx::Core& core, const CameraAngles& angles) {
    CameraBuilder(core).build(out, angles);
}

}  // namespace orvik1::terrain
