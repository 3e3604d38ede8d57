#pragma once
// The seeded generator the SPU tests draw sample blocks, registers and steps from: a linear
// congruence whose high bits are returned, so that a seed gives the same run on every machine.

#include <cstdint>

namespace psx::spu::test {

struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

}  // namespace psx::spu::test
