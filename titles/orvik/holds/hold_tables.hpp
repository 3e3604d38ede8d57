#pragma once
// The fixed-length holds of the second and third games as their frame driver shortens them: the
// logo holds of the boot prefix, the transitions before each frame's update and the waits of the
// fade-out loop. Every address is a guest address; counters, steps, targets and values are the
// game's own signed words.

#include <cstdint>
#include <span>
#include <string_view>

namespace orvik {

// A logo the boot prefix shows until `length` fields have passed since the hold began.
struct LogoHold {
    std::uint32_t resumeAddress = 0;  // where the suspended boot call waits during the hold
    std::int32_t length = 0;          // fields
};

struct LogoHoldRecord {
    std::span<const LogoHold> holds{};
    std::uint32_t startWord = 0;  // 0: the field the hold began lives in a register
    std::uint32_t startRegister = 0;
    std::uint32_t fieldCounterWord = 0;
};

// A load of kind `kind` is also named by the word at `word` holding `value`.
struct LoadTriple {
    std::uint32_t kind = 0;
    std::uint32_t word = 0;
    std::int32_t value = 0;
};

// The kinds of load a hold only covers.
struct LoadKinds {
    std::uint32_t word = 0;  // 0: the hold never covers a load
    std::uint32_t mask = 0;  // kinds 0..31
    std::span<const LoadTriple> triples{};
};

// A counter the game moves by `step` each frame until it reaches `target`.
struct Transition {
    std::string_view name;
    std::int32_t state = 0;
    std::int32_t subState = 0;
    std::uint32_t counterWord = 0;
    std::int32_t step = 0;
    std::int32_t target = 0;
    std::int32_t hold = 0;  // steps a skip leaves
    bool needsCounter = false;  // applies only while the counter is not 0
    std::uint32_t blockingWord1 = 0;  // 0 = none; a non-zero word disables the entry
    std::uint32_t blockingWord2 = 0;
    std::uint32_t conditionWordA = 0;  // 0 = none; with either given, one of them must be non-zero
    std::uint32_t conditionWordB = 0;
    std::int32_t loadThreshold = 0;  // 0 = none
    std::uint32_t pendingTable = 0;  // bytes telling that a load is still pending
    std::uint32_t pendingIndexWord = 0;
    std::int32_t earliestSkip = 0;  // counter value before which Start/Cross waits; 0 = none
    LoadKinds loads{};
};

// A wait counted in a register of the suspended call.
struct Wait {
    std::string_view name;
    std::uint32_t resumeAddress = 0;
    std::uint32_t counterRegister = 0;
    std::int32_t step = 0;
    std::int32_t target = 0;
    std::int32_t hold = 0;
    LoadKinds loads{};
    std::int32_t state = 0;
    std::int32_t subState = 0;
};

struct TransitionRecord {
    std::uint32_t gameStateWord = 0;  // 0: no transition is ever active
    std::uint32_t subStateWord = 0;
    std::span<const Transition> transitions{};  // the first that applies is the active one
    std::span<const Wait> waits{};
};

}  // namespace orvik
