#pragma once
// Geometric questions about recorded entries in VRAM pixel space: what an entry writes, which
// texels a primitive reads, whether rectangles overlap, whether a primitive is an axis-aligned
// rectangle. Pure functions; nothing here allocates.

#include <cstdint>

#include "present/record/frame_record.hpp"

namespace psx::present {

inline constexpr std::int32_t kVramBoundX = 1024;
inline constexpr std::int32_t kVramBoundY = 512;

// Half-open [x0, x1) x [y0, y1); empty when x0 >= x1 or y0 >= y1.
struct VramRect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool overlaps(const VramRect& other) const;
    bool operator==(const VramRect&) const = default;
};

struct EntryBounds {
    VramRect rect;
    bool valid = false;
};

struct AxisRect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float fx0 = 0, fy0 = 0, fx1 = 0, fy1 = 0;
    bool valid = false;
};

VramRect clampToVram(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
VramRect texelBounds(const RecordPrimitive& primitive);
VramRect drawnBounds(const RecordPrimitive& primitive);  // all zero when empty
EntryBounds entryBounds(const RecordEntry& entry);
bool entryOverlaps(const RecordEntry& entry, const VramRect& rect);
AxisRect axisRectOf(const RecordPrimitive& primitive);
// The drawing area (inclusive corners) covers the display rectangle's full width.
bool areaSpansDisplay(const DrawState& area, const VramRect& display);

}  // namespace psx::present
