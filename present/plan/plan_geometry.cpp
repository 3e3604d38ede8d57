/*
 * Splits wrapping VRAM rectangles and spans into plain intervals, and cuts a triangle at its
 * middle vertex into two parts bounded by fixed-point edges. setupTriangle stores each edge
 * extrapolated to row 0, together with a row offset and a wrap width; narrowToPart relies on
 * exactly those conventions when it trims a rectangle to a part. correctTexture stands apart and
 * adjusts texture coordinates that run backwards. Nothing is kept between calls.
 */
#include "present/plan/plan_geometry.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "gpu/raster/triangle_fixed_point.hpp"

namespace psx::present {

namespace {

struct Interval {
    std::int32_t lo = 0, hi = 0;
};

// [start, start + length) taken modulo size: one interval, or two when it passes the end.
int wrapInterval(std::int32_t start, std::int32_t length, std::int32_t size, std::array<Interval, 2>& out) {
    // Needs start in [0, size) and length at most size, so one wrap is enough: start 1000, length
    // 50, size 1024 gives [1000, 1024) and [0, 26).
    if (start + length <= size) {
        out[0] = {start, start + length};
        return 1;
    }
    out[0] = {start, size};
    out[1] = {0, start + length - size};
    return 2;
}

std::int64_t floorMod(std::int64_t value, std::int64_t modulus) {
    // The % operator keeps the dividend's sign, so -3 modulo 1024 leaves -3 and has to be lifted
    // to 1021.
    const std::int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// The GPU's own edge rules: a slope rounded away from zero, a start just below x + 1.
using gpu::edgeStep;
std::int64_t edgeStart(std::int32_t x) { return static_cast<std::int64_t>(gpu::edgeStart(x)); }

// Unsigned arithmetic makes overflow wrap modulo 2^64 instead of being undefined, and a negative
// count steps backwards correctly.
std::int64_t wrapMulAdd(std::int64_t base, std::int64_t step, std::int64_t count) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(base) +
                                     static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(count));
}

std::int32_t edgeAt(std::int64_t start, std::int64_t step, std::int64_t row) {
    // The column is the upper 32 bits of the edge value; the shift rounds down for negative values
    // too.
    return static_cast<std::int32_t>(wrapMulAdd(start, step, row) >> 32);
}

}  // namespace

WrappedRects splitWrapped(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    WrappedRects out;
    if (w <= 0 || h <= 0) return out;
    std::array<Interval, 2> columns, rows;
    // The mask also brings negative starts into range: x = -8 with w = 16 starts at 1016 and gives
    // columns [1016, 1024) and [0, 8). With both axes wrapping, four rectangles result.
    const int columnCount = wrapInterval(x & (kVramBoundX - 1), std::min(w, kVramBoundX), kVramBoundX, columns);
    const int rowCount = wrapInterval(y & (kVramBoundY - 1), std::min(h, kVramBoundY), kVramBoundY, rows);
    for (int r = 0; r < rowCount; ++r)
        for (int c = 0; c < columnCount; ++c) out.add(VramRect{columns[c].lo, rows[r].lo, columns[c].hi, rows[r].hi});
    return out;
}

// Tests the n-long spans from a and b on a ring of size m. For a = 1020, b = 2, n = 8, m = 1024
// the first wraps into [0, 4) and meets [2, 10). Once n reaches m, both cover the ring and the
// answer is true.
bool spansOverlap(std::int32_t a, std::int32_t b, std::int32_t n, std::int32_t m) {
    if (n < 1) return false;
    const std::int32_t length = std::min(n, m);
    std::array<Interval, 2> first, second;
    const int firstCount = wrapInterval(static_cast<std::int32_t>(floorMod(a, m)), length, m, first);
    const int secondCount = wrapInterval(static_cast<std::int32_t>(floorMod(b, m)), length, m, second);
    for (int i = 0; i < firstCount; ++i)
        for (int j = 0; j < secondCount; ++j)
            if (first[i].lo < second[j].hi && second[j].lo < first[i].hi) return true;
    return false;
}

