#pragma once
// The bus of one machine: every guest access that RAM and the scratchpad cannot serve.

#include <cstdint>

namespace psx {

class Core;

std::uint32_t ioRead(Core& core, std::uint32_t address, std::uint32_t width);
void ioWrite(Core& core, std::uint32_t address, std::uint32_t value, std::uint32_t width);

}  // namespace psx
