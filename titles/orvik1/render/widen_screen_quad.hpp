#pragma once
// The widescreen stretch of one quad the first title links from one place in its code: a quad
// whose left edge is at x 0 gets its right edge at x 512, so it reaches the widened picture's
// edge. The list-link native applies it after linking the packet.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik1 {

// Nothing happens unless ra is the one caller named in the facts, widescreen is active and the
// halfword at packet + 8 is 0; then the low halfwords of the words at +12 and +20 (the x of
// vertices 1 and 3) become 0x200.
void widenScreenQuad(psx::Core& core, std::uint32_t packet);

}  // namespace orvik1
