#pragma once
// The integer steps the first title's routines share with its natives: the normalisation before
// the game's table square root and the sign-extending shift after the table read. Division goes
// through Core::divide so that HI and LO end as the game's DIV leaves them.

#include <cstdint>

namespace orvik1 {

struct SquareRootSteps {
    std::int32_t evenShift = 0;
    std::int32_t rootShift = 0;
    std::int32_t valueShift = 0;
    std::int32_t tableOffset = 0;  // bytes from the start of the table of roots
};

// The leading count is the GTE's LZCR for the value.
SquareRootSteps normalizeForSquareRoot(std::uint32_t value, std::int32_t leadingCount);

// The halfword's low 16 bits sign-extended, shifted left by shift modulo 32.
constexpr std::int32_t shiftHalfword(std::int32_t halfword, std::uint32_t shift) {
    const auto extended = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(halfword)));
    return static_cast<std::int32_t>(extended << (shift & 31));
}

}  // namespace orvik1
