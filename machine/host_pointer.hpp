#pragma once
// The decode of a guest address to the Core's own RAM or scratchpad, inline for native code that
// reads guest words one at a time; the Core's own reads answer with it.

#include <cstdint>
#include <cstring>

#include "machine/core.hpp"

namespace psx {

// Host memory for [address, address + size), which must lie wholly in RAM (any mirror, any
// segment) or wholly in the scratchpad; else null. The end is computed in 64 bits: a size near
// 4 GiB must not wrap back into the window and hand out a pointer for a span that does not fit.
inline std::uint8_t* hostPointerOf(Core& core, std::uint32_t address, std::uint32_t size) {
    if ((address & 0x1F800000) == 0) {
        const std::uint64_t offset = address & 0x1FFFFF;
        return offset + size <= kRamSize ? core.ram.data() + offset : nullptr;
    }
    const std::uint64_t physical = address & 0x1FFFFFFF;
    if (physical >= kScratchpadBase && physical + size <= kScratchpadBase + kScratchpadSize)
        return core.scratchpad.data() + (physical - kScratchpadBase);
    return nullptr;
}

// The Core's read of a byte, halfword or word: from host memory, else from the bus.
template <class T>
T loadGuestValue(Core& core, std::uint32_t address) {
    if (const std::uint8_t* host = hostPointerOf(core, address, sizeof(T))) {
        T value;
        std::memcpy(&value, host, sizeof(T));
        return value;
    }
    return static_cast<T>(core.busRead(address, sizeof(T)));
}

}  // namespace psx
