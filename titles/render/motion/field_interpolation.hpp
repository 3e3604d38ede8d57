#pragma once
// One guest word part of the way from its previous real frame's value to its new one, by how
// the game packs it. Pure arithmetic in double precision, rounded half to even.

#include <cstdint>

namespace psx::game {

enum class FieldKind : std::uint8_t {
    Int32 = 0,
    Int16Pair = 1,
    Int16Low = 2,
    Int32Falling = 3,  // interpolated only while it does not rise
    Angle12Pair = 4,
    Angle12Low = 5,
    Angle8Triple = 6,
    KeepNew = 7,  // and every value above: the new word stands
};

std::uint32_t interpolateField(std::uint8_t kind, std::uint32_t oldWord, std::uint32_t newWord, float t);

}  // namespace psx::game
