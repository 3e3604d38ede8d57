/*
 * Arms the executor with the store PCs from the setting, then turns its callbacks into log lines.
 * A valid, non-empty list goes to the executor with the one g_observer; every other outcome of arm
 * ends in clearWatch, so an earlier watch is not kept by a bad setting. The counts reach report in
 * the executor's table, so the callbacks share no state here.
 */
#include "host/store_observer.hpp"

#include <cstdint>
#include <format>
#include <optional>
#include <string>
#include <vector>

#include "config/knobs.hpp"
#include "machine/core.hpp"
#include "machine/executor/executor.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kDebug;
using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

constexpr std::string_view kChannel = "store-observe";

// Stateless: every count lives in the executor's table.
StoreObserver g_observer;

void clearWatch(Core& core) { core.executor().setStoreObserver({}, nullptr); }

}  // namespace

void StoreObserver::arm(Core& core) {
    const std::optional<std::vector<std::uint32_t>> pcs = config::store_observe_pcs();
    if (!pcs) {
        logf(kError, kChannel, "refusing TANDREL_STORE_OBSERVE: not a list of hex store PCs");
        clearWatch(core);
        return;
    }
    // An empty list is a valid setting that asks for no watch, so it clears without an error line,
    // unlike the missing list above.
    if (pcs->empty()) {
        clearWatch(core);
        return;
    }
    // Too long a list is refused whole rather than cut, so no requested PC is dropped silently.
    if (pcs->size() > ObservedStoreTable::kCapacity) {
        logf(kError, kChannel, "refusing TANDREL_STORE_OBSERVE: more than {} store PCs", ObservedStoreTable::kCapacity);
        clearWatch(core);
        return;
    }
    // The executor gets a pointer to the observer; it stays valid after arm returns because
    // g_observer has static storage.
    const Executor::ObserverStatus status = core.executor().setStoreObserver(*pcs, &g_observer);
    if (status != Executor::ObserverStatus::Done) {
        logf(kError, kChannel, "could not arm the store observer (status {})", static_cast<int>(status));
        clearWatch(core);
        return;
    }
    logf(kInfo, kChannel, "watching {} store-instruction PC(s)", pcs->size());
    for (std::size_t i = 0; i < pcs->size(); ++i) logf(kInfo, kChannel, "  [{}] store PC 0x{:08X}", i, (*pcs)[i]);
}

void StoreObserver::onObservation(const StoreObservation& observation) {
    // The index is the MIPS register number, so r[4] is a0 and r[29] is sp.
    const std::uint32_t* r = observation.registers;
    logf(kDebug, kChannel, "guest_pc=0x{:08X} phase={} cycle={} a0=0x{:08X} t0=0x{:08X} t1=0x{:08X} sp=0x{:08X} ra=0x{:08X}",
         observation.pc, observation.after ? "after" : "before", observation.hookValue, r[4], r[8], r[9], r[29], r[31]);
}

void StoreObserver::report(const ObservedStoreTable& table) {
    // A disarmed table that still holds entries is reported; silence needs both conditions.
    if (!table.armed && table.count == 0) return;
    logf(kInfo, kChannel, "report: armed={} store_pcs={} jit_instructions={} fallback_instructions={} observations={}",
         table.armed ? "yes" : "no", table.count, table.jitInstructions, table.fallbackInstructions,
         table.observations);
    // The second bound keeps the index below the capacity whatever count says.
    for (std::uint32_t i = 0; i < table.count && i < ObservedStoreTable::kCapacity; ++i) {
        const ObservedStore& store = table.entries[i];
        if (store.before == 0 && store.after == 0) {
            logf(kInfo, kChannel, "  [{}] store PC 0x{:08X} never executed in {} JIT instruction(s)", i, store.pc,
                 table.jitInstructions);
            continue;
        }
        logf(kInfo, kChannel, "  [{}] store PC 0x{:08X} executed {} time(s)", i, store.pc, store.before);
        if (store.last.valid) {
            const std::string changes =
                store.addressChanges != 0 ? std::format("; {} further address change(s)", store.addressChanges) : "";
            logf(kInfo, kChannel, "      last write: address=0x{:08X} value=0x{:08X} (base $r{}, disp {:+d}, from $r{}){}",
                 store.last.address, store.last.value, store.last.base, store.last.offset, store.last.data, changes);
        }
        // The addresses decide, not the values: a store that wrote elsewhere in between but came
        // back to its first address gets no line here.
        if (store.firstSeen && store.first.address != store.last.address)
            logf(kInfo, kChannel, "      first write: address=0x{:08X} value=0x{:08X} (the store moved)",
                 store.first.address, store.first.value);
    }
}

}  // namespace psx::host
