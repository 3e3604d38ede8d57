#pragma once
// The line drawer: one segment between two points, flat or Gouraud-shaded, walked by a 32.32
// fixed-point digital differential analyser and written by the pixel write rules.

#include <array>
#include <cstdint>

#include "gpu/gpu_state.hpp"
#include "gpu/pixel_write.hpp"
#include "gpu/shading.hpp"

namespace psx::gpu {


// The walk of one segment. Positions are 32.32 fixed point, colours 20.12 (Gouraud only).
struct LineWalk {
    std::int32_t steps = 0;  // k: the line has k + 1 pixels
    std::int64_t x = 0, y = 0, dx = 0, dy = 0;
    std::int32_t colour[3] = {}, colourStep[3] = {};
};

// Sets up the walk of a segment, first swapping the points when the line runs right to left
// (positions and colours alike), so every walk goes left to right.
LineWalk setUpLineWalk(std::array<LinePoint, 2>& points, Shading shading);

// Draws the segment points[0] .. points[1] (drawing coordinates, offset included, at most 1023
// apart in x and 511 in y) and charges 2 per step. May swap the two points.
template <Shading S, Blend B, bool MaskTest>
void lineDrawer(GpuState& state, std::array<LinePoint, 2>& points) {
    LineWalk walk = setUpLineWalk(points, S);
    state.DrawTimeAvail -= 2 * walk.steps;

    const DrawingArea area = drawingArea(state);
    const InterlaceSkip skip = interlaceSkip(state);
    const bool dither = state.dtd != 0;
    const std::uint32_t maskSetOr = state.MaskSetOR;
    const LinePoint& first = points[0];

    for (std::int32_t i = 0; i <= walk.steps; ++i) {
        // The low 11 bits: a negative coordinate lands at 1024 or above, outside the area.
        const int px = static_cast<int>((walk.x >> 32) & 2047);
        const int py = static_cast<int>((walk.y >> 32) & 2047);
        if (!skip.skips(py) && area.contains(px, py)) {
            const std::uint8_t* row = ditherRow(state, dither, px, py);
            std::uint32_t source;
            if constexpr (S == Shading::Gouraud) {
                source = ditheredRgb15(row, static_cast<std::uint8_t>(walk.colour[0] >> 12),
                                       static_cast<std::uint8_t>(walk.colour[1] >> 12),
                                       static_cast<std::uint8_t>(walk.colour[2] >> 12));
            } else {
                source = ditheredRgb15(row, first.r, first.g, first.b);
            }
            writePixel<B, MaskTest>(vramRow(state, py)[px], prepareSource<B>(source), maskSetOr);
        }
        walk.x += walk.dx;
        walk.y += walk.dy;
        if constexpr (S == Shading::Gouraud) {
            for (int c = 0; c < 3; ++c) walk.colour[c] += walk.colourStep[c];
        }
    }
}

}  // namespace psx::gpu
