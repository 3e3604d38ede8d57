#pragma once
// What the precise vertex shadow learns from guest execution: projected vertices moved out of
// the GTE into registers and memory, and the loads and stores that carry or overwrite them.

#include <cstdint>

namespace psx {

class Core;

// The control registers whose CTC2 moves the shadow learns from: the one that carries a depth
// adjustment's companion. Its other control writes and its data writes tell it nothing.
inline constexpr std::uint32_t kShadowNotedControls = 1u << 7;

// A COP2 register move (MFC2, CFC2, or CTC2 into kShadowNotedControls) with the value it moved.
void noteShadowCop2Transfer(Core& core, std::uint32_t word, std::uint32_t value);
// A word store (SW, SWC2) that has just been performed.
void noteShadowStore(Core& core, std::uint32_t word, std::uint32_t address, std::uint32_t value);
// A byte, halfword or word load with the value it loaded.
void noteShadowLoad(Core& core, std::uint32_t word, std::uint32_t address, std::uint32_t value);

}  // namespace psx
