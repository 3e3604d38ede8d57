#pragma once
// The definition of triangleSetup: the shared walk bound to the span of the same kind. Included
// by the instance tables that compile the kinds the command table uses, and by code that
// draws through a kind directly.

#include <cstdint>

#include "gpu/raster/triangle_setup.hpp"
#include "gpu/raster/triangle_span.hpp"
#include "gpu/raster/triangle_walk.hpp"

namespace psx::gpu {

template <TriangleKind K>
void triangleSetup(GpuState& state, PolygonVertex (&vertices)[3]) {
    walkTriangle<K.textured, K.shading>(state, vertices,
                                        [&state](std::int32_t y, std::int32_t xStart, std::int32_t xEnd,
                                                 const SpanInterpolants& attributes,
                                                 const TriangleGradients& gradients) {
                                            triangleSpan<K>(state, y, xStart, xEnd, attributes, gradients);
                                        });
}

}  // namespace psx::gpu
