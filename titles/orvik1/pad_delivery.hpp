#pragma once
// The pad service's reports written straight into the game's own pad buffers, pad 1 first.

#include <cstdint>
#include <span>

#include "titles/orvik1/facts.hpp"

namespace psx {
class Core;
}

namespace orvik1 {

// The report: pad 1's four bytes, pad 2's four bytes, then whether pad 2 is connected. A pad 2
// that is not connected gets 0xFF in its first byte alone.
void deliverPadsToGuest(const facts::PadBuffers& buffers, psx::Core& core, std::span<const std::uint8_t, 9> report);

}  // namespace orvik1
