#pragma once
// When the block-entry gate's pass records stand. A record keeps, for one lookup slot, the key of
// the pc that passed the host's tests there and the slot's code then; compiled code lets an entry
// run that code without any of those tests while the record's key is the state's key base plus
// the entry's sign-extended pc.
//
// The key base is the epoch shifted into the high half, or kGateClosedKeyBase while no record may
// stand: no gate or ring, attention, or pending work. Host code alone changes what records rest
// on, and it runs only between slices and inside calls out of generated code; after each of
// them refreshGateEpoch starts a new epoch when the gate's version or the classification
// generation moved, and closes or opens the key base. So compiled code need not read the gate's
// version, generation, attention or work word at all.

#include <cstdint>

#include "recompiler/state.hpp"

namespace psx::rec {

// No open key base comes within 2^31 of it, nor a record that was never written.
inline constexpr std::uint64_t kGateClosedKeyBase = std::uint64_t{1} << 63;

constexpr std::uint64_t gatePassKey(std::uint64_t keyBase, std::uint32_t pc) {
    return keyBase + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(pc)));
}

// At the state's creation: no record stands and nothing is pushed.
void initGateEpoch(RecompilerState& state);

// After host code ran: the records of the last epoch go when the gate's version or generation
// moved, and a new version's fields are taken; the key base opens only for a gate with a ring,
// no attention and no pending work.
void refreshGateEpoch(RecompilerState& state);

// The gate in place of the last (none: every entry asks): no record of the last stands.
void adoptGate(RecompilerState& state, BlockEntryGate* gate);

// Every record stands no more: a new epoch begins (the key base follows at the next refresh).
void retireGatePassRecords(RecompilerState& state);

}  // namespace psx::rec
