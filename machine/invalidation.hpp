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

// The packed range of `bytes` written from `address`. Every segment aliases the same physical
// space, so the range starts at the physical address and never wraps at 4 GiB; a length beyond
// the physical space packs as a range that drops everything.
inline constexpr std::uint32_t kPhysicalSpace = 0x20000000;
constexpr std::uint64_t writtenRange(std::uint32_t address, std::uint64_t bytes) {
    if (bytes >= kPhysicalSpace) return packRange(0, kPhysicalSpace);
    const std::uint32_t physical = address & (kPhysicalSpace - 1);
    return packRange(physical, physical + static_cast<std::uint32_t>(bytes));
}

// A guest range made physical and widened to whole words, in parts: it continues at physical 0
// when it runs past the end of the 512 MiB physical space, and what lies in RAM or its three
// mirrors is folded onto RAM offsets, continuing at offset 0 where it crosses a 2 MiB end.
// None for an empty range; `all` asks for everything to be dropped (a range longer than the
// physical space).
struct PhysicalParts {
    bool all = false;
    std::uint32_t count = 0;
    std::array<std::uint64_t, 5> parts{};  // packed [low, high)
};
PhysicalParts physicalParts(std::uint64_t range);

}  // namespace psx
