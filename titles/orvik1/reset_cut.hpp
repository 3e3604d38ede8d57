#pragma once
// The game's hero reset (a level starts, a fly-by ends) jumps the scene: the frame driver hears
// of it before the game's own routine runs, so no in-between frame blends across the jump.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik1 {

inline constexpr std::uint32_t kResetHero = 0x8004AC24;

void registerResetCut(psx::Core& core);

}  // namespace orvik1
