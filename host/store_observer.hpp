#pragma once
// A developer's watch over chosen guest store instructions (TANDREL_STORE_OBSERVE, up to eight
// hexadecimal pcs): the executor stops before and after each, every stop is logged, and when the
// executor shuts down a report tells what each watched store wrote. Main thread only.

#include "machine/executor/store_observer_table.hpp"

namespace psx {
class Core;
}

namespace psx::host {

class StoreObserver final : public StoreObserverPort {
public:
    // Reads the setting and arms the core's executor with it, or clears the watch.
    static void arm(Core& core);

    void onObservation(const StoreObservation& observation) override;
    void report(const ObservedStoreTable& table) override;
};

}  // namespace psx::host