// Sets valid only at the very end, so an oversized, flat or collinear triangle comes back without
// it, possibly with vertices already sorted.
TriangleSetup setupTriangle(const SetupVertex& a, const SetupVertex& b, const SetupVertex& c, std::int32_t k) {
    TriangleSetup setup;
    const std::int64_t rowLimit = std::int64_t{512} * k, columnLimit = std::int64_t{1024} * k;
    const auto tooFar = [&](const SetupVertex& p, const SetupVertex& q) {
        return std::llabs(std::int64_t{p.y} - q.y) >= rowLimit || std::llabs(std::int64_t{p.x} - q.x) >= columnLimit;
    };
    if (tooFar(a, b) || tooFar(b, c) || tooFar(c, a)) return setup;

    int core = 0;
    // Picks the leftmost vertex. Ties mostly go to the later one, but when c.x equals a.x and b
    // lies further right, a stays the core.
    if (b.x <= a.x)
        core = c.x <= b.x ? 2 : 1;
    else
        core = c.x < a.x ? 2 : 0;

    std::array<SetupVertex, 3>& v = setup.vertices;
    v = {a, b, c};
    const auto exchange = [&](int i, int j) {
        // Equal rows keep their order, and the core index follows its vertex through each swap.
        if (v[j].y >= v[i].y) return;
        std::swap(v[i], v[j]);
        if (core == i)
            core = j;
        else if (core == j)
            core = i;
    };
    exchange(1, 2);
    exchange(0, 1);
    exchange(1, 2);
    setup.coreVertex = core;

    if (v[2].y == v[0].y) return setup;
    const std::int64_t x0 = v[0].x, x1 = v[1].x, x2 = v[2].x, y0 = v[0].y, y1 = v[1].y, y2 = v[2].y;
    setup.det = (x1 - x0) * (y2 - y1) - (x2 - x1) * (y1 - y0);
    if (setup.det == 0) return setup;

    const std::int64_t longStep = edgeStep(x2 - x0, y2 - y0);
    // A horizontal edge has no slope, and its part has no rows, so 0 stands in for a division by
    // zero.
    const std::int64_t upperStep = y1 == y0 ? 0 : edgeStep(x1 - x0, y1 - y0);
    const std::int64_t lowerStep = y2 == y1 ? 0 : edgeStep(x2 - x1, y2 - y1);
    // True when the middle vertex lies right of the long edge; with a flat top the two upper
    // vertices' columns decide.
    const bool rightFacing = y1 == y0 ? x1 > x0 : upperStep > longStep;

    // The core decides part order and direction. Core 0 gives v0 to v1, then v1 to v2; core 1
    // gives v1 to v2, then v1 to v0; core 2 gives v2 to v1, then v1 to v0.
    const int vo = core != 0 ? 1 : 0;
    const int vp = core == 2 ? 3 : 0;
    const std::int64_t wrap = std::int64_t{1024} * k;

    // A part from row `from` to row `bound`, its short edge starting at vertex `shortFrom`.
    const auto makePart = [&](int from, int bound, int shortFrom, std::int64_t shortStep, bool downwards) {
        TrianglePartSetup part;
        part.wrapWidth = static_cast<std::int32_t>(wrap);
        const std::int64_t shortStart = edgeStart(v[shortFrom].x);
        const std::int64_t longStart = wrapMulAdd(edgeStart(v[0].x), longStep, std::int64_t{v[shortFrom].y} - y0);
        std::int64_t leftStart = rightFacing ? longStart : shortStart;
        std::int64_t rightStart = rightFacing ? shortStart : longStart;
        part.leftStep = rightFacing ? longStep : shortStep;
        part.rightStep = rightFacing ? shortStep : longStep;
        const std::int64_t yStart = v[from].y, yBound = v[bound].y;
        // Here downwards means towards smaller y. Either way the part covers the rows from its
        // smaller y up to but excluding its larger one, so the two parts never share the middle
        // row.
        const std::int64_t first = downwards ? yStart - 1 : yStart;
        const std::int64_t lowest = downwards ? yBound : yStart;
        const std::int64_t rows = downwards ? yStart - yBound : yBound - yStart;
        // One offset, taken from the first row walked, moves the whole part, so its rows stay
        // consecutive.
        part.yOrigin = static_cast<std::int32_t>(wrapColumn(first, wrap) - first);
        part.firstRow = static_cast<std::int32_t>(part.yOrigin + lowest);
        part.endRow = static_cast<std::int32_t>(part.firstRow + std::max<std::int64_t>(rows, 0));
        // Moves the start back to row 0, so edgeAt can take an unshifted row number directly.
        part.leftStart = wrapMulAdd(leftStart, part.leftStep, -yStart);
        part.rightStart = wrapMulAdd(rightStart, part.rightStep, -yStart);
        return part;
    };
    setup.parts[vo] = makePart(0 ^ vo, 1 ^ vo, 0 ^ vo, upperStep, vo == 1);
    setup.parts[vo ^ 1] = makePart(1 ^ vp, 2 ^ vp, 1 ^ vp, lowerStep, vp == 3);
    setup.valid = true;
    return setup;
}

