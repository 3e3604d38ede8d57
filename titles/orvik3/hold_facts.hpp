/*
 * Constant tables in two layers: the inner namespace holds the raw rows, and two records outside
 * it gather them with the game-state words needed to match them. The outer records reuse the names
 * of the inner arrays, so the holds:: qualifier decides which one is meant.
 */
#pragma once
// Orvik 3's fixed-length holds as its boot-prefix description carries them: the logos of the
// boot code, the transitions of the main loop and the fade-out loop's wait.

#include <cstdint>

#include "titles/orvik/holds/hold_tables.hpp"

namespace orvik3::facts {

namespace holds {

// This counter, the sub-state word, the load word and kLevelExitA are four consecutive words,
// 0x8006FBC4 to 0x8006FBD0.
inline constexpr std::uint32_t kTransitionCounter = 0x8006FBC4;
inline constexpr std::uint32_t kLevelExitA = 0x8006FBD0;
inline constexpr std::uint32_t kLevelExitB = 0x8007056C;
inline constexpr std::uint32_t kBootStartRegister = 21;  // s5

inline constexpr orvik::LogoHold kLogoHolds[] = {
    {0x80074FD8, 164},
    {0x800750B4, 60},
    {0x800751E8, 180},
    {0x800755E0, 180},
};

inline constexpr orvik::LoadKinds kLoads{.word = 0x8006FBCC, .mask = 0x1F};

// The level-exit fade and the portal flight share state 7, sub-state 0 and the counter word. Only
// the two level-exit words tell them apart: they are conditions in the first row and blockers in
// the second, so the two rows must change together. The level fade-in alone counts down, on a
// counter of its own.
inline constexpr orvik::Transition kTransitions[] = {
    {.name = "the loading picture", .state = 5, .subState = 0, .counterWord = kTransitionCounter, .step = 1,
     .target = 13, .hold = 3, .needsCounter = true, .loads = kLoads},
    {.name = "the level fade-in", .state = 3, .subState = 4, .counterWord = 0x8006C598, .step = -16, .target = 1,
     .hold = 2},
    {.name = "the level-exit fade", .state = 7, .subState = 0, .counterWord = kTransitionCounter, .step = 2,
     .target = 30, .hold = 2, .conditionWordA = kLevelExitA, .conditionWordB = kLevelExitB},
    {.name = "the portal flight", .state = 7, .subState = 0, .counterWord = kTransitionCounter, .step = 1,
     .target = 31, .hold = 2, .needsCounter = true, .blockingWord1 = kLevelExitA, .blockingWord2 = kLevelExitB},
    {.name = "the portal sky", .state = 7, .subState = 3, .counterWord = kTransitionCounter, .step = 1,
     .target = 139, .hold = 8, .needsCounter = true, .earliestSkip = 8},
    {.name = "the level-name sky", .state = 7, .subState = 4, .counterWord = kTransitionCounter, .step = 1,
     .target = 119, .hold = 9, .needsCounter = true, .earliestSkip = 8},
};

// This loop counts in a register, number 16 (s0), so its row names a resume address instead of a
// counter word.
inline constexpr orvik::Wait kWaits[] = {
    {.name = "the fade-out loop", .resumeAddress = 0x80020270, .counterRegister = 16, .step = 1, .target = 15,
     .hold = 2, .loads = kLoads, .state = 5, .subState = 3},
};

}  // namespace holds

inline constexpr orvik::LogoHoldRecord kLogoHolds{
    .holds = holds::kLogoHolds, .startRegister = holds::kBootStartRegister, .fieldCounterWord = 0x8006B480};
inline constexpr orvik::TransitionRecord kTransitions{
    .gameStateWord = 0x8006E344, .subStateWord = 0x8006FBC8, .transitions = holds::kTransitions,
    .waits = holds::kWaits};

}  // namespace orvik3::facts
