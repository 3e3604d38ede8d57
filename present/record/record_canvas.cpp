#include "present/record/record_canvas.hpp"

#include <algorithm>

#include "present/record/primitive_bounds.hpp"

namespace psx::present {

namespace {

constexpr std::int32_t kTexelsMax = 255;

// An inclusive texel range of one axis.
struct TexelRange {
    std::int32_t lo = 0, hi = kTexelsMax;
};

// A rectangle samples exactly its texels; a polygon or line may reach one texel past its
// coordinates on either side. A texture window, or a rectangle running past the page's 256
// texels, may sample anywhere in the page.
TexelRange texelRange(bool rectangle, std::uint32_t windowMask, std::int32_t min, std::int32_t end) {
    if (windowMask != 0) return {};
    if (rectangle) {
        if (end > kTexelsMax + 1 || min < 0) return {};
        return {min, end - 1};
    }
    return {std::max(min - 1, 0), std::min(end, kTexelsMax)};
}

// Texels per VRAM pixel, as a shift.
std::int32_t texelShift(std::int32_t texDepth) {
    if (texDepth <= 0) return 2;
    return texDepth == 1 ? 1 : 0;
}

}  // namespace

void RecordCanvas::reset() { stale_.fill(); }

void RecordCanvas::clear() { stale_.clear(); }

void RecordCanvas::setTexturePage(const DrawState& state, bool texDisable) {
    const bool depthNotZero = state.texDepth != 0;
    if (depthNotZero == depthNotZero_ && state.pageX == pageX_ && state.pageY == pageY_ && texDisable == texDisable_)
        return;
    clear();
    pageX_ = state.pageX;
    pageY_ = state.pageY;
    depthNotZero_ = depthNotZero;
    texDisable_ = texDisable;
}

void RecordCanvas::markRect(const VramRect& rect) {
    const VramRect clamped{std::max(rect.x0, 0), std::max(rect.y0, 0), std::min(rect.x1, kVramBoundX),
                           std::min(rect.y1, kVramBoundY)};
    if (!clamped.empty()) stale_.mark(clamped);
}

bool RecordCanvas::rowRangeStale(std::int32_t row, std::int32_t x0, std::int32_t x1) const {
    if (x1 <= x0 || !stale_.rowMarked(row)) return false;
    if (x1 - x0 >= kVramBoundX) return stale_.rowAny(row, 0, kVramBoundX);
    // Texels past the last column are read from the start of the same row.
    const std::int32_t start = ((x0 % kVramBoundX) + kVramBoundX) % kVramBoundX;
    const std::int32_t end = start + (x1 - x0);
    if (end <= kVramBoundX) return stale_.rowAny(row, start, end);
    return stale_.rowAny(row, start, kVramBoundX) || stale_.rowAny(row, 0, end - kVramBoundX);
}

bool RecordCanvas::readsStale(const RecordPrimitive& primitive) const {
    const VramRect texels = texelBounds(primitive);
    const bool rectangle = primitive.shape == kShapeRectangle;
    const DrawState& state = primitive.drawState;
    const TexelRange u = texelRange(rectangle, state.windowMaskX, texels.x0, texels.x1);
    const TexelRange v = texelRange(rectangle, state.windowMaskY, texels.y0, texels.y1);
    if (v.hi < v.lo) return false;
    const std::int32_t shift = texelShift(state.texDepth);
    const std::int32_t x0 = state.pageX + (u.lo >> shift);
    const std::int32_t x1 = state.pageX + (u.hi >> shift) + 1;
    // Rows and columns inside VRAM: one rectangle, which the mask tests within its marked box.
    if (x1 <= kVramBoundX && state.pageY + v.hi < kVramBoundY)
        return stale_.test(VramRect{x0, state.pageY + v.lo, x1, state.pageY + v.hi + 1});
    for (std::int32_t t = v.lo; t <= v.hi; ++t)
        if (rowRangeStale((state.pageY + t) % kVramBoundY, x0, x1)) return true;
    return false;
}

bool RecordCanvas::markAndCheck(const RecordPrimitive& primitive) {
    markRect(drawnBounds(primitive));
    return primitive.textured && readsStale(primitive);
}

bool RecordCanvas::operator==(const RecordCanvas& other) const {
    return stale_.bits() == other.stale_.bits() && stale_.summary() == other.stale_.summary() &&
           pageX_ == other.pageX_ && pageY_ == other.pageY_ && depthNotZero_ == other.depthNotZero_ &&
           texDisable_ == other.texDisable_;
}

}  // namespace psx::present
