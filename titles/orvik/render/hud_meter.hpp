#pragma once
// The later titles' HUD meter, built exactly as the game's routine builds it, with companions
// whose y carries the HUD's slide offset.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik {

inline constexpr std::uint32_t kHudPacketCursor = 0x80067030;
inline constexpr std::uint32_t kHudPacketList = 0x80067000;

// The guest's meter element record at a0.
struct HudElement {
    std::uint8_t u = 0, v = 0;  // texture origin
    std::uint8_t flags = 0;     // bits 0-1 CLUT column, bit 7 semi-transparent
    std::uint8_t row = 0;       // CLUT row
};

// The CLUT field of the element's packet: x = 512 + 16 x column, y = 256 + row.
std::uint16_t hudElementClut(const HudElement& element);

// One meter packet from a0 (element record; negative: a sprite, else a mirrored quad), a1 x,
// a2 y and a3 the size index, linked into the HUD packet list.
void hudMeter(psx::Core& core, float slide);

}  // namespace orvik
