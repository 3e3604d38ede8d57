#include "recompiler/gate_epoch.hpp"

#include <cstring>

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

void takeRingFields(RecompilerState& state, const BlockEntryGate& gate) {
    state.gateTopRa = gate.stopPcs[1];
    state.gateCallRegisterOffset = 4 * (gate.callRegister & 31);
    state.gateCallTarget = gate.callTarget;
}

}  // namespace

void initGateEpoch(RecompilerState& state) {
    state.gateEpoch = 1;
    state.gateKeyBase = kGateClosedKeyBase;
    state.gateRing = ringOf(nullptr);
    state.gateReturnRecords.fill(gatePassRecords(state));
}

void retireGatePassRecords(RecompilerState& state) {
    if (state.gateEpoch < kLastEpoch) {
        ++state.gateEpoch;
        return;
    }
    std::memset(static_cast<void*>(gatePassRecords(state)), 0, kGatePassRecordsBytes);
    state.gateEpoch = 1;
}

void refreshGateEpoch(RecompilerState& state) {
    const BlockEntryGate* gate = state.blockEntryGate;
    state.gateRing = ringOf(gate);
    if (gate == nullptr) {
        state.gateKeyBase = kGateClosedKeyBase;
        return;
    }
    const std::uint64_t generation = *gate->generation;
    if (gate->version != state.gateSeenVersion || generation != state.gateSeenGeneration) {
        // Only a new version rewrote the fields; compiled code kept them since the last.
        if (gate->version != state.gateSeenVersion) takeRingFields(state, *gate);
        state.gateSeenVersion = gate->version;
        state.gateSeenGeneration = generation;
        retireGatePassRecords(state);
    }
    const bool open = gate->ring.entries != nullptr && gate->attention == 0 && *gate->work == 0;
    state.gateKeyBase = open ? std::uint64_t{state.gateEpoch} << 32 : kGateClosedKeyBase;
}

void adoptGate(RecompilerState& state, BlockEntryGate* gate) {
    state.blockEntryGate = gate;
    retireGatePassRecords(state);
    if (gate != nullptr) {
        takeRingFields(state, *gate);
        state.gateSeenVersion = gate->version;
        state.gateSeenGeneration = *gate->generation;
    }
    refreshGateEpoch(state);
}

}  // namespace psx::rec
