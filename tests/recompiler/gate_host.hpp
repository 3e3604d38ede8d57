#pragma once
// A block-entry host that answers through the block-entry gate.

#include <cstdint>
#include <vector>

#include "recompiler/state.hpp"

namespace psx::testing {

using namespace psx::rec;

// A host that lets every pc pass once it has been asked at it, while it learns; the pcs it was
// asked at are kept.
struct GateHost {
    std::uint32_t noWork = 0;
    std::uint64_t generation = 1;
    GateRingLayout calls{.entries = {}, .count = 0, .lastPc = 0, .lastRa = 0, .callWord = 0};  // r31 stays 0
    std::vector<GateQuietEntry> quiet = std::vector<GateQuietEntry>(kGateQuietSlots);
    bool learns = true;
    std::vector<std::uint32_t> asked;
    BlockEntryGate gate{.attention = 0,
                        .callRegister = 31,
                        .callTarget = kGateNeverPc,
                        .stopPcs = {kGateNeverPc, kGateNeverPc},
                        .work = &noWork,
                        .quietEntries = quiet.data(),
                        .generation = &generation,
                        .ring = {calls.entries.data(), nullptr},
                        .version = 7};

    GateHost() = default;
    GateHost(const GateHost&) = delete;  // the gate points into its host
    GateHost& operator=(const GateHost&) = delete;

    GateQuietEntry& entryOf(std::uint32_t pc) { return quiet[(pc >> 2) % kGateQuietSlots]; }

    static int answer(RecompilerState*, std::uint32_t pc, std::uint32_t*, void* opaque) {
        GateHost& host = *static_cast<GateHost*>(opaque);
        host.asked.push_back(pc);
        if (host.learns) {
            host.entryOf(pc) = {host.generation, pc, 0};
            ++host.gate.version;
        }
        return 0;
    }
};

}  // namespace psx::testing
