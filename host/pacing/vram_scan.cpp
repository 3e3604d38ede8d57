/*
 * One pass over the halfwords counts those with a colour bit set and widens an inclusive box
 * around them; index 2050, for example, is x 2, y 2.
 */
#include "host/pacing/vram_scan.hpp"

#include <algorithm>

namespace psx::host {

VramCoverage vram_coverage(std::span<const std::uint16_t> vram) {
    constexpr std::size_t kRow = 1024;
    VramCoverage coverage;
    for (std::size_t at = 0; at < vram.size(); ++at) {
        // 0x8000 is skipped here, while 0x8001 counts.
        if ((vram[at] & 0x7FFF) == 0) continue;
        const auto x = static_cast<std::int32_t>(at % kRow);
        const auto y = static_cast<std::int32_t>(at / kRow);
        ++coverage.nonBlack;
        coverage.minX = std::min(coverage.minX, x);
        coverage.minY = std::min(coverage.minY, y);
        coverage.maxX = std::max(coverage.maxX, x);
        coverage.maxY = std::max(coverage.maxY, y);
    }
    return coverage;
}

}  // namespace psx::host
