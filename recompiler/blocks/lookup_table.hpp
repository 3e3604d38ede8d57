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
inline CodeAddress lookupSlot(RecompilerState& state, std::uint32_t pc) { return lookupTable(state)[lutIndex(pc)]; }

// The block-entry gate's pass records follow the table, one per slot (see gate_epoch.hpp): the
// key of the pc that last passed the tests that follow from the host's fields alone, the slot's
// code then, and the calm key of a pc that also passed the ring's tests while it was none of the
// ring's special pcs. A slot that held a special pc once is marked, and its calm key is never
// written again (until every record goes at the end of the epochs). A record holds no code once
// its slot changed: every write of a slot goes through the functions below, which drop the
// slots' records with it (not their marks).
struct GatePassRecord {
    std::uint64_t key;
    CodeAddress code;
    std::uint64_t calmKey;
    std::uint64_t marked;  // not 0: a pc of this slot has been one of the ring's special pcs
};
static_assert(sizeof(GatePassRecord) == 32, "generated code finds a record by its index shifted by 5");
inline constexpr std::size_t kGatePassRecordsOffset = sizeof(RecompilerState) + kLookupTableBytes;
inline constexpr std::size_t kGatePassRecordsBytes = std::size_t{kLookupTableSlots} * sizeof(GatePassRecord);

// Of pc's record, from the state's start.
constexpr std::size_t gatePassRecordOffset(std::uint32_t pc) {
    return kGatePassRecordsOffset + sizeof(GatePassRecord) * lutIndex(pc);
}

inline GatePassRecord* gatePassRecords(RecompilerState& state) {
    return reinterpret_cast<GatePassRecord*>(reinterpret_cast<std::byte*>(&state) + kGatePassRecordsOffset);
}

inline GatePassRecord& gatePassRecordOf(RecompilerState& state, std::uint32_t pc) {
    return gatePassRecords(state)[lutIndex(pc)];
}

// The record stands no more; its mark stays.
inline void dropGatePassRecord(GatePassRecord& record) { record = {.key = 0, .code = nullptr, .calmKey = 0, .marked = record.marked}; }

void setLookupSlot(RecompilerState& state, std::uint32_t index, CodeAddress code);
// count slots from first; none beyond the table.
void clearLookupSlots(RecompilerState& state, std::uint32_t first, std::uint32_t count);
void clearLookupTable(RecompilerState& state);

}  // namespace psx::rec
