#pragma once
// How many guest clocks and 44.1 kHz samples one display field holds. The field rate is a
// fraction (fields per second = numerator / denominator); each field takes the whole part of its
// share and carries the remainders, so any run of fields adds up exactly, with no drift.

#include <cstdint>

namespace psx::host {

struct FieldBudget {
    std::uint32_t clocks = 0;
    std::uint32_t samples = 0;
};

struct FieldDivider {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    std::uint64_t clockRemainder = 0;
    std::uint64_t sampleRemainder = 0;

    // The rate as the machine timing packs it (denominator in the high word); another rate than
    // the remainders belong to restarts them.
    void follow(std::uint64_t packedRate);
    FieldBudget next();
};

}  // namespace psx::host
