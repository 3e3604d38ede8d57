// The gradient routine that the textured Gouraud setups share: five planes over one area.

#include "gpu/raster/triangle_walk.hpp"

namespace psx::gpu {

// Returns false with gradients untouched when the area is zero; the caller must then not rely on
// the steps.
bool gouraudGradients(TriangleGradients& gradients, const PolygonVertex& a, const PolygonVertex& b,
                      const PolygonVertex& c) {
    // Computed once from a, b, c and handed to all five planes, which take the corners in the same
    // order; change that order in all six calls or in none.
    const std::int32_t area2 = doubledArea(a, b, c);
    if (area2 == 0) return false;
    std::tie(gradients.uStepX, gradients.uStepY) = planeSteps<&PolygonVertex::u>(a, b, c, area2);
    std::tie(gradients.vStepX, gradients.vStepY) = planeSteps<&PolygonVertex::v>(a, b, c, area2);
    std::tie(gradients.rStepX, gradients.rStepY) = planeSteps<&PolygonVertex::r>(a, b, c, area2);
    std::tie(gradients.gStepX, gradients.gStepY) = planeSteps<&PolygonVertex::g>(a, b, c, area2);
    std::tie(gradients.bStepX, gradients.bStepY) = planeSteps<&PolygonVertex::b>(a, b, c, area2);
    return true;
}

}  // namespace psx::gpu
