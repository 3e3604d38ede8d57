/*
 * Turns a written guest range into the physical word ranges it touches, and names the sources of
 * such writes. physicalParts strips the segment, splits at the end of physical space and rounds
 * outward to words; addPhysical then folds the RAM mirrors.
 */
#include "machine/invalidation.hpp"

#include <algorithm>

namespace psx {

std::string_view invalidationSourceName(InvalidationSource source) {
    static constexpr std::array<std::string_view, kInvalidationSourceCount> kNames = {
        "cpu", "mapped_store", "dma", "module_load", "debugger", "savestate", "native"};
    auto index = static_cast<std::size_t>(source);
    return index < kNames.size() ? kNames[index] : "?";
}

namespace {

constexpr std::uint64_t kRamBytes = 0x200000;
constexpr std::uint64_t kRamWindowEnd = 4 * kRamBytes;  // RAM and its three mirrors

void addPart(PhysicalParts& parts, std::uint64_t low, std::uint64_t high) {
    // There is no bounds check: one addPhysical call adds at most two parts, and physicalParts
    // makes at most two calls, so five slots suffice.
    parts.parts[parts.count++] = packRange(static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high));
}

// A word-aligned physical part [low, high): its RAM-window piece goes in at RAM offsets.
void addPhysical(PhysicalParts& parts, std::uint64_t low, std::uint64_t high) {
    if (low < kRamWindowEnd) {
        const std::uint64_t windowHigh = std::min(high, kRamWindowEnd);
        const std::uint64_t length = windowHigh - low;
        const std::uint64_t offset = low & (kRamBytes - 1);
        if (length >= kRamBytes) {
            addPart(parts, 0, kRamBytes);
        } else {
            // [0x3FFFF0, 0x400010) has offset 0x1FFFF0 and length 0x20, so it becomes [0x1FFFF0,
            // 0x200000) and [0, 0x10).
            addPart(parts, offset, std::min(offset + length, kRamBytes));
            if (offset + length > kRamBytes) addPart(parts, 0, offset + length - kRamBytes);
        }
        low = windowHigh;
    }
    if (low < high) addPart(parts, low, high);
}

}  // namespace

PhysicalParts physicalParts(std::uint64_t range) {
    PhysicalParts result;
    const std::uint32_t low = rangeLow(range);
    const std::uint32_t high = rangeHigh(range);
    if (low >= high) return result;
    const std::uint64_t length = high - low;
    if (length > 0x1FFFFFFF) {
        result.all = true;
        return result;
    }
    const std::uint64_t start = low & (kPhysicalSpace - 1);
    const std::uint64_t first = std::min(length, kPhysicalSpace - start);
    // Two bytes at 0x101 give [0x100, 0x104).
    addPhysical(result, start & ~std::uint64_t{3}, (start + first + 3) & ~std::uint64_t{3});
    if (first < length) addPhysical(result, 0, (length - first + 3) & ~std::uint64_t{3});
    return result;
}

}  // namespace psx
