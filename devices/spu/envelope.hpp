#pragma once
// The rate step shared by the ADSR envelope and the volume sweeps, and the envelope step.

#include <cstdint>

#include "devices/spu/state.hpp"

namespace psx::spu {

struct RateStep {
    std::int32_t step;
    std::uint32_t period;
};

// `level` is the current level as signed 16-bit; `limit` is the rate below which a zero
// period becomes 1.
RateStep rateStep(std::uint32_t rate, bool exponential, bool decreasing, bool inverted, std::int16_t level,
                  std::uint32_t limit);

// One envelope step of a playing voice.
void stepEnvelope(Adsr& adsr);

}  // namespace psx::spu
