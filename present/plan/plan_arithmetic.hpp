#pragma once
// Integer helpers of the record plan: quotients rounded down and up for either sign, the
// scaled sub-pixel fraction, and rectangle intersection and scaling.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "present/record/primitive_bounds.hpp"

namespace psx::present::plan_math {

constexpr std::int32_t floorDiv(std::int64_t value, std::int64_t divisor) {
    const std::int64_t q = value / divisor;
    return static_cast<std::int32_t>(q * divisor > value ? q - 1 : q);
}

constexpr std::int32_t ceilDiv(std::int64_t value, std::int64_t divisor) {
    const std::int64_t q = value / divisor;
    return static_cast<std::int32_t>(q * divisor < value ? q + 1 : q);
}

// floor(s · fraction) as a 32-bit float product; positions at scale 1 take no fraction.
inline std::int32_t scaledFraction(std::int32_t s, float fraction) {
    return s > 1 ? static_cast<std::int32_t>(std::floor(static_cast<float>(s) * fraction)) : 0;
}

constexpr VramRect intersect(const VramRect& a, const VramRect& b) {
    return VramRect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

constexpr VramRect scaled(const VramRect& r, std::int32_t s) {
    return VramRect{r.x0 * s, r.y0 * s, r.x1 * s, r.y1 * s};
}

// The native pixels a scaled rectangle touches.
constexpr VramRect nativeOf(const VramRect& r, std::int32_t s) {
    return VramRect{floorDiv(r.x0, s), floorDiv(r.y0, s), ceilDiv(r.x1, s), ceilDiv(r.y1, s)};
}

}  // namespace psx::present::plan_math
