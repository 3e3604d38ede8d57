#pragma once
// Orvik 2's fixed-length holds as its boot-prefix description carries them: the logos of the
// boot code, the transitions of the main loop and the fade-out loop's wait.

#include <cstdint>

#include "titles/orvik/holds/hold_tables.hpp"

namespace orvik2::facts {

namespace holds {

inline constexpr std::uint32_t kLevelWord = 0x80066F90;
inline constexpr std::uint32_t kTransitionCounter = 0x800698EC;
inline constexpr std::uint32_t kLoadKindWord = 0x800698F4;
inline constexpr std::uint32_t kLevelLoading = 0x800698F8;

inline constexpr orvik::LogoHold kLogoHolds[] = {
    {0x8007750C, 164},
    {0x800776A4, 60},
    {0x800778EC, 180},
    {0x80077BA0, 180},
};

inline constexpr orvik::LoadTriple kLoadTriples[] = {
    {10, kLevelWord, 46},
    {14, kLevelWord, 66},
    {17, 0x80067178, 0},
};
inline constexpr orvik::LoadKinds kLoads{.word = kLoadKindWord, .mask = 0x12229, .triples = kLoadTriples};

inline constexpr orvik::Transition kTransitions[] = {
    {.name = "the loading picture", .state = 5, .subState = 0, .counterWord = kTransitionCounter, .step = 1,
     .target = 13, .hold = 3, .needsCounter = true, .loadThreshold = 11, .pendingTable = 0x80063278,
     .pendingIndexWord = kLoadKindWord, .loads = kLoads},
    {.name = "the level load hold", .state = 3, .subState = 1, .counterWord = kTransitionCounter, .step = 1,
     .target = 5, .hold = 1, .needsCounter = true, .blockingWord1 = kLevelLoading},
    {.name = "the level fade-in", .state = 3, .subState = 2, .counterWord = 0x80066F68, .step = -16, .target = 1,
     .hold = 2},
    {.name = "the level-exit fade", .state = 7, .subState = 0, .counterWord = kTransitionCounter, .step = 2,
     .target = 30, .hold = 2, .conditionWordA = kLevelLoading},
    {.name = "the portal flight", .state = 7, .subState = 0, .counterWord = kTransitionCounter, .step = 1,
     .target = 31, .hold = 2, .needsCounter = true, .blockingWord1 = kLevelLoading},
    {.name = "the portal sky", .state = 7, .subState = 2, .counterWord = kTransitionCounter, .step = 1,
     .target = 139, .hold = 8, .needsCounter = true, .earliestSkip = 8},
    {.name = "the level-name sky", .state = 7, .subState = 3, .counterWord = kTransitionCounter, .step = 1,
     .target = 119, .hold = 9, .needsCounter = true, .blockingWord1 = 0x8006B2F8, .earliestSkip = 8},
};

inline constexpr orvik::Wait kWaits[] = {
    {.name = "the fade-out loop", .resumeAddress = 0x8004D918, .counterRegister = 16, .step = 1, .target = 15,
     .hold = 2, .loads = kLoads, .state = 5, .subState = 2},
};

}  // namespace holds

inline constexpr orvik::LogoHoldRecord kLogoHolds{
    .holds = holds::kLogoHolds, .startWord = 0x80067E00, .fieldCounterWord = 0x80066618};
inline constexpr orvik::TransitionRecord kTransitions{
    .gameStateWord = 0x800681C8, .subStateWord = 0x800698F0, .transitions = holds::kTransitions,
    .waits = holds::kWaits};

}  // namespace orvik2::facts
