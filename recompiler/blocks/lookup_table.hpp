#pragma once
// The code lookup table: one slot per guest code word, 0x80000 for RAM followed by 0x20000 for
// the BIOS range. Segment bits and RAM mirrors fold onto the same slot; scratchpad code shares
// the slots of BIOS words with the same low address bits. A slot holds nothing, the
// get-next-block entry (block known, not compiled), the memset entry, or compiled code.

#include <cstddef>
#include <cstdint>

#include "recompiler/state.hpp"

namespace psx::rec {

constexpr std::uint32_t lutIndex(std::uint32_t pc) {
    return (pc & 0x10000000) ? 0x80000 + ((pc >> 2) & 0x1FFFF) : (pc >> 2) & 0x7FFFF;
}

inline constexpr std::size_t kLookupTableBytes = std::size_t{kLookupTableSlots} * sizeof(CodeAddress);

inline CodeAddress* lookupTable(RecompilerState& state) {
    return reinterpret_cast<CodeAddress*>(reinterpret_cast<std::byte*>(&state) + sizeof(RecompilerState));
}
inline CodeAddress& lookupSlot(RecompilerState& state, std::uint32_t pc) { return lookupTable(state)[lutIndex(pc)]; }

// The block-entry gate's pass records follow the table, one per slot: the gate version at which
// the pc last passed the tests that follow from the host's fields alone, and the classification
// generation then, which the host may raise between versions (a landing that publishes code).
// The pc is kept complemented, so that an untouched record holds no pc.
struct GatePassRecord {
    std::uint64_t version;
    std::uint32_t complementedPc;
    std::uint32_t generation;  // its low 32 bits
};
inline constexpr std::size_t kGatePassRecordsOffset = sizeof(RecompilerState) + kLookupTableBytes;
inline constexpr std::size_t kGatePassRecordsBytes = std::size_t{kLookupTableSlots} * sizeof(GatePassRecord);

}  // namespace psx::rec
