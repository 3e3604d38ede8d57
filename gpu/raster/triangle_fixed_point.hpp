#pragma once
// The fixed-point values of triangle rasterization. Attribute values are 8.24 and wrap modulo
// 2^32, so they are held and stepped in unsigned types; edge positions are 32.32 and are held
// unsigned too, which keeps far-off positions free of overflow, and read back as signed.

#include <cstdint>

namespace psx::gpu {

// Steps of the attribute planes per column (X) and per row (Y), 8.24. The flat setups fill
// the u and v steps only; the colour steps belong to shaded triangles.
struct TriangleGradients {
    std::int32_t uStepX = 0, vStepX = 0;
    std::int32_t rStepX = 0, gStepX = 0, bStepX = 0;
    std::int32_t uStepY = 0, vStepY = 0;
    std::int32_t rStepY = 0, gStepY = 0, bStepY = 0;
};

// Attribute values, 8.24: the integer part (bits 24-31) of u and v is the texel coordinate, of
// r, g and b the colour channel.
struct SpanInterpolants {
    std::uint32_t u = 0, v = 0, r = 0, g = 0, b = 0;
};

// 32-bit two's-complement arithmetic, wrapping.
constexpr std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// Truncating division; the one quotient that does not fit (INT32_MIN / -1) wraps. Every other
// quotient fits 32 bits, whose division is the cheaper one; b is never 0.
constexpr std::int32_t wrapDiv(std::int32_t a, std::int32_t b) {
    if (b == -1) return wrapSub(0, a);
    return a / b;
}

// A 32.32 edge position.
using EdgePosition = std::uint64_t;

// Column x at its vertex: integer part x, fraction 0xFFFFF800 / 2^32, just below x + 1.
constexpr EdgePosition edgeStart(std::int32_t x) {
    return static_cast<EdgePosition>(static_cast<std::uint32_t>(x)) << 32 | 0xFFFFF800u;
}

// The slope dx / dy in 32.32 for dy > 0, rounded away from zero when it is not exact. dx and
// dy are exact differences of two 32-bit values; the dividend wraps rather than overflows when
// such a difference leaves the 32-bit range.
constexpr std::int64_t edgeStep(std::int64_t dx, std::int64_t dy) {
    std::uint64_t q = static_cast<std::uint64_t>(dx) << 32;
    const auto rounding = static_cast<std::uint64_t>(dy - 1);
    if (dx < 0) q -= rounding;
    else if (dx > 0) q += rounding;
    return static_cast<std::int64_t>(q) / dy;
}

// The exact difference of two 32-bit values.
constexpr std::int64_t difference(std::int32_t to, std::int32_t from) {
    return static_cast<std::int64_t>(to) - from;
}

constexpr EdgePosition advance(EdgePosition position, std::int64_t step, std::int64_t rows) {
    return position + static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(rows);
}

// The integer part: the upper 32 bits, signed.
constexpr std::int32_t edgeColumn(EdgePosition position) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(position >> 32));
}

}  // namespace psx::gpu
