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
//
// A record's calm key lets an entry pass without the ring's tests as well. The ring is calm while
// its last ra is r31 and its call word is no JALR through another register: then an entry at a
// pc that is none of the ring's special pcs (an ra on the ring, the last ra, the cached JAL's
// target) notes nothing but its pc, as long as r31 has not moved. Every path that makes a pc
// special marks its slot first (compiled call sites when they are compiled, the dispatcher as it
// notes, host code after it noted), and a marked slot's calm key is never written; the calm key
// base is the key base while the ring is calm, else closed. Compiled code that moves r31 tests
// the ring in full.
//
// Host code reads the ring's last pc, last ra and call word, which compiled code keeps in the
// state alone (the entry word, gateLastRa, gateCallWord): settleGateRing hands them to the ring
// before host code runs, and a refresh takes them back.
//
// A call that compiled code enters at a site it compiled stays pending: its frame waits outside
// the ring (gatePendingRa) while gateTopRa names its ra already, and its return takes it back
// without touching the ring. Whatever reads or writes the ring's frames pushes it first:
// settleGateRing before host code runs, and generated code that pushes or pops frames itself.
// While a call pends, the last ra is its ra, the call word its JAL and the calm key base open,
// as that call left them: whatever changes them pushes the call first. So one call pends at most,
// and the ring the host reads is the ring every entry asking would have left.

#include <cstdint>

#include "recompiler/state.hpp"

namespace psx::rec {

// No open key base comes within 2^31 of it, nor a record that was never written.
inline constexpr std::uint64_t kGateClosedKeyBase = std::uint64_t{1} << 63;

constexpr std::uint64_t gatePassKey(std::uint64_t keyBase, std::uint32_t pc) {
    return keyBase + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(pc)));
}

// The offset of r31 in the register block: the call register of a call word that is no JALR.
inline constexpr std::uint32_t kGateRaRegisterOffset = 4 * 31;

// Where host code comes back to generated code: inside a block, where the registers the block
// caches are not in the state, or at a block's edge, where every register is.
enum class HostReturn : std::uint8_t { InsideBlock, AtBlockEdge };

// At the state's creation: no record stands and nothing is pushed.
void initGateEpoch(RecompilerState& state);

// Before any host code runs, even code that reads nothing else the state keeps: the ring
// receives the pending call.
void settleGateFrames(RecompilerState& state);

// Before host code runs: the ring receives the pending call, the last entry's pc, the last ra and
// its call word.
void settleGateRing(RecompilerState& state);

// After host code ran: the state takes the ring's last pc, last ra and call word; the records
// of the last epoch go when the gate's version or generation moved, and a new version's fields
// are taken and its ring's special pcs marked; the key base opens only for a gate with a ring,
// no attention and no pending work, and the calm key base with it while the ring is calm.
void refreshGateEpoch(RecompilerState& state, HostReturn where);

// The gate in place of the last (none: every entry asks): no record of the last stands.
void adoptGate(RecompilerState& state, BlockEntryGate* gate);

// Every record stands no more: a new epoch begins (the key base follows at the next refresh).
void retireGatePassRecords(RecompilerState& state);

// pc's slot holds one of the ring's special pcs from now on.
void markGateSpecial(RecompilerState& state, std::uint32_t pc);

}  // namespace psx::rec
