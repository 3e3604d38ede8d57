/*
 * Scales a value by an even power of two to a mantissa of 64..255, so that one small table of
 * roots serves the whole range and half the shift can be undone on the root.
 */
#include "titles/orvik1/guest_arithmetic.hpp"

namespace orvik1 {

SquareRootSteps normalizeForSquareRoot(std::uint32_t value, std::int32_t leadingCount) {
    SquareRootSteps steps;
    steps.evenShift = leadingCount & ~1;
    steps.rootShift = (30 - steps.evenShift) >> 1;
    std::uint32_t mantissa = 0;
    if (steps.evenShift > 23) {
        mantissa = value << ((leadingCount + 8) & 0x1E);
        steps.valueShift = 24;
    } else {
        // The game shifts the value as a signed word.
        const auto shift = static_cast<std::uint32_t>(24 - steps.evenShift) & 0x1E;
        mantissa = static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >> shift);
        steps.valueShift = 24 - steps.evenShift;
    }
    // For 1000000 with leading count 12, the shift is 12, the mantissa 244 and the offset 360,
    // which is halfword 180, or 244 - 64.
    steps.tableOffset = static_cast<std::int32_t>(mantissa * 2 - 128);
    return steps;
}

}  // namespace orvik1
