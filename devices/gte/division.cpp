// The division's table as the tests and the tools see it; the division itself is inline.

#include "devices/gte/arith.hpp"

namespace psx::gte {

void init() {}

std::uint8_t reciprocal(std::uint32_t i) { return kReciprocals[std::min<std::uint32_t>(i, 256)]; }

}  // namespace psx::gte
