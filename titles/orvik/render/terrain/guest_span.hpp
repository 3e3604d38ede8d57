#pragma once
// What the terrain passes check before they follow a pointer or a count that guest data holds:
// a damaged level or a debug write must not end the process at the unmapped-memory report, nor
// run a pass without end. A refusal is logged at its 1st, 2nd, 4th, 8th ... occurrence.

#include <cstdint>
#include <string_view>

#include "machine/io_bus.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"

namespace orvik::guest_terrain {

// Whether every byte of the span (shorter than the unmapped hole) reads without that report.
inline bool readableSpan(psx::Core& core, std::uint32_t address, std::uint32_t bytes) {
    return psx::mapsAccess(core, address, 1) && psx::mapsAccess(core, address + bytes - 1, 1);
}

// Counts the refusal and logs it when the count is a power of two.
template <class... Args>
void refuseThrottled(std::uint64_t& count, std::string_view format, const Args&... args) {
    if (!vantor::log::dueToLog(count)) return;
    vantor::log::logf(vantor::log::kWarn, "render", "{} ({} so far)", vantor::log::safe_format(format, args...), count);
}

}  // namespace orvik::guest_terrain
