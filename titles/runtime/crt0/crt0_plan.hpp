#pragma once
// What the native start-up will do, made from a scan only when every part was found and the
// .bss span and the heap size it gives are plausible.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "titles/runtime/crt0/crt0_scan.hpp"

namespace psx {
class Core;
}

namespace psx::game {

inline constexpr std::string_view kCrt0Label = "Crt0Boot";
inline constexpr std::uint32_t kCrt0HeapSizeLimit = 0x800000;  // exclusive
inline constexpr std::uint32_t kCachedSegment = 0x80000000;

struct Crt0Plan {
    std::uint32_t bssLow = 0;
    std::uint32_t bssHigh = 0;  // exclusive
    std::uint32_t stack = 0;    // sp and fp
    std::uint32_t stackTopWord = 0;
    std::uint32_t gp = 0;
    std::uint32_t a0 = 0;  // the library initialisation's arguments: heap start and size
    std::uint32_t a1 = 0;
    std::uint32_t libcInit = 0;
    std::uint32_t heapBase = 0;  // physical
    bool hasHeapSizeStore = false;
    std::uint32_t heapSizeStore = 0;
    bool hasHeapBaseStore = false;
    std::uint32_t heapBaseStore = 0;
};

// The refusing check's line when the scan is not usable. Reads only the two stack words, and
// only once the .bss span has passed.
std::expected<Crt0Plan, std::string> planCrt0(Core& core, const Crt0Scan& scan);

// The line that tells what the start-up will do.
std::string describeCrt0Plan(const Crt0Scan& scan, const Crt0Plan& plan);

}  // namespace psx::game
