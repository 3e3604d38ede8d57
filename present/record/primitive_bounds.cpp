#include "present/record/primitive_bounds.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace psx::present {

namespace {

// Sums of recorded coordinates and sizes are taken in 64 bits: a record read from a state can
// hold any 32-bit values.
std::int32_t clampWide(std::int64_t value, std::int64_t low, std::int64_t high) {
    return static_cast<std::int32_t>(std::clamp(value, low, high));
}

std::int32_t saturate(std::int64_t value) {
    return clampWide(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

// The vertices a polygon or line uses: its count, at least the first and at most four.
std::uint32_t usedVertices(const RecordPrimitive& p) {
    return std::clamp<std::uint32_t>(p.vertexCount, 1, 4);
}

struct WideRect {
    std::int64_t x0, y0, x1, y1;
};

// What the primitive covers before the drawing area clips it.
WideRect rawRect(const RecordPrimitive& p) {
    const RecordVertex& first = p.vertices[0];
    if (p.shape == kShapeRectangle)
        return {first.x, first.y, std::int64_t{first.x} + p.width, std::int64_t{first.y} + p.height};
    WideRect r{first.x, first.y, first.x, first.y};
    for (std::uint32_t i = 1; i < usedVertices(p); ++i) {
        r.x0 = std::min<std::int64_t>(r.x0, p.vertices[i].x);
        r.y0 = std::min<std::int64_t>(r.y0, p.vertices[i].y);
        r.x1 = std::max<std::int64_t>(r.x1, p.vertices[i].x);
        r.y1 = std::max<std::int64_t>(r.y1, p.vertices[i].y);
    }
    return {r.x0, r.y0, r.x1 + 1, r.y1 + 1};
}

struct AxisSpan {
    std::int64_t lo, hi;
    bool empty() const { return lo >= hi; }
};

// [lo, hi) clipped to the drawing area's inclusive corners and to the VRAM, joined with the
// same span moved on by 2048 when the device wraps it.
AxisSpan drawnSpan(std::int64_t lo, std::int64_t hi, std::int32_t areaLo, std::int32_t areaHi, std::int32_t bound,
                   bool wraps) {
    const auto clip = [&](std::int64_t a, std::int64_t b) {
        return AxisSpan{std::max({a, std::int64_t{areaLo}, std::int64_t{0}}),
                        std::min({b, std::int64_t{areaHi} + 1, std::int64_t{bound}})};
    };
    const AxisSpan direct = clip(lo, hi);
    // Moved on by 2048, a span from bound - 2048 on starts at or past the VRAM's end and joins
    // nothing: the common case, which skips the second clip.
    if (!wraps || lo + 2048 >= bound) return direct;
    const AxisSpan wrapped = clip(lo + 2048, hi + 2048);
    if (wrapped.empty()) return direct;
    if (direct.empty()) return wrapped;
    return {std::min(direct.lo, wrapped.lo), std::max(direct.hi, wrapped.hi)};
}

AxisRect lineAxisRect(const RecordPrimitive& p) {
    const RecordVertex& a = p.vertices[0];
    const RecordVertex& b = p.vertices[1];
    const bool whole = a.subX == 0 && a.subY == 0 && b.subX == 0 && b.subY == 0;
    if (!whole || (a.x != b.x && a.y != b.y)) return {};
    return AxisRect{.x0 = std::min(a.x, b.x),
                    .y0 = std::min(a.y, b.y),
                    .x1 = std::max(a.x, b.x) + 1,
                    .y1 = std::max(a.y, b.y) + 1,
                    .valid = true};
}

AxisRect quadAxisRect(const RecordPrimitive& p) {
    std::array<float, 4> px{}, py{};
    for (int i = 0; i < 4; ++i) {
        px[i] = static_cast<float>(p.vertices[i].x) + p.vertices[i].subX;
        py[i] = static_cast<float>(p.vertices[i].y) + p.vertices[i].subY;
    }
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 1; i < 4; ++i) {
        if (px[i] < px[minX]) minX = i;
        if (px[i] > px[maxX]) maxX = i;
        if (py[i] < py[minY]) minY = i;
        if (py[i] > py[maxY]) maxY = i;
    }
    unsigned cornersSeen = 0;
    for (int i = 0; i < 4; ++i) {
        const bool atMaxX = px[i] == px[maxX], atMaxY = py[i] == py[maxY];
        if (!(atMaxX || px[i] == px[minX]) || !(atMaxY || py[i] == py[minY])) return {};
        cornersSeen |= 1u << (2 * int{atMaxY} + int{atMaxX});
    }
    if (cornersSeen != 0xF) return {};
    return AxisRect{.x0 = p.vertices[minX].x,
                    .y0 = p.vertices[minY].y,
                    .x1 = p.vertices[maxX].x,
                    .y1 = p.vertices[maxY].y,
                    .fx0 = p.vertices[minX].subX,
                    .fy0 = p.vertices[minY].subY,
                    .fx1 = p.vertices[maxX].subX,
                    .fy1 = p.vertices[maxY].subY,
                    .valid = true};
}

}  // namespace

// The edge test alone would let a zero-width rectangle inside another overlap it.
bool VramRect::overlaps(const VramRect& other) const {
    return !empty() && !other.empty() && x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
}

VramRect clampToVram(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    const std::int32_t x0 = std::clamp(x, 0, kVramBoundX);
    const std::int32_t y0 = std::clamp(y, 0, kVramBoundY);
    return VramRect{x0, y0, clampWide(std::int64_t{x} + w, x0, kVramBoundX),
                    clampWide(std::int64_t{y} + h, y0, kVramBoundY)};
}

VramRect texelBounds(const RecordPrimitive& p) {
    const RecordVertex& first = p.vertices[0];
    if (p.shape == kShapeRectangle) {
        const std::int64_t w = std::max<std::uint32_t>(p.width, 1), h = std::max<std::uint32_t>(p.height, 1);
        const std::int64_t u = p.flipX ? first.u - w + 1 : first.u;
        const std::int64_t v = p.flipY ? first.v - h + 1 : first.v;
        return VramRect{saturate(u), saturate(v), saturate(u + w), saturate(v + h)};
    }
    std::int32_t u0 = first.u, v0 = first.v, u1 = first.u, v1 = first.v;
    for (std::uint32_t i = 1; i < usedVertices(p); ++i) {
        u0 = std::min<std::int32_t>(u0, p.vertices[i].u);
        v0 = std::min<std::int32_t>(v0, p.vertices[i].v);
        u1 = std::max<std::int32_t>(u1, p.vertices[i].u);
        v1 = std::max<std::int32_t>(v1, p.vertices[i].v);
    }
    return VramRect{u0, v0, u1 + 1, v1 + 1};
}

VramRect drawnBounds(const RecordPrimitive& p) {
    const WideRect raw = rawRect(p);
    const DrawState& area = p.drawState;
    // A rectangle's position is wrapped once when it is decoded; a polygon's or line's rows and
    // columns are wrapped to 11-bit signed values while the device draws, so its part below
    // -1024 lands 2048 further on (its part from 1024 up lands left of the drawing area).
    const bool wraps = p.shape != kShapeRectangle;
    const AxisSpan xs = drawnSpan(raw.x0, raw.x1, area.areaX0, area.areaX1, kVramBoundX, wraps);
    const AxisSpan ys = drawnSpan(raw.y0, raw.y1, area.areaY0, area.areaY1, kVramBoundY, wraps);
    if (xs.empty() || ys.empty()) return {};
    return VramRect{static_cast<std::int32_t>(xs.lo), static_cast<std::int32_t>(ys.lo),
                    static_cast<std::int32_t>(xs.hi), static_cast<std::int32_t>(ys.hi)};
}

EntryBounds entryBounds(const RecordEntry& entry) {
    switch (entry.kind()) {
    case EntryKind::Primitive:
        return {drawnBounds(std::get<RecordPrimitive>(entry.value)), true};
    case EntryKind::Fill: {
        const auto& fill = std::get<RecordFill>(entry.value);
        return {clampToVram(fill.x, fill.y, fill.width, fill.height), true};
    }
    case EntryKind::Upload: {
        const auto& upload = std::get<RecordUpload>(entry.value);
        return {clampToVram(upload.x, upload.y, upload.width, upload.height), true};
    }
    case EntryKind::Copy: {
        // A copy onto itself leaves VRAM as it was.
        const auto& copy = std::get<RecordCopy>(entry.value);
        if (copy.srcX == copy.dstX && copy.srcY == copy.dstY) return {};
        return {clampToVram(copy.dstX, copy.dstY, copy.width, copy.height), true};
    }
    case EntryKind::Backdrop:
        break;
    }
    return {};
}

bool entryOverlaps(const RecordEntry& entry, const VramRect& rect) {
    const EntryBounds bounds = entryBounds(entry);
    return bounds.valid && bounds.rect.overlaps(rect);
}

AxisRect axisRectOf(const RecordPrimitive& p) {
    if (p.shape == kShapeRectangle) {
        const RecordVertex& first = p.vertices[0];
        return AxisRect{.x0 = first.x,
                        .y0 = first.y,
                        .x1 = saturate(std::int64_t{first.x} + p.width),
                        .y1 = saturate(std::int64_t{first.y} + p.height),
                        .valid = true};
    }
    if (p.shape == kShapeLine) return lineAxisRect(p);
    if (p.shape == kShapePolygon && p.vertexCount == 4) return quadAxisRect(p);
    return {};
}

bool areaSpansDisplay(const DrawState& area, const VramRect& display) {
    return !display.empty() && area.areaX0 == display.x0 && std::int64_t{area.areaX1} == std::int64_t{display.x1} - 1 &&
           area.areaY0 < display.y1 && std::min(area.areaY1, kVramBoundY - 1) >= display.y0;
}

}  // namespace psx::present
