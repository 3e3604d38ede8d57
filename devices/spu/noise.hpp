#pragma once
// The noise generator: a 16-bit shift register clocked at the rate of control bits 8..13.

#include <cstdint>

#include "devices/spu/state.hpp"

namespace psx::spu {

// Runs the generator for `count` samples, writing the register's value before each one's step.
void runNoise(Spu& spu, std::uint16_t* heard, std::uint32_t count);

}  // namespace psx::spu
