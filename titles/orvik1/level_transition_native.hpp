#pragma once
// Orvik Ascent loads a level one step per frame. Its level-transition update here runs further
// load steps within the same frame for as long as each one makes progress, so a load takes as few
// frames as the data allow.

#include <cstdint>

#include "titles/orvik1/facts.hpp"

namespace psx {
class Core;
}

namespace orvik1 {

inline constexpr std::uint32_t kLevelTransitionUpdate = 0x8002DF9C;

// The game's words the repeat rule reads.
using facts::kLoadStage;
inline constexpr std::uint32_t kTallyWord = 0x800756B0;    // set while the level's tally shows
inline constexpr std::uint32_t kLoadSubStage = 0x8007576C;  // progress within stage 5

// The game's routines of one update: its three per-frame steps, then the load step.
inline constexpr std::uint32_t kTransitionStepA = 0x8004A7EC;
inline constexpr std::uint32_t kTransitionStepB = 0x80037BD4;
inline constexpr std::uint32_t kTransitionStepC = 0x8002DA74;
inline constexpr std::uint32_t kLoadStep = 0x80015370;

void installLevelTransitionNative(psx::Core& core);

}  // namespace orvik1
