/*
 * Tests whether a guest memory span touches a title's packet buffers or the pointer cells that
 * bound them. Both tests compare half-open ranges, so spans that merely adjoin do not match.
 */
#include "titles/runtime/packet_pool.hpp"

namespace psx::game {

namespace {

constexpr std::uint32_t kPhysical = 0x1FFFFFFF;
constexpr std::uint32_t kKseg0 = 0x80000000;

std::uint32_t spanAddress(std::uint64_t span) { return static_cast<std::uint32_t>(span); }
std::uint32_t spanLength(std::uint64_t span) { return static_cast<std::uint32_t>(span >> 32); }

}  // namespace

bool PacketPool::overlaps(std::uint64_t span) const {
    const std::uint32_t address = spanAddress(span);
    const std::uint32_t end = address + spanLength(span);
    // The second bound keeps the loop inside the two slots should count be larger.
    for (std::uint32_t i = 0; i < count && i < starts.size(); ++i)
        if (ends[i] > address && starts[i] < end) return true;
    return false;
}

bool PacketPool::pointerCellIn(std::uint64_t span) const {
    const std::uint32_t physical = spanAddress(span) & kPhysical;
    const std::uint32_t first = physical | kKseg0;
    // Both sides are moved to KSEG0 before comparing. A two-byte span at 0x80001002 gives
    // 0x80001002 to 0x80001004, which touches a cell given as 0xA0001000, since its word becomes
    // 0x80001000.
    const std::uint32_t end = physical + spanLength(span) + kKseg0;
    for (const std::uint32_t cell : {range0StartCell, range0EndCell, range1StartCell, range1EndCell}) {
        if (cell == 0) continue;
        const std::uint32_t word = (cell & kPhysical) + kKseg0;
        if (first < word + 4 && word < end) return true;
    }
    return false;
}

}  // namespace psx::game
