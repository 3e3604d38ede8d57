/*
 * Prepares the fixed-point walk that lineDrawer steps through pixel by pixel. The longer axis sets
 * the step count, so that axis moves one pixel per step.
 */
#include "gpu/line_drawer.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace psx::gpu {

namespace {

constexpr std::int64_t kOne = std::int64_t{1} << 32;
constexpr std::int64_t kHalf = 0x80000000;
// Half a pixel less 2^-22: a rising line and its falling mirror image hit mirrored rows.
constexpr std::int64_t kHalfLess = 0x7FFFFC00;

// delta / steps in 32.32, an inexact quotient rounded away from zero.
std::int64_t positionStep(std::int32_t delta, std::int32_t steps) {
    std::int64_t scaled = delta * kOne;
    // Division truncates, so this pushes the quotient outward: 1 over 3 steps gives 1431655766,
    // and three steps cover the full pixel.
    if (scaled < 0) scaled -= steps - 1;
    else if (scaled > 0) scaled += steps - 1;
    return scaled / steps;
}

std::int32_t channel(const LinePoint& p, int c) { return c == 0 ? p.r : c == 1 ? p.g : p.b; }

}  // namespace

LineWalk setUpLineWalk(std::array<LinePoint, 2>& points, Shading shading) {
    const std::int32_t steps = std::max(std::abs(points[1].x - points[0].x), std::abs(points[1].y - points[0].y));
    if (points[1].x < points[0].x) std::swap(points[0], points[1]);
    const LinePoint& p0 = points[0];
    const LinePoint& p1 = points[1];

    LineWalk walk;
    walk.steps = steps;
    // A single-point line has no steps; its increments stay 0 and nothing divides by zero.
    if (steps > 0) {
        walk.dx = positionStep(p1.x - p0.x, steps);
        walk.dy = positionStep(p1.y - p0.y, steps);
    }
    walk.x = p0.x * kOne + kHalfLess;
    // Over 2 steps, y from 0 to 1 hits rows 0, 1, 1 and from 1 to 0 hits 1, 0, 0.
    walk.y = p0.y * kOne + (walk.dy >= 0 ? kHalf : kHalfLess);
    if (shading == Shading::Gouraud) {
        for (int c = 0; c < 3; ++c) {
            walk.colour[c] = (channel(p0, c) << 12) + 0x800;
            if (steps > 0) walk.colourStep[c] = ((channel(p1, c) - channel(p0, c)) * 4096) / steps;
        }
    }
    return walk;
}

}  // namespace psx::gpu
