/*
 * Changes lookup slots together with the gate pass records of the same index, so that no record
 * vouches for code its slot no longer holds.
 */
#include "recompiler/blocks/lookup_table.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "recompiler/gate_epoch.hpp"

namespace psx::rec {

void setLookupSlot(RecompilerState& state, std::uint32_t index, CodeAddress code) {
    lookupTable(state)[index] = code;
    dropGatePassRecord(gatePassRecords(state)[index]);
}

void clearLookupSlots(RecompilerState& state, std::uint32_t first, std::uint32_t count) {
    // This test comes first because the subtraction below would wrap for a larger first. With
    // 0xA0000 slots, first 0x9FFFF and count 4 clear one slot.
    if (first >= kLookupTableSlots) return;
    count = std::min(count, kLookupTableSlots - first);
    std::memset(static_cast<void*>(&lookupTable(state)[first]), 0, sizeof(CodeAddress) * count);
    for (GatePassRecord& record : std::span(&gatePassRecords(state)[first], count)) dropGatePassRecord(record);
}

// Twenty megabytes of records would take longer to clear than to retire.
void clearLookupTable(RecompilerState& state) {
    std::memset(static_cast<void*>(lookupTable(state)), 0, kLookupTableBytes);
    retireGatePassRecords(state);
}

}  // namespace psx::rec
