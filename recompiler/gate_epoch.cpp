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
    if (gate == nullptr || gate->ring.entries == nullptr) {
        state.gateKeyBase = kGateClosedKeyBase;
        return;
    }
    const std::uint64_t generation = *gate->generation;
    if (gate->version != state.gateSeenVersion || generation != state.gateSeenGeneration) {
        state.gateSeenVersion = gate->version;
        state.gateSeenGeneration = generation;
        retireGatePassRecords(state);
    }
    const bool open = gate->attention == 0 && *gate->work == 0;
    state.gateKeyBase = open ? std::uint64_t{state.gateEpoch} << 32 : kGateClosedKeyBase;
}

}  // namespace psx::rec
