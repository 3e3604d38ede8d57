/*
 * Interpolates one packed guest word between its old and new values. interpolateField splits the
 * word as the kind says, hands each half or byte to a helper and joins the results; bits that the
 * kind does not cover come from the new word. The numbers all go through lerp, so one rounding
 * rule holds, and the half and byte helpers mask their results so that none spills into its
 * neighbour.
 */
#include "titles/render/motion/field_interpolation.hpp"

#include <cmath>

namespace psx::game {

namespace {

// Rounds half to even, as nearbyint does in the default rounding mode, without the library call
// for what fields hold: below 2^51 in magnitude adding and taking away 1.5 * 2^52 leaves the
// nearest integer; larger values, and what is not a number, take the library's way.
double roundHalfEven(double value) {
    // The addition does the rounding, so the compiler must not be allowed to cancel it against the
    // subtraction, as fast-math options permit.
    constexpr double kShift = 0x1.8p52;
    if (!(std::fabs(value) < 0x1p51)) [[unlikely]] return std::nearbyint(value);
    return (value + kShift) - kShift;
}

std::int64_t lerp(double from, double to, float t) {
    return static_cast<std::int64_t>(roundHalfEven(from + static_cast<double>(t) * (to - from)));
}

// The shorter way round a turn of `steps`; a half turn goes forwards.
std::int64_t angleDifference(std::uint32_t from, std::uint32_t to, std::uint32_t steps) {
    // The mask is a remainder, which needs steps to be a power of two. With 4096 steps, 4000 to
    // 100 gives 196, and 100 to 4000 gives 3900 - 4096 = -196.
    const std::uint32_t d = (to - from) & (steps - 1);
    return d <= steps / 2 ? std::int64_t{d} : std::int64_t{d} - steps;
}

std::uint32_t signedHalf(std::uint32_t half, float t, std::uint32_t newHalf) {
    return static_cast<std::uint32_t>(lerp(static_cast<std::int16_t>(half), static_cast<std::int16_t>(newHalf), t)) &
           0xFFFF;
}

std::uint32_t angle12Half(std::uint32_t half, std::uint32_t newHalf, float t) {
    // Only the low 12 bits choose the way round, but the whole half is moved, so its upper bits
    // stay old's save for a carry: 0x0FF0 to 0x0010 at t 0.5 gives 0x1000.
    const double difference = static_cast<double>(angleDifference(half & 0xFFF, newHalf & 0xFFF, 4096));
    return static_cast<std::uint32_t>(lerp(half, half + difference, t)) & 0xFFFF;
}

std::uint32_t angle8Byte(std::uint32_t byte, std::uint32_t newByte, float t) {
    const double difference = static_cast<double>(angleDifference(byte, newByte, 256));
    // 250 to 4 at t 0.75 gives 257.5, rounded to 258, and the mask wraps that to 2.
    return static_cast<std::uint32_t>(lerp(byte, byte + difference, t)) & 0xFF;
}

}  // namespace

std::uint32_t interpolateField(std::uint8_t kind, std::uint32_t oldWord, std::uint32_t newWord, float t) {
    const std::uint32_t oldLow = oldWord & 0xFFFF, oldHigh = oldWord >> 16;
    const std::uint32_t newLow = newWord & 0xFFFF, newHigh = newWord >> 16;
    const auto asSigned = [](std::uint32_t word) { return static_cast<double>(static_cast<std::int32_t>(word)); };
    switch (static_cast<FieldKind>(kind)) {
        case FieldKind::Int32:
            return static_cast<std::uint32_t>(lerp(asSigned(oldWord), asSigned(newWord), t));
        case FieldKind::Int16Pair:
            return signedHalf(oldLow, t, newLow) | signedHalf(oldHigh, t, newHigh) << 16;
        case FieldKind::Int16Low:
            return signedHalf(oldLow, t, newLow) | (newWord & 0xFFFF0000);
        case FieldKind::Int32Falling:
            if (static_cast<std::int32_t>(oldWord) < static_cast<std::int32_t>(newWord)) return newWord;
            return static_cast<std::uint32_t>(lerp(asSigned(oldWord), asSigned(newWord), t));
        case FieldKind::Angle12Pair:
            return angle12Half(oldLow, newLow, t) | angle12Half(oldHigh, newHigh, t) << 16;
        case FieldKind::Angle12Low:
            return angle12Half(oldLow, newLow, t) | (newWord & 0xFFFF0000);
        case FieldKind::Angle8Triple: {
            std::uint32_t out = newWord & 0xFF000000;
            for (std::uint32_t shift = 0; shift < 24; shift += 8)
                out |= angle8Byte((oldWord >> shift) & 0xFF, (newWord >> shift) & 0xFF, t) << shift;
            return out;
        }
        case FieldKind::KeepNew:
            break;
    }
    return newWord;
}

}  // namespace psx::game
