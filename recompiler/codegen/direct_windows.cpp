#include "recompiler/codegen/direct_windows.hpp"

#include <optional>

#include "recompiler/guest_memory.hpp"

namespace psx::rec {

namespace {

constexpr std::uint32_t kRamBytes = 0x200000;
constexpr std::uint32_t kRamFold = kRamBytes - 1;
// The segments that reach physical memory translate below this; every window lies below it.
constexpr std::uint64_t kPhysicalEnd = 0x20000000;
// The widest access made in a window.
constexpr std::uint32_t kWordBytes = 4;

// The addresses of one map and the host memory of its first byte, when the lookup resolves all
// of them to that map and then to plain memory.
struct PlainPiece {
    std::uint32_t first, end;
    std::uint8_t* host;
    bool guarded;
};

bool overlaps(const MemoryMap& a, const MemoryMap& b) {
    return a.length != 0 && b.length != 0 && std::uint64_t{a.pc} < std::uint64_t{b.pc} + b.length &&
           std::uint64_t{b.pc} < std::uint64_t{a.pc} + a.length;
}

std::optional<PlainPiece> plainPiece(const RecompilerState& state, std::uint32_t index) {
    if (index >= state.mapCount) return std::nullopt;
    const MemoryMap& map = state.maps[index];
    if (map.length < kWordBytes || std::uint64_t{map.pc} + map.length > kPhysicalEnd) return std::nullopt;
    // The lookup takes the first map that holds an address.
    for (std::uint32_t i = 0; i < index; ++i)
        if (overlaps(state.maps[i], map)) return std::nullopt;
    MappedAddress mapped;
    if (!lookupMap(state, map.pc, mapped) || !hasPlainMemory(mapped, map.length)) return std::nullopt;
    // A read-only map's routines take none of its loads; its window serves loads alone.
    const bool guarded = mapped.map->ops != nullptr && !isReadOnlyMap(index);
    if (guarded && !hasFastPath(state, index)) return std::nullopt;
    return PlainPiece{map.pc, map.pc + map.length, mapped.host, guarded};
}

std::intptr_t offsetOf(const PlainPiece& piece) {
    return reinterpret_cast<std::intptr_t>(piece.host) - static_cast<std::intptr_t>(piece.first);
}

// RAM and the mirror maps that follow it: either one stretch of host memory, or RAM again
// through links, which the window reaches by folding the address.
std::optional<DirectWindow> ramWindow(const RecompilerState& state) {
    const std::optional<PlainPiece> ram = plainPiece(state, kMapRam);
    if (!ram) return std::nullopt;
    DirectWindow window{ram->first, ram->end, offsetOf(*ram), 0xFFFFFFFF, true, false, ram->guarded};
    const bool foldable = ram->first == 0 && ram->end == kRamBytes;
    bool stretched = false, folded = false;
    for (std::uint32_t mirror = kMapRamMirror1; mirror <= kMapRamMirror3; ++mirror) {
        const std::optional<PlainPiece> piece = plainPiece(state, mirror);
        if (!piece || piece->first != window.end || piece->first % kWordBytes != 0 || piece->guarded != ram->guarded)
            break;
        const bool stretches = offsetOf(*piece) == window.offset;
        const bool repeats = foldable && piece->first % kRamBytes == 0 && piece->end - piece->first <= kRamBytes &&
                             piece->host == ram->host;
        if (stretches && !folded)
            stretched = true;
        else if (repeats && !stretched)
            folded = true;
        else
            break;
        window.end = piece->end;
        window.joined = true;
    }
    if (folded) window.fold = kRamFold;
    return window;
}

std::optional<DirectWindow> plainWindow(const RecompilerState& state, std::uint32_t index) {
    const std::optional<PlainPiece> piece = plainPiece(state, index);
    if (!piece) return std::nullopt;
    return DirectWindow{piece->first, piece->end, offsetOf(*piece), 0xFFFFFFFF, false, false, piece->guarded};
}

}  // namespace

DirectWindows directWindows(const RecompilerState& state, bool store) {
    DirectWindows result{};
    // The BIOS is not written through direct stores: the host routine serves those.
    const std::optional<DirectWindow> candidates[] = {ramWindow(state), plainWindow(state, kMapScratchpad),
                                                      store ? std::nullopt : plainWindow(state, kMapBios)};
    for (const std::optional<DirectWindow>& candidate : candidates)
        if (candidate) result.windows[result.count++] = *candidate;
    return result;
}

}  // namespace psx::rec
