#pragma once
// The 4-tap interpolation filter of the voices: 256 rows chosen by the top 8 bits of the
// 12-bit phase, taps applied oldest through newest sample.

#include <array>
#include <cstdint>

namespace psx::spu {

extern const std::array<std::array<std::int16_t, 4>, 256> kGaussRows;

}  // namespace psx::spu
