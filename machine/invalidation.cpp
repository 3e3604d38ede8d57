#include "machine/invalidation.hpp"

#include <algorithm>

namespace psx {

std::string_view invalidationSourceName(InvalidationSource source) {
    static constexpr std::array<std::string_view, kInvalidationSourceCount> kNames = {
        "cpu", "mapped_store", "dma", "module_load", "debugger", "savestate", "native"};
    auto index = static_cast<std::size_t>(source);
    return index < kNames.size() ? kNames[index] : "?";
}

PhysicalParts physicalParts(std::uint64_t range) {
    constexpr std::uint64_t kPhysicalSpace = 0x20000000;
    PhysicalParts result;
    const std::uint32_t low = rangeLow(range);
    const std::uint32_t high = rangeHigh(range);
    if (low >= high) return result;
    const std::uint64_t length = high - low;
    if (length > 0x1FFFFFFF) {
        result.all = true;
        return result;
    }
    const std::uint64_t start = low & 0x1FFFFFFF;
    const std::uint64_t first = std::min(length, kPhysicalSpace - start);
    result.parts[result.count++] = packRange(static_cast<std::uint32_t>(start & ~std::uint64_t{3}),
                                             static_cast<std::uint32_t>((start + first + 3) & ~std::uint64_t{3}));
    if (first < length) {
        const std::uint64_t rest = length - first;
        result.parts[result.count++] = packRange(0, static_cast<std::uint32_t>((rest + 3) & ~std::uint64_t{3}));
    }
    return result;
}

}  // namespace psx
