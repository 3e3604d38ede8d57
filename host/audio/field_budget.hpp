#pragma once
// How many guest clocks and 44.1 kHz samples one display field holds. A field lasts what the
// display clock gives it: 1000 / r seconds at its rate of r mHz, not the video timing's exact
// fraction, so that the SPU's field windows stay with guest time. Each field takes the whole part
// of its share and carries the remainders, so any run of fields adds up exactly, with no drift.

#include <cstdint>

namespace psx::host {

struct FieldBudget {
    std::uint32_t clocks = 0;
    std::uint32_t samples = 0;
};

struct FieldDivider {
    std::uint32_t rateMilliHz = 0;
    std::uint64_t clockRemainder = 0;
    std::uint64_t sampleRemainder = 0;

    // The display clock's field rate (MachineTiming::fieldRate); another rate than the remainders
    // belong to restarts them.
    void follow(std::uint32_t rate);
    FieldBudget next();
};

}  // namespace psx::host
