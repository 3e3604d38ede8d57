#pragma once
// Counts of the BIOS calls that the dispatcher passes on to the host's memory-card and file
// services, handled or not, reported once when the machine is torn down.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace psx::hle {

struct BiosCardStats {
    static constexpr std::size_t kNumbers = 256;
    // The A0 numbers first, then the B0 numbers.
    using Counts = std::array<std::uint32_t, 2 * kNumbers>;

    Counts calls{};
    Counts unhandled{};
    std::uint32_t totalCalls = 0;
    std::uint32_t totalUnhandled = 0;

    // Numbers above 255 are not counted.
    void record(bool isB0, std::uint32_t number, bool handled);
    void summary(std::string_view label) const;
    // "A0:0xAB=2, B0:0x11=1", or "none".
    static std::string listCounts(const Counts& counts);
};

}  // namespace psx::hle
