#pragma once
// The pure geometry the record plan is made of: rectangles of VRAM taken modulo its size, spans
// on a circle, and the triangle set-up by the emulated GPU's own walking rules, evaluated at a
// scale k (positions k·x plus the scaled sub-pixel fraction).

#include <algorithm>
#include <array>
#include <cstdint>

#include "present/record/primitive_bounds.hpp"

namespace psx::present {

// Up to four rectangles that together cover one rectangle of VRAM taken modulo its size.
struct WrappedRects {
    std::array<VramRect, 4> rects{};
    int count = 0;

    const VramRect* begin() const { return rects.data(); }
    const VramRect* end() const { return rects.data() + count; }
    void add(const VramRect& rect) { rects[count++] = rect; }
};

// In the order first rows with first columns, first rows with wrapped columns, wrapped rows with
// first columns, wrapped rows with wrapped columns; nothing when w or h is not above 0.
WrappedRects splitWrapped(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);

// Whether spans of length n starting at a and b on a circle of size m meet.
bool spansOverlap(std::int32_t a, std::int32_t b, std::int32_t n, std::int32_t m);

// One vertex as the triangle set-up takes it: position at the set-up's scale and attributes.
struct SetupVertex {
    std::int32_t x = 0, y = 0;
    std::int32_t u = 0, v = 0;
    std::int32_t r = 0, g = 0, b = 0;
};

// One of the two parts of a triangle, in its own row space: the row given by the walk plus
// yOrigin, where yOrigin brings the part's first row into the signed range of the GPU's
// coordinates. An edge at row y is (start + step·(y - yOrigin)) >> 32.
struct TrianglePartSetup {
    std::int32_t yOrigin = 0;
    std::int64_t leftStart = 0, rightStart = 0;
    std::int64_t leftStep = 0, rightStep = 0;
    std::int32_t firstRow = 0, endRow = 0;  // half-open
    std::int32_t wrapWidth = 1024;          // 1024·k
};

struct TriangleSetup {
    std::array<SetupVertex, 3> vertices{};  // sorted by row
    int coreVertex = 0;                     // the leftmost, after sorting
    std::int64_t det = 0;
    std::array<TrianglePartSetup, 2> parts{};  // in walking order
    bool valid = false;
};

TriangleSetup setupTriangle(const SetupVertex& a, const SetupVertex& b, const SetupVertex& c, std::int32_t k);

// The columns of rect (in the part's row space, rows rect.y0 to rect.y1 - 1) that can hold the
// part's pixels; wide widens by a wrap shift, for targets that show columns beyond the VRAM.
VramRect narrowToPart(const TrianglePartSetup& part, const VramRect& rect, bool wide);

// x taken into the signed range [-w, w) modulo 2w.
constexpr std::int64_t wrapColumn(std::int64_t x, std::int64_t w) {
    if (x >= -w && x < w) return x;
    const std::int64_t r = (x + w) % (2 * w);
    return (r < 0 ? r + 2 * w : r) - w;
}

// Calls span(row, rect) for each row of [first, end) with what narrowToPart gives the one-row
// rectangle (x0, row, x1, row + 1), stepping the edges from row to row.
template <class Span>
void forEachPartRow(const TrianglePartSetup& part, std::int32_t first, std::int32_t end, std::int32_t x0,
                    std::int32_t x1, bool wide, Span&& span) {
    if (first >= end) return;
    const auto at = [](std::int64_t start, std::int64_t step, std::int64_t row) {
        return static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(row);
    };
    // Copies: the span callback's stores could otherwise alias the part's fields.
    const auto leftStep = static_cast<std::uint64_t>(part.leftStep);
    const auto rightStep = static_cast<std::uint64_t>(part.rightStep);
    const std::int64_t wrapWidth = part.wrapWidth;
    std::uint64_t left = at(part.leftStart, part.leftStep, std::int64_t{first} - part.yOrigin);
    std::uint64_t right = at(part.rightStart, part.rightStep, std::int64_t{first} - part.yOrigin);
    for (std::int32_t row = first; row < end; ++row) {
        const std::int64_t l = static_cast<std::int64_t>(left) >> 32, r = static_cast<std::int64_t>(right) >> 32;
        const std::int64_t lo = wrapColumn(l, wrapWidth);
        const std::int64_t shift = lo - l;
        const std::int64_t from = wide && shift > 0 ? l : lo;
        const std::int64_t to = wide && shift < 0 ? r : r + shift;
        span(row, VramRect{static_cast<std::int32_t>(std::max<std::int64_t>(x0, from)), row,
                           static_cast<std::int32_t>(std::min<std::int64_t>(x1, to)), row + 1});
        left += leftStep;
        right += rightStep;
    }
}

// The two half-texel bias flags of a textured triangle at scale s, which may also rewrite its
// texture v values (a triangle one native row tall).
struct TextureBias {
    bool u = false, v = false;
};
void correctTexture(std::array<SetupVertex, 3>& triangle, std::int32_t s, TextureBias& bias);

}  // namespace psx::present
