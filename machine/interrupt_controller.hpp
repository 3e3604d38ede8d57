#pragma once
// The interrupt controller's two 11-bit words, and the guest's view of them on the bus
// (shared with the pad serial port and root counters 1 and 2).

#include <cstdint>

namespace psx {

class Core;

struct InterruptController {
    std::uint32_t stat = 0;  // I_STAT: lines that fired and are not yet acknowledged
    std::uint32_t mask = 0;  // I_MASK: lines the guest enables
};

// The first stop of every bus access: the pad serial port, I_STAT, I_MASK and root counters 1
// and 2. False when the physical address is none of theirs.
bool readSioIrqTimer(Core& core, std::uint32_t physical, std::uint32_t& value);
bool writeSioIrqTimer(Core& core, std::uint32_t physical, std::uint32_t value);

}  // namespace psx
