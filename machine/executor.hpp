#pragma once
// Runs guest code for one Core. What the machine core needs of it so far: dropping
// recompiled code for written ranges (counted by who wrote) and asking a running
// recompiler to return.

#include <array>
#include <cstdint>

#include "machine/invalidation.hpp"

namespace psx {

class Executor {
public:
    // A physical word range [address, address + length).
    void invalidate(std::uint32_t address, std::uint32_t length, InvalidationSource source);
    void invalidateAll(InvalidationSource source);
    // Asks a running recompiler to return at its next check.
    void requestExit();

    std::uint64_t invalidations(InvalidationSource source) const {
        return invalidationsBySource_[static_cast<std::size_t>(source)];
    }
    bool exitRequested() const { return exitRequested_; }

private:
    std::array<std::uint64_t, kInvalidationSourceCount> invalidationsBySource_{};
    bool exitRequested_ = false;
};

}  // namespace psx
