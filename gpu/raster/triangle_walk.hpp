#pragma once
// The body every triangle setup shares: order the vertices by row, drop triangles without rows
// or area, form the attribute planes, then walk the two parts of the triangle row by row from
// the row of its leftmost vertex, handing each row inside the drawing area's rows to the span.
// The fixed-point rules below give exactly the columns ceil(xl) .. ceil(xr) - 1 of a row whose
// edges cross it at xl and xr.

#include <cstdint>
#include <tuple>
#include <utility>

#include "gpu/gpu_state.hpp"
#include "gpu/pixel_write.hpp"
#include "gpu/raster/triangle_fixed_point.hpp"
#include "gpu/raster/triangle_setup.hpp"
#include "gpu/shading.hpp"

namespace psx::gpu {

inline constexpr std::int32_t kSkippedRowCost = 2;

// The record with the smallest column, before sorting; of two that share it P1 wins over P0,
// P2 over P1 and P0 over P2.
constexpr int anchorVertex(const PolygonVertex (&p)[3]) {
    if (p[1].x <= p[0].x) return p[2].x <= p[1].x ? 2 : 1;
    return p[2].x < p[0].x ? 2 : 0;
}

// Sorts by row with three stable compare-exchanges; returns where the record at `anchor` went.
inline int sortByRow(PolygonVertex (&p)[3], int anchor) {
    const auto exchange = [&](int i, int j) {
        if (p[j].y >= p[i].y) return;
        std::swap(p[i], p[j]);
        if (anchor == i) anchor = j;
        else if (anchor == j) anchor = i;
    };
    exchange(1, 2);
    exchange(0, 1);
    exchange(1, 2);
    return anchor;
}

// Twice the signed area of the sorted records A, B, C; 0 when they lie on one line.
constexpr std::int32_t doubledArea(const PolygonVertex& a, const PolygonVertex& b, const PolygonVertex& c) {
    return wrapAdd(wrapMul(wrapSub(b.x, a.x), wrapSub(c.y, b.y)), wrapMul(wrapSub(b.x, c.x), wrapSub(b.y, a.y)));
}

// Steps of the plane of attribute t over the sorted records, per column and per row, 8.24
// with the low 12 bits clear.
template <std::int32_t PolygonVertex::* T>
constexpr std::pair<std::int32_t, std::int32_t> planeSteps(const PolygonVertex& a, const PolygonVertex& b,
                                                          const PolygonVertex& c, std::int32_t area) {
    const std::int32_t gx = wrapAdd(wrapMul(wrapSub(b.*T, a.*T), wrapSub(c.y, b.y)),
                                    wrapMul(wrapSub(b.*T, c.*T), wrapSub(b.y, a.y)));
    const std::int32_t gy = wrapAdd(wrapMul(wrapSub(c.*T, b.*T), wrapSub(b.x, a.x)),
                                    wrapMul(wrapSub(a.*T, b.*T), wrapSub(c.x, b.x)));
    return {wrapMul(wrapDiv(wrapMul(gx, 4096), area), 4096), wrapMul(wrapDiv(wrapMul(gy, 4096), area), 4096)};
}

// The ten steps of a shaded textured triangle over the sorted records; false, leaving the
// steps as they were, when the records lie on one line. One routine for all textured shaded
// instances.
bool gouraudGradients(TriangleGradients& gradients, const PolygonVertex& a, const PolygonVertex& b,
                      const PolygonVertex& c);

// One half in 8.24: attribute values sit at the middle of their integer step.
inline constexpr std::uint32_t kHalf = 0x800000;

// The value of an attribute plane at column 0, row 0, from the anchor's own value.
constexpr std::uint32_t planeOrigin(std::int32_t value, const PolygonVertex& anchor, std::int32_t stepX,
                                    std::int32_t stepY) {
    return (static_cast<std::uint32_t>(value) << 24) + kHalf -
           static_cast<std::uint32_t>(anchor.x) * static_cast<std::uint32_t>(stepX) -
           static_cast<std::uint32_t>(anchor.y) * static_cast<std::uint32_t>(stepY);
}

// One part of the triangle: the rows between its first row and its bound row, with the two
// bounding edges.
struct TrianglePart {
    std::int32_t firstRow;
    std::int32_t boundRow;  // not drawn
    bool upward;            // the first row itself is not drawn either
    EdgePosition left, right;
    std::int64_t leftStep, rightStep;
};

// Span is called as span(y, xStart, xEnd, attributes, gradients) for each row to draw.
template <typename Span>
void walkPart(GpuState& state, const DrawingArea& area, const TrianglePart& part, const SpanInterpolants& origin,
              const TriangleGradients& gradients, Span& span) {
    EdgePosition left = part.left, right = part.right;
    if (!part.upward) {
        for (std::int32_t y = part.firstRow; y < part.boundRow; ++y) {
            const std::int32_t clipRow = signExtend11(static_cast<std::uint32_t>(y));
            if (clipRow > area.y1) return;
            if (clipRow < area.y0) state.DrawTimeAvail -= kSkippedRowCost;
            else span(y, edgeColumn(left), edgeColumn(right), origin, gradients);
            left += static_cast<std::uint64_t>(part.leftStep);
            right += static_cast<std::uint64_t>(part.rightStep);
        }
    } else {
        for (std::int32_t y = part.firstRow; y > part.boundRow;) {
            left -= static_cast<std::uint64_t>(part.leftStep);
            right -= static_cast<std::uint64_t>(part.rightStep);
            --y;
            const std::int32_t clipRow = signExtend11(static_cast<std::uint32_t>(y));
            if (clipRow < area.y0) return;
            if (clipRow > area.y1) state.DrawTimeAvail -= kSkippedRowCost;
            else span(y, edgeColumn(left), edgeColumn(right), origin, gradients);
        }
    }
}

// Draws the triangle p (reordered in place by row); Textured forms the u and v planes, Gouraud
// shading the colour planes, where a flat triangle keeps the anchor's colour.
template <bool Textured, Shading S = Shading::Flat, typename Span>
void walkTriangle(GpuState& state, PolygonVertex (&p)[3], Span&& span) {
    constexpr bool kShaded = S == Shading::Gouraud;
    const DrawingArea area = drawingArea(state);
    const int anchor = sortByRow(p, anchorVertex(p));
    const PolygonVertex &a = p[0], &b = p[1], &c = p[2];
    if (a.y == c.y) return;

    TriangleGradients gradients;
    if constexpr (Textured && kShaded) {
        if (!gouraudGradients(gradients, a, b, c)) return;
    } else {
        const std::int32_t area2 = doubledArea(a, b, c);
        if (area2 == 0) return;
        if constexpr (Textured) {
            std::tie(gradients.uStepX, gradients.uStepY) = planeSteps<&PolygonVertex::u>(a, b, c, area2);
            std::tie(gradients.vStepX, gradients.vStepY) = planeSteps<&PolygonVertex::v>(a, b, c, area2);
        }
        if constexpr (kShaded) {
            std::tie(gradients.rStepX, gradients.rStepY) = planeSteps<&PolygonVertex::r>(a, b, c, area2);
            std::tie(gradients.gStepX, gradients.gStepY) = planeSteps<&PolygonVertex::g>(a, b, c, area2);
            std::tie(gradients.bStepX, gradients.bStepY) = planeSteps<&PolygonVertex::b>(a, b, c, area2);
        }
    }

    const PolygonVertex& n = p[anchor];
    SpanInterpolants origin;
    if constexpr (Textured) {
        origin.u = planeOrigin(n.u, n, gradients.uStepX, gradients.uStepY);
        origin.v = planeOrigin(n.v, n, gradients.vStepX, gradients.vStepY);
    }
    origin.r = planeOrigin(n.r, n, gradients.rStepX, gradients.rStepY);
    origin.g = planeOrigin(n.g, n, gradients.gStepX, gradients.gStepY);
    origin.b = planeOrigin(n.b, n, gradients.bStepX, gradients.bStepY);

    const EdgePosition longStart = edgeStart(a.x);
    const std::int64_t longStep = edgeStep(difference(c.x, a.x), difference(c.y, a.y));
    const std::int64_t upperStep = b.y == a.y ? 0 : edgeStep(difference(b.x, a.x), difference(b.y, a.y));
    const std::int64_t lowerStep = c.y == b.y ? 0 : edgeStep(difference(c.x, b.x), difference(c.y, b.y));
    const bool shortOnRight = b.y == a.y ? b.x > a.x : upperStep > longStep;

    const auto makePart = [&](std::int32_t first, std::int32_t bound, bool upward, const PolygonVertex& shortFrom,
                              std::int64_t shortStep) {
        const EdgePosition shortEdge = edgeStart(shortFrom.x);
        const EdgePosition longEdge = advance(longStart, longStep, difference(shortFrom.y, a.y));
        return shortOnRight ? TrianglePart{first, bound, upward, longEdge, shortEdge, longStep, shortStep}
                            : TrianglePart{first, bound, upward, shortEdge, longEdge, shortStep, longStep};
    };
    // Each walk moves away from the anchor's row.
    const TrianglePart upper =
        anchor == 0 ? makePart(a.y, b.y, false, a, upperStep) : makePart(b.y, a.y, true, b, upperStep);
    const TrianglePart lower =
        anchor == 2 ? makePart(c.y, b.y, true, c, lowerStep) : makePart(b.y, c.y, false, b, lowerStep);
    if (anchor == 0) {
        walkPart(state, area, upper, origin, gradients, span);
        walkPart(state, area, lower, origin, gradients, span);
    } else {
        walkPart(state, area, lower, origin, gradients, span);
        walkPart(state, area, upper, origin, gradients, span);
    }
}

}  // namespace psx::gpu
