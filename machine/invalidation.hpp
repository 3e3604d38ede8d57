#pragma once
// Who wrote guest memory, and which physical word ranges a written guest range covers.

#include <array>
#include <cstdint>
#include <string_view>

namespace psx {

enum class InvalidationSource : std::uint8_t {
    Cpu = 0,          // the recompiler's memory operations
    MappedStore = 1,  // native routines, BIOS services, debug pokes
    Dma = 2,
    ModuleLoad = 3,   // executable and CD library loads
    Debugger = 4,
    Savestate = 5,
    Native = 6,       // installing or removing a native override
};
inline constexpr std::size_t kInvalidationSourceCount = 7;

// "cpu", "mapped_store", "dma", "module_load", "debugger", "savestate", "native".
std::string_view invalidationSourceName(InvalidationSource source);

// Guest ranges are half-open and packed low | high << 32.
constexpr std::uint64_t packRange(std::uint32_t low, std::uint32_t high) {
    return low | (std::uint64_t{high} << 32);
}
constexpr std::uint32_t rangeLow(std::uint64_t range) { return static_cast<std::uint32_t>(range); }
constexpr std::uint32_t rangeHigh(std::uint64_t range) { return static_cast<std::uint32_t>(range >> 32); }

// A guest range made physical and widened to whole words: one part, or two when it runs past
// the end of the 512 MiB physical space; none for an empty range. `all` asks for everything
// to be dropped (a range longer than the physical space).
struct PhysicalParts {
    bool all = false;
    std::uint32_t count = 0;
    std::array<std::uint64_t, 2> parts{};  // packed [low, high)
};
PhysicalParts physicalParts(std::uint64_t range);

}  // namespace psx
