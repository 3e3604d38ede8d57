#pragma once
// How many resumable guest calls completed, and how many of them needed more than the one host
// turn they were given.

#include <cstdint>
#include <string_view>

namespace psx {

struct GuestCallStats {
    std::uint64_t completed = 0;
    std::uint64_t resumed = 0;        // completed calls that took more than one host turn
    std::uint64_t resumedCycles = 0;  // guest cycles of the resumed calls
    std::uint32_t deepest = 0;        // the most host turns one call took

    // A completed call; one that outlived its host turn is logged.
    void record(std::uint32_t entry, std::uint32_t returnAddress, std::uint32_t turns, std::uint64_t cycles);
    void reportRunEnd(std::string_view reason) const;
};

}  // namespace psx
