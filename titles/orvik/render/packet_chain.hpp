#pragma once
// The walk along a guest packet chain that every classifier of packets shares. Guest memory can
// hold a chain that never reaches its end (a damaged state, a game bug), so the walk stops at a
// link of 0 or 0xFFFFFF and finds a circle with Brent's check: the checkpoint moves on at every
// power of two, so a circle is met within twice its distance from the start. A chain whose first
// packet the game names outside main RAM is not followed at all.

#include <cstdint>
#include <optional>

#include "titles/orvik/render/guest_writer.hpp"

namespace orvik {

// Whether a chain starting at this packet can be followed; a start outside main RAM is logged
// (throttled) and skipped.
bool chainStartIsInMainRam(std::uint32_t first);

// Visits every packet (as its KSEG0 address) from first along the links, up to and including
// last. Answers the packet whose link closes a circle, or none when the chain ended.
template <class Visit>
std::optional<std::uint32_t> walkPacketChain(const GuestWriter& writer, std::uint32_t first, std::uint32_t last,
                                             Visit&& visit) {
    constexpr std::uint32_t kLinkMask = 0xFFFFFF;
    constexpr std::uint32_t kKeyMask = 0x1FFFFC;
    constexpr std::uint32_t kNoCheckpoint = 0xFFFFFFFF;
    if (!chainStartIsInMainRam(first)) return std::nullopt;
    std::uint32_t packet = first;
    std::uint32_t key = first & kKeyMask;
    std::uint32_t checkpoint = kNoCheckpoint;
    std::uint64_t power = 1;
    std::uint64_t steps = 0;
    for (;;) {
        if (steps + 1 == power) {
            checkpoint = key;
            power *= 2;
            steps = 0;
        } else {
            ++steps;
        }
        visit(packet);
        if (packet == last) return std::nullopt;
        const std::uint32_t link = writer.readWord(packet) & kLinkMask;
        if (link == 0 || link == kLinkMask) return std::nullopt;
        key = link & kKeyMask;
        packet = key | 0x80000000;
        if (key == checkpoint) return packet;
    }
}

}  // namespace orvik
