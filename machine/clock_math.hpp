#pragma once
// Guest time as a 128-bit unsigned 32.32 fixed-point number of cycles, the conversions between
// cycles, display fields and scanlines, and the step sequence of the display-field schedule.
// Every conversion returns 0 when one of its arguments is 0; none overflows silently: results
// that would not fit saturate.

#include <cstdint>

namespace psx {

using u128 = unsigned __int128;

namespace clock {

inline constexpr std::uint64_t kCyclesPerSecond = 33'868'800;
inline constexpr unsigned kFractionBits = 32;
inline constexpr u128 kOneCycle = u128{1} << kFractionBits;
// One display period at rate r (millihertz) is kPeriodNumerator / r in fixed point.
inline constexpr u128 kPeriodNumerator = u128{kCyclesPerSecond * 1000} << kFractionBits;
inline constexpr u128 kMax = ~u128{0};

static_assert(kPeriodNumerator == (u128{0x7E2BCE0} << 40), "K = 0x7E2BCE00000000000");

// floor(a * b / d) and ceil(a * b / d) with a 256-bit intermediate, saturated at kMax.
// d = 0 gives 0.
u128 mulDivFloor(u128 a, u128 b, u128 d);
u128 mulDivCeil(u128 a, u128 b, u128 d);
u128 ceilDiv(u128 a, u128 d);
u128 gcd(u128 a, u128 b);
inline u128 saturatingAdd(u128 a, u128 b) { return a > kMax - b ? kMax : a + b; }

inline constexpr u128 fromCycles(std::uint64_t cycles) { return u128{cycles} << kFractionBits; }
// The whole cycles of a fixed-point time, saturated at the u64 maximum.
inline constexpr std::uint64_t wholeCycles(u128 time) {
    u128 cycles = time >> kFractionBits;
    return cycles > u128{UINT64_MAX} ? UINT64_MAX : static_cast<std::uint64_t>(cycles);
}

}  // namespace clock

// The whole cycles in n / p display fields at rate r: the integer part of
// ceil(n × K / (p × r)) / 2^32.
std::uint64_t cyclesForFields(std::uint32_t fields, std::uint32_t parts, std::uint32_t rateMilliHz);

// The clock of one machine: its current time, the last display-field boundary and the origin of
// the step sequence that splits n fields into p parts.
struct GuestClock {
    u128 now = 0;
    u128 lastBoundary = 0;
    u128 origin = 0;
    std::uint32_t fields = 0;
    std::uint32_t parts = 0;
    std::uint32_t step = 0;

    std::uint64_t nowCycles() const { return clock::wholeCycles(now); }
    std::uint64_t lastBoundaryCycles() const { return clock::wholeCycles(lastBoundary); }

    void advanceBy(std::uint64_t cycles) { now = clock::saturatingAdd(now, clock::fromCycles(cycles)); }
    // Never moves the clock back.
    void advanceTo(std::uint64_t cycles) {
        u128 target = clock::fromCycles(cycles);
        if (target > now) now = target;
    }

    // ⌊time × r × L / K⌋: scanlines since time 0 at rate r with L lines per field.
    static std::uint64_t linesAt(u128 time, std::uint32_t rateMilliHz, std::uint32_t linesPerField);
    std::uint64_t linesAtNow(std::uint32_t rateMilliHz, std::uint32_t linesPerField) const {
        return linesAt(now, rateMilliHz, linesPerField);
    }
    std::uint64_t linesSinceBoundary(std::uint32_t rateMilliHz, std::uint32_t linesPerField) const;
    // Whole single-field periods (⌈K / r⌉ each) since the last boundary, saturated at 0xFFFFFFFF.
    std::uint32_t periodsSinceBoundary(std::uint32_t rateMilliHz) const;

    // The next boundary of n fields in p parts at rate r, without changing anything; its whole
    // cycles, or 0 when n, p or r is 0.
    std::uint64_t peekBoundary(std::uint32_t fields, std::uint32_t parts, std::uint32_t rateMilliHz) const;
    // Moves to that boundary (the clock never moves back). False, changing nothing, when n, p or
    // r is 0.
    bool advanceToBoundary(std::uint32_t fields, std::uint32_t parts, std::uint32_t rateMilliHz);

private:
    struct Schedule {
        u128 origin = 0;
        u128 boundary = 0;
        std::uint32_t step = 0;
    };
    bool schedule(std::uint32_t fields, std::uint32_t parts, std::uint32_t rateMilliHz, Schedule& out) const;
};

}  // namespace psx
