#pragma once
// Reading a game's C start-up code without running it: a small abstract interpretation of its
// first instructions that finds the .bss span, the stack words, the heap base, gp and the call
// of the library initialisation. Branches are not followed; the first JAL ends the scan.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace psx {
class Core;
}

namespace psx::game {

inline constexpr std::uint32_t kCrt0ScanLimit = 96;  // instructions

// The parts a usable start-up must show, in the order a refusal names them.
enum class Crt0Part : std::uint8_t {
    Prologue,
    BssZeroLo,
    BssZeroHi,
    StackTopBase,
    StackBias,
    StackTopBase2,
    HeapBase,
    Gp,
    LibcInit,
};
inline constexpr std::size_t kCrt0PartCount = 9;

// "prologue", "bssZeroLo", ... as the refusal lists them.
std::string_view crt0PartName(Crt0Part part);

struct Crt0Scan {
    std::string_view stopReason = "scan limit";  // "scan limit", "jr", "break" or "jal (libcInit)"
    std::uint32_t instructions = 0;             // the stopping instruction included
    std::uint32_t zeroWords = 0;
    std::uint32_t bssLow = 0;
    std::uint32_t bssHigh = 0;
    std::uint32_t stackTopAddress = 0;  // the word holding the stack top
    std::int32_t stackBias = 0;
    std::uint32_t stackSizeAddress = 0;  // the word subtracted from the stack top
    std::uint32_t heapBaseConstant = 0;  // as the code has it, segment bits included
    std::uint32_t gp = 0;
    std::uint32_t libcInit = 0;
    std::uint32_t heapSizeStore = 0;
    std::uint32_t heapBaseStore = 0;
    std::uint16_t found = 0;  // one bit per Crt0Part
    bool hasHeapSizeStore = false;
    bool hasHeapBaseStore = false;
    // For the log only.
    bool initHeapThunk = false;  // the call goes to the BIOS InitHeap thunk
    bool a1Live = false;         // a1 holds the heap size at the call

    bool has(Crt0Part part) const { return (found >> static_cast<unsigned>(part) & 1) != 0; }
    void mark(Crt0Part part) { found |= static_cast<std::uint16_t>(1u << static_cast<unsigned>(part)); }
};

// Reads at most kCrt0ScanLimit words from entry upward, and the three words at the call target.
Crt0Scan scanCrt0(Core& core, std::uint32_t entry);

}  // namespace psx::game
