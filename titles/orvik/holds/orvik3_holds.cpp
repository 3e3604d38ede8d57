/*
 * Constant tables of the holds in orvik3, read by the logo, transition and wait skips. A logo or
 * wait is found by its resume address, a transition by its state and sub-state; for the last two,
 * counter, step, target and hold bound the skip.
 */
#include "titles/orvik/holds/title_holds.hpp"

namespace orvik3 {

namespace {

using orvik::LoadKinds;
using orvik::LogoHold;
using orvik::Transition;
using orvik::Wait;

constexpr std::uint32_t kTransitionCounter = 0x8006FBC4;
constexpr std::uint32_t kLevelExitA = 0x8006FBD0;
constexpr std::uint32_t kLevelExitB = 0x8007056C;
constexpr std::uint32_t kBootStartRegister = 21;  // s5

constexpr LogoHold kLogoHolds[] = {
    {0x80074FD8, 164},
    {0x800750B4, 60},
    {0x800751E8, 180},
    {0x800755E0, 180},
};

// Bits 0 to 4 are set, so kinds 0 to 4 count as covered loads; no triples are listed.
constexpr LoadKinds kLoads{.word = 0x8006FBCC, .mask = 0x1F};

// The level-exit fade and the portal flight share state 7, sub-state 0: the fade needs one of the
// level-exit words set, the flight needs both clear. The portal sky keeps a press until its
// counter is at 8, then goes from 8 to 132, which leaves 8 steps to 139.
constexpr Transition kTransitions[] = {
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

constexpr Wait kWaits[] = {
    {.name = "the fade-out loop", .resumeAddress = 0x80020270, .counterRegister = 16, .step = 1, .target = 15,
     .hold = 2, .loads = kLoads, .state = 5, .subState = 3},
};

}  // namespace

// No start word is named, so a logo skip sets the suspended s5 instead.
constinit const orvik::HoldSkipTables kHoldSkipTables{
    .logoHolds = {.holds = kLogoHolds, .startRegister = kBootStartRegister, .fieldCounterWord = 0x8006B480},
    .transitions = {.gameStateWord = 0x8006E344, .subStateWord = 0x8006FBC8, .transitions = kTransitions,
                    .waits = kWaits},
};

}  // namespace orvik3
