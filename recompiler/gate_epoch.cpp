#include "recompiler/gate_epoch.hpp"

#include <algorithm>
#include <cstddef>
#include <span>

#include "recompiler/blocks/lookup_table.hpp"

namespace psx::rec {

namespace {

// Epochs stay below 2^31, so that an open key base plus any sign-extended pc stays below the
// closed one and above every untouched record.
constexpr std::uint32_t kLastEpoch = 0x7FFFFFFF;

// What the return test reads while the gate has no ring: an empty ring, which no return pops.
// Compiled code writes a ring only after a record passed, which needs the gate's own.
GateRingLayout g_noRing{};

std::uint32_t* ringOf(const BlockEntryGate* gate) {
    return gate != nullptr && gate->ring.entries != nullptr ? gate->ring.entries : g_noRing.entries.data();
}

// The gate's own ring; none without a gate or ring.
GateRingLayout* ownRing(const RecompilerState& state) {
    const BlockEntryGate* gate = state.blockEntryGate;
    return gate != nullptr && gate->ring.entries != nullptr ? reinterpret_cast<GateRingLayout*>(gate->ring.entries)
                                                            : nullptr;
}

void takeRingFields(RecompilerState& state, const BlockEntryGate& gate) {
    state.gateTopRa = state.gateRingTopRa = gate.stopPcs[1];
    state.gateCallRegisterOffset = 4 * (gate.callRegister & 31);
    state.gateCallTarget = gate.callTarget;
}

// The ring's special pcs as host code left them: the newest `depth` entries' pcs and ras, the
// last ra and the cached JAL's target.
void markRingSpecials(RecompilerState& state, const GateRingLayout& ring, std::uint64_t depth) {
    const std::uint64_t kept = std::min<std::uint64_t>({depth, ring.count, kGateRingSlots});
    for (std::uint64_t i = 1; i <= kept; ++i) {
        const std::uint64_t slot = (ring.count - i) % kGateRingSlots;
        markGateSpecial(state, ring.entries[2 * slot]);
        markGateSpecial(state, ring.entries[2 * slot + 1]);
    }
    markGateSpecial(state, ring.lastRa);
    if (state.gateCallTarget != kGateNeverPc) markGateSpecial(state, state.gateCallTarget);
}

// The call compiled code left pending goes onto the ring as the callback pushed it at its entry:
// {pc, ra}, where the last ra and call word are still the call's own, so that pc is the target
// of the JAL at ra - 8.
void pushPendingCall(RecompilerState& state, GateRingLayout& ring) {
    const std::uint32_t ra = state.gatePendingRa;
    const std::uint32_t pc = ((ra - 8) & 0xF0000000) | ((state.gateCallWord << 2) & 0x0FFFFFFF);
    const std::uint64_t slot = ring.count % kGateRingSlots;
    ring.entries[2 * slot] = pc;
    ring.entries[2 * slot + 1] = ra;
    state.gateReturnRecords[slot] =
        reinterpret_cast<const GatePassRecord*>(reinterpret_cast<const std::byte*>(&state) + state.gatePendingRecord);
    ++ring.count;
    state.gateRingTopRa = ra;
    state.gatePendingRa = kGateNeverPc;
}

bool ringIsCalm(const RecompilerState& state, const GateRingLayout& ring) {
    return ring.lastRa == state.registers.gpr[31] && state.gateCallRegisterOffset == kGateRaRegisterOffset;
}

}  // namespace

void initGateEpoch(RecompilerState& state) {
    state.gateEpoch = 1;
    state.gateKeyBase = state.gateCalmKeyBase = kGateClosedKeyBase;
    state.gateLastRa = state.gatePendingRa = state.gateNoPendingRa = kGateNeverPc;
    state.gateRing = ringOf(nullptr);
    state.gateReturnRecords.fill(gatePassRecords(state));
}

void retireGatePassRecords(RecompilerState& state) {
    if (state.gateEpoch < kLastEpoch) {
        ++state.gateEpoch;
        return;
    }
    for (GatePassRecord& record : std::span(gatePassRecords(state), kLookupTableSlots)) dropGatePassRecord(record);
    state.gateEpoch = 1;
}

void markGateSpecial(RecompilerState& state, std::uint32_t pc) {
    GatePassRecord& record = gatePassRecordOf(state, pc);
    record.marked = 1;
    record.calmKey = 0;
}

void settleGateFrames(RecompilerState& state) {
    if (state.gatePendingRa == kGateNeverPc) return;
    if (GateRingLayout* ring = ownRing(state)) pushPendingCall(state, *ring);
}

void settleGateRing(RecompilerState& state) {
    settleGateFrames(state);
    if (GateRingLayout* ring = ownRing(state)) {
        ring->lastPc = state.gateEntryPc;
        ring->lastRa = state.gateLastRa;
        ring->callWord = state.gateCallWord;
    }
}

void refreshGateEpoch(RecompilerState& state, HostReturn where) {
    const BlockEntryGate* gate = state.blockEntryGate;
    GateRingLayout* ring = ownRing(state);
    state.gateRing = ringOf(gate);
    if (ring != nullptr) {
        state.gateEntryPc = ring->lastPc;
        state.gateLastRa = ring->lastRa;
        state.gateCallWord = ring->callWord;
    }
    if (gate == nullptr) {
        state.gateKeyBase = state.gateCalmKeyBase = kGateClosedKeyBase;
        return;
    }
    const std::uint64_t generation = *gate->generation;
    bool newEpoch = false;
    if (gate->version != state.gateSeenVersion || generation != state.gateSeenGeneration) {
        // Only a new version rewrote the fields; compiled code kept them since the last. Host
        // code changes the ring only under a new version, by one push at most.
        if (gate->version != state.gateSeenVersion) {
            takeRingFields(state, *gate);
            if (ring != nullptr) markRingSpecials(state, *ring, 1);
        }
        state.gateSeenVersion = gate->version;
        state.gateSeenGeneration = generation;
        retireGatePassRecords(state);
        newEpoch = true;
    }
    const bool open = ring != nullptr && gate->attention == 0 && *gate->work == 0;
    state.gateKeyBase = open ? std::uint64_t{state.gateEpoch} << 32 : kGateClosedKeyBase;
    // Inside a block r31 may wait in a host register; the ring stays calm there unless host code
    // noted an entry in it.
    const bool calm = where == HostReturn::AtBlockEdge ? ring != nullptr && ringIsCalm(state, *ring)
                                                       : !newEpoch && state.gateCalmKeyBase != kGateClosedKeyBase;
    state.gateCalmKeyBase = open && calm ? state.gateKeyBase : kGateClosedKeyBase;
}

void adoptGate(RecompilerState& state, BlockEntryGate* gate) {
    state.blockEntryGate = gate;
    retireGatePassRecords(state);
    if (gate != nullptr) {
        takeRingFields(state, *gate);
        state.gateSeenVersion = gate->version;
        state.gateSeenGeneration = *gate->generation;
        if (const GateRingLayout* ring = ownRing(state)) markRingSpecials(state, *ring, kGateRingSlots);
    }
    refreshGateEpoch(state, HostReturn::AtBlockEdge);
}

}  // namespace psx::rec
