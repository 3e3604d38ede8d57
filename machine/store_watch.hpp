#pragma once
// The machine's probe of guest stores into one address range: each store there is counted and,
// up to a limit, logged on channel "cw" with the writer's pc and, on request, the registers and
// a host back-trace. Armed by `TANDREL_CW` at power-on or by the debug commands "watch" and
// "unwatch"; unarmed, the memory API pays one test of hi per store.

#include <cstdint>

namespace psx {
class Core;
}

namespace psx::debug {

class StoreWatch {
public:
    // One store as the memory API offers it; block copies are offered byte by byte.
    struct Store {
        std::uint32_t address = 0;  // as the CPU gave it
        std::uint32_t value = 0;
        std::int32_t width = 0;  // bytes: 1, 2 or 4
    };

    // Takes the limit and the two extras from the settings and arms `TANDREL_CW` when it is set.
    void configure();
    // range = lo | hi << 32, both folded to physical addresses; hi 0 disarms. The count restarts.
    void arm(std::uint64_t range);
    bool armed() const { return hi_ != 0; }
    // lo | hi << 32 while armed, else 0.
    std::uint64_t range() const { return armed() ? std::uint64_t{hi_} << 32 | lo_ : 0; }
    // Called before the store's bookkeeping and before memory changes.
    void onStore(Core& core, const Store& store);
    std::int32_t hits() const { return hits_; }

private:
    std::uint32_t lo_ = 0;
    std::uint32_t hi_ = 0;  // physical, exclusive
    std::int32_t hits_ = 0;
    std::int32_t max_ = 0;  // hits logged at most; 0: all of them
    std::uint8_t registers_ = 0;
    std::uint8_t backtrace_ = 0;
};

}  // namespace psx::debug
