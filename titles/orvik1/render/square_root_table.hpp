#pragma once
// A square root as the first title's code takes it: the leading count from the GTE, the
// normalisation step, and the game's own table of roots in guest memory.

#include <cstdint>

#include "titles/orvik1/guest_arithmetic.hpp"

namespace psx {
class Gte;
}

namespace orvik {
class GuestWriter;
}

namespace orvik1 {

struct SquareRootResult {
    std::int32_t raw = 0;  // the root with 12 fraction bits
    SquareRootSteps steps;
};

// Both callers pass the game's table (facts::kSquareRootTable). A value of 0 leaves LZCS = 0, reads no table entry and answers all zeros. Callers take the root
// as raw shifted right by 12 as an unsigned value.
SquareRootResult squareRootViaTable(psx::Gte& gte, const orvik::GuestWriter& writer, std::uint32_t table,
                                    std::uint32_t value);

}  // namespace orvik1