VramRect narrowToPart(const TrianglePartSetup& part, const VramRect& rect, bool wide) {
    // An edge is straight, so its extreme columns lie on the rectangle's first and last rows;
    // yOrigin is removed to get back to the edge's own rows.
    const std::int64_t a = std::int64_t{rect.y0} - part.yOrigin, b = std::int64_t{rect.y1} - 1 - part.yOrigin;
    const std::int32_t lA = edgeAt(part.leftStart, part.leftStep, a), lB = edgeAt(part.leftStart, part.leftStep, b);
    const std::int32_t rA = edgeAt(part.rightStart, part.rightStep, a), rB = edgeAt(part.rightStart, part.rightStep, b);
    const std::int64_t w = part.wrapWidth;
    const auto wrapped = [&](std::int64_t x) { return wrapColumn(x, w); };
    const std::int64_t shift = wrapped(lA) - lA;
    // If the left edge wraps differently at its two ends, one column range cannot describe it, so
    // the rectangle stays untrimmed.
    if (wrapped(lB) - lB != shift) return rect;
    std::int64_t lo = std::min(wrapped(lA), wrapped(lB));
    std::int64_t hi = std::int64_t{std::max(rA, rB)} + shift;
    // Extends the range to hold both the wrapped and the unwrapped columns.
    if (wide) {
        if (shift < 0) hi -= shift;
        if (shift > 0) lo -= shift;
    }
    VramRect out = rect;
    // The result can be empty, with x1 at or below x0.
    out.x0 = static_cast<std::int32_t>(std::max<std::int64_t>(rect.x0, lo));
    out.x1 = static_cast<std::int32_t>(std::min<std::int64_t>(rect.x1, hi));
    return out;
}

void correctTexture(std::array<SetupVertex, 3>& t, std::int32_t s, TextureBias& bias) {
    const std::int64_t x0 = t[0].x, x1 = t[1].x, x2 = t[2].x, y0 = t[0].y, y1 = t[1].y, y2 = t[2].y;
    const std::int64_t area = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
    const std::int64_t u0 = t[0].u, u1 = t[1].u, u2 = t[2].u, w0 = t[0].v, w1 = t[1].v, w2 = t[2].v;
    const std::int64_t textureArea = u0 * (w1 - w2) + u1 * (w2 - w0) + u2 * (w0 - w1);
    if (area == 0 || textureArea == 0) return;
    // The gradient numerators below carry the sign of area; sigma cancels it.
    const std::int64_t sigma = area > 0 ? 1 : -1;
    const auto nx = [&](std::int64_t q0, std::int64_t q1, std::int64_t q2) {
        return q0 * (y1 - y2) + q1 * (y2 - y0) + q2 * (y0 - y1);
    };
    const auto ny = [&](std::int64_t q0, std::int64_t q1, std::int64_t q2) {
        return q0 * (x2 - x1) + q1 * (x0 - x2) + q2 * (x1 - x0);
    };
    const auto flagged = [&](std::int64_t gx, std::int64_t gy) {
        // Flags a coordinate that decreases along one screen axis and is constant along the other.
        // Vertices (0,0), (16,0), (0,16) with u = 16, 0, 16 give gx = -256 and gy = 0, so u is
        // flagged.
        return (sigma * gx < 0 && gy == 0) || (gx == 0 && sigma * gy < 0);
    };
    const std::int64_t nxU = nx(u0, u1, u2), nyU = ny(u0, u1, u2), nxV = nx(w0, w1, w2), nyV = ny(w0, w1, w2);
    if (flagged(nxU, nyU)) bias.u = true;
    if (flagged(nxV, nyV)) bias.v = true;

    // From here on only a v that falls purely down the screen is handled, in a triangle exactly s
    // rows tall with one horizontal edge.
    if (nxV != 0 || sigma * nyV >= 0) return;
    const std::array<std::int64_t, 3> edges{y1 - y0, y2 - y1, y0 - y2};
    const auto count = [&](std::int64_t value) { return std::count(edges.begin(), edges.end(), value); };
    if (count(-s) < 1 || count(s) < 1 || count(0) < 1) return;
    // Edge e runs from vertex e to vertex e + 1; a rising edge takes its start from its end.
    const auto firstEdge = [&](std::int64_t value) {
        return static_cast<int>(std::find(edges.begin(), edges.end(), value) - edges.begin());
    };
    // Both steps give the edge's lower vertex the upper one's v minus 1. With s = 4, y = 0, 0, 4
    // and v = 40, 40, 32, the last v becomes 39.
    const int rising = firstEdge(-s);
    t[rising].v = t[(rising + 1) % 3].v - 1;
    const int falling = firstEdge(s);
    t[(falling + 1) % 3].v = t[falling].v - 1;
}

}  // namespace psx::present
