#pragma once
// The first title's camera: X, then Y, then Z, and the 4:3 pixel-aspect correction of its
// 512-pixel-wide display on the vertical row.

#include "titles/orvik/render/guest_camera.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"

namespace orvik1::terrain {

using facts::kCosineTable;  // the sine table a quarter turn on
using facts::kSineTable;

class CameraBuilder final : public orvik::guest_camera::Builder {
public:
    explicit CameraBuilder(psx::Core& core)
        : Builder(orvik::GuestAngleTable(core, kSineTable), orvik::GuestAngleTable(core, kCosineTable)) {}

    void compose(orvik::guest_camera::Matrix& out, const orvik::guest_camera::Matrix& z,
                 const orvik::guest_camera::Matrix& x, const orvik::guest_camera::Matrix& y) const override {
        orvik::guest_camera::Matrix xy{};
        orvik::guest_camera::multiply(xy, x, y);
        orvik::guest_camera::multiply(out, xy, z);
    }
    // Truncates toward zero, as the game's division does.
    std::int32_t scaleVertical(std::int32_t element) const override { return element * 320 / 512; }
};

}  // namespace orvik1::terrain
