// The perspective division: a Newton-Raphson step from a 257-entry reciprocal seed table, which
// reproduces the hardware's rounding rather than an exact quotient.

#include <array>
#include <bit>

#include "devices/gte/arith.hpp"

namespace psx::gte {

namespace {

constexpr std::array<std::uint8_t, 257> buildTable() {
    std::array<std::uint8_t, 257> table{};
    for (std::int32_t i = 0; i < 257; ++i) {
        const std::int32_t entry = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(entry > 0 ? entry : 0);
    }
    return table;
}

// Built at compile time, so init has nothing left to do and the table is never seen unbuilt.
constexpr std::array<std::uint8_t, 257> kReciprocals = buildTable();

constexpr std::uint32_t kQuotientLimit = 0x1FFFF;

}  // namespace

void init() {}

std::uint8_t reciprocal(std::uint32_t i) { return kReciprocals[std::min<std::uint32_t>(i, 256)]; }

std::uint32_t divide(std::uint32_t h, std::uint32_t sz3, std::uint32_t& flags) {
    if (h >= sz3 * 2) {
        flags |= flag::kDivideOverflow;
        return kQuotientLimit;
    }
    const int z = std::countl_zero(static_cast<std::uint16_t>(sz3));
    const std::int64_t d = static_cast<std::int64_t>(sz3) << z;
    const std::int64_t u = kReciprocals[static_cast<std::size_t>(((d & 0x7FFF) + 0x40) >> 7)] + 0x101;
    const std::int64_t e = (d * -u + 0x80) >> 8;
    const std::int64_t r = (u * (0x20000 + e) + 0x80) >> 8;
    const std::uint64_t q = ((static_cast<std::uint64_t>(h) << z) * static_cast<std::uint64_t>(r) + 0x8000) >> 16;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(q, kQuotientLimit));
}

}  // namespace psx::gte
