#pragma once
// The bus of one machine: every guest access that RAM and the scratchpad cannot serve.

#include <cstdint>

namespace psx {

class Core;

// Physical addresses from here up belong to the bus (I/O ports, expansion and BIOS regions),
// which answers what it does not know with nothing; below it, what RAM does not cover is no memory.
inline constexpr std::uint32_t kBusRegionBase = 0x1F000000;

// Whether an access of `width` bytes at the address is served by RAM, the scratchpad or the bus,
// rather than ending at the unmapped-RAM report.
bool mapsAccess(Core& core, std::uint32_t address, std::uint32_t width);

std::uint32_t ioRead(Core& core, std::uint32_t address, std::uint32_t width);
void ioWrite(Core& core, std::uint32_t address, std::uint32_t value, std::uint32_t width);

}  // namespace psx
