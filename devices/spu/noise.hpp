#pragma once
// The noise generator: a 16-bit shift register clocked at the rate of control bits 8..13.

#include "devices/spu/state.hpp"

namespace psx::spu {

void stepNoise(Spu& spu);

}  // namespace psx::spu
