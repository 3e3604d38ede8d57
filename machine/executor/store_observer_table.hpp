#pragma once
// The executor's watch over chosen guest store instructions: per watched pc what it stored and
// where, handed to the store observer at every execution and summed up for its report.

#include <array>
#include <cstdint>

namespace psx {

// What one execution of a watched store wrote.
struct StoreWrite {
    std::uint32_t address = 0;
    std::uint32_t value = 0;
    std::uint32_t base = 0;  // base register number
    std::uint32_t data = 0;  // data register number
    std::int32_t offset = 0;
    bool valid = false;
};

struct ObservedStore {
    std::uint32_t pc = 0;
    std::uint64_t before = 0;  // executions seen before the store
    std::uint64_t after = 0;   // and after it
    StoreWrite last;
    StoreWrite first;
    bool firstSeen = false;
    std::uint64_t addressChanges = 0;
    StoreWrite previous;
};

// One stop at a watched store, with the guest registers at that moment.
struct StoreObservation {
    std::uint32_t pc = 0;
    bool after = false;
    std::uint32_t hookValue = 0;  // the recompiler's cycle count at the stop
    std::uint32_t word = 0;       // the store instruction
    StoreWrite write;
    const std::uint32_t* registers = nullptr;  // r0-r31, LO, HI
    const std::uint32_t* cop0 = nullptr;
    const std::uint32_t* gteData = nullptr;
    const std::uint32_t* gteControl = nullptr;
};

struct ObservedStoreTable;

class StoreObserverPort {
public:
    virtual ~StoreObserverPort() = default;
    virtual void onObservation(const StoreObservation& observation) = 0;
    // Written when the executor shuts down.
    virtual void report(const ObservedStoreTable& table) = 0;
};

struct ObservedStoreTable {
    static constexpr std::uint32_t kCapacity = 8;

    StoreObserverPort* observer = nullptr;
    std::array<ObservedStore, kCapacity> entries{};
    std::uint32_t count = 0;  // store_pcs
    bool armed = false;
    std::uint64_t jitInstructions = 0;  // instructions run while armed
    std::uint64_t fallbackInstructions = 0;
    std::uint64_t observations = 0;
    std::uint64_t unmatched = 0;  // hook calls at a pc that no entry watches
};

}  // namespace psx
