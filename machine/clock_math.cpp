/*
 * Does the arithmetic of guest time and of the display-field schedule. mulDivFloor and mulDivCeil
 * divide directly when the product fits 128 bits and go through a 256-bit product otherwise.
 * schedule works out the next boundary without changing the clock; peekBoundary reports it and
 * advanceToBoundary stores it. Within a sequence each boundary is computed from the origin, not
 * from the boundary before, so rounding does not add up over the steps.
 */
#include "machine/clock_math.hpp"

namespace psx {

namespace clock {

namespace {

struct U256 {
    u128 high = 0;
    u128 low = 0;
};

// Schoolbook multiplication on 64-bit halves. For a = b = 2^64 only p11 is nonzero, at 1, so the
// result is high 1, low 0.
U256 multiply(u128 a, u128 b) {
    constexpr u128 kLow64 = UINT64_MAX;
    u128 a0 = a & kLow64, a1 = a >> 64;
    u128 b0 = b & kLow64, b1 = b >> 64;
    u128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // Middle column: at most three 64-bit quantities, so no overflow of 128 bits.
    u128 middle = (p00 >> 64) + (p01 & kLow64) + (p10 & kLow64);
    U256 r;
    r.low = (p00 & kLow64) | (middle << 64);
    r.high = p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64);
    return r;
}

// Quotient of a 256-bit number by d (d ≠ 0), saturated at kMax; remainderNonZero reports
// whether the division was inexact.
u128 divide(U256 n, u128 d, bool& remainderNonZero) {
    if (n.high == 0) {
        remainderNonZero = n.low % d != 0;
        return n.low / d;
    }
    if (n.high >= d) {  // the quotient needs more than 128 bits
        remainderNonZero = true;
        return kMax;
    }
    // Shift-subtract long division over the low 128 bits, starting from the high half as the
    // running remainder (which is < d).
    u128 rem = n.high;
    u128 q = 0;
    for (int bit = 127; bit >= 0; --bit) {
        // rem is below d at the start of each round, so the doubled value is below 2d and one
        // subtraction is enough. It can need 129 bits; carry keeps the one the shift drops.
        bool carry = (rem >> 127) != 0;
        rem = (rem << 1) | ((n.low >> bit) & 1);
        q <<= 1;
        if (carry || rem >= d) {
            rem -= d;  // modular arithmetic gives the right value when carry is set
            q |= 1;
        }
    }
    remainderNonZero = rem != 0;
    return q;
}

}  // namespace

u128 mulDivFloor(u128 a, u128 b, u128 d) {
    if (d == 0) return 0;
    u128 product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product / d;
    bool inexact = false;
    return divide(multiply(a, b), d, inexact);
}

u128 mulDivCeil(u128 a, u128 b, u128 d) {
    if (d == 0) return 0;
    u128 product = 0;
    u128 q = 0;
    bool inexact = false;
    if (!__builtin_mul_overflow(a, b, &product)) {
        q = product / d;
        inexact = product % d != 0;
    } else {
        q = divide(multiply(a, b), d, inexact);
    }
    // A quotient at kMax stays there, since adding 1 would wrap to 0. For 7 × 1 / 2 the quotient 3
    // is inexact and becomes 4.
    return inexact && q != kMax ? q + 1 : q;
}

u128 ceilDiv(u128 a, u128 d) {
    if (d == 0) return 0;
    // Rounding by the remainder avoids the overflow that a + d - 1 could cause.
    return a / d + (a % d != 0 ? 1 : 0);
}

u128 gcd(u128 a, u128 b) {
    while (b != 0) {
        u128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace clock

std::uint64_t cyclesForFields(std::uint32_t fields, std::uint32_t parts, std::uint32_t rateMilliHz) {
    if (fields == 0 || parts == 0 || rateMilliHz == 0) return 0;
    // One field in one part at 60,000 mHz takes 33,868,800,000 / 60,000 = 564,480 cycles; in two
    // parts, 282,240.
    u128 time = clock::mulDivCeil(fields, clock::kPeriodNumerator, u128{parts} * rateMilliHz);
    return clock::wholeCycles(time);
}

std::uint64_t GuestClock::linesAt(u128 time, std::uint32_t rateMilliHz, std::uint32_t linesPerField) {
    if (time == 0 || rateMilliHz == 0 || linesPerField == 0) return 0;
    u128 lines = clock::mulDivFloor(time, u128{rateMilliHz} * linesPerField, clock::kPeriodNumerator);
    return lines > u128{UINT64_MAX} ? UINT64_MAX : static_cast<std::uint64_t>(lines);
}

std::uint64_t GuestClock::linesSinceBoundary(std::uint32_t rateMilliHz, std::uint32_t linesPerField) const {
    // Both counts run from time 0, so the difference follows the absolute line grid, not whole
    // line lengths measured from the boundary.
    std::uint64_t atNow = linesAt(now, rateMilliHz, linesPerField);
    std::uint64_t atBoundary = linesAt(lastBoundary, rateMilliHz, linesPerField);
    return atNow > atBoundary ? atNow - atBoundary : 0;
}

std::uint32_t GuestClock::periodsSinceBoundary(std::uint32_t rateMilliHz) const {
    if (rateMilliHz == 0 || now <= lastBoundary) return 0;
    u128 periods = (now - lastBoundary) / clock::ceilDiv(clock::kPeriodNumerator, rateMilliHz);
    return periods > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(periods);
}

bool GuestClock::schedule(std::uint32_t n, std::uint32_t p, std::uint32_t r, Schedule& out) const {
    if (n == 0 || p == 0 || r == 0) return false;
    // A sequence under way goes on while n and p stay the same; r is not compared. Step 0 or a new
    // n or p starts afresh from lastBoundary.
    if (step != 0 && n == fields && p == parts) {
        out.origin = origin;
        out.step = step;
    } else {
        u128 full = clock::mulDivCeil(n, clock::kPeriodNumerator, r);
        u128 end = clock::saturatingAdd(lastBoundary, full);
        // More than a full span behind, the origin skips whole field periods. With a period of 10,
        // n = 2, p = 1, lastBoundary 100 and now 147, end is 120 and lag 27, so the origin is 120
        // and the boundary 140, less than one period behind now.
        if (end < now) {
            u128 lag = now - end;
            u128 single = clock::ceilDiv(clock::kPeriodNumerator, r);
            out.origin = lastBoundary + (lag - lag % single);
        } else {
            out.origin = lastBoundary;
        }
        out.step = 0;
    }
    u128 offset = clock::mulDivCeil(u128{out.step} + 1, clock::kPeriodNumerator * n, u128{r} * p);
    out.boundary = clock::saturatingAdd(out.origin, offset);
    return true;
}

std::uint64_t GuestClock::peekBoundary(std::uint32_t n, std::uint32_t p, std::uint32_t r) const {
    Schedule s;
    if (!schedule(n, p, r, s)) return 0;
    return clock::wholeCycles(s.boundary);
}

bool GuestClock::advanceToBoundary(std::uint32_t n, std::uint32_t p, std::uint32_t r) {
    Schedule s;
    if (!schedule(n, p, r, s)) return false;
    origin = s.origin;
    fields = n;
    parts = p;
    // Finishing the last part returns step to 0, so the next call starts a new sequence; p = 3
    // gives 1, 2, 0.
    step = s.step + 1 == p ? 0 : s.step + 1;
    lastBoundary = s.boundary;
    // lastBoundary takes the boundary even when it is already past, but now only moves forward.
    if (s.boundary > now) now = s.boundary;
    return true;
}

}  // namespace psx
