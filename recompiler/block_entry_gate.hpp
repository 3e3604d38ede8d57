#pragma once
// The tests of a block entry against the host's gate (BlockEntryGate), made before the
// block-entry callback would be asked: by the dispatcher for any pc, and by compiled code at
// exits whose next pc it knows; and the dispatcher's own note of calls and returns in the gate's
// call ring.

#include <cstdint>
#include <optional>
#include <vector>

#include "recompiler/emit/generator.hpp"

namespace psx::rec {

struct GateAsks {
    std::vector<emit::Jump> always;  // the callback must be asked
    // ... unless the gate's call ring can note the entry, the gate in R1 (emitRingNote).
    std::vector<emit::Jump> ring;
};

// destination := the lookup-table index of the pc in V0.
void emitLookupIndex(emit::Generator& out, emit::Reg destination);

// With the entered pc in V0 (zero-extended), using V1..V3, R1 and R2: falls through, with both entry
// words written, when the callback need not be asked; else takes one of the jumps added to asks.
// A pc known when the code is compiled is compared as a value.
void emitBlockEntryGate(emit::Generator& out, std::optional<std::uint32_t> knownPc, GateAsks& asks);

// Where the gate's ring jumps lead, the pc in V0 and the gate in R1, using V1..V5 and R2: notes
// the entry in the ring as the callback would and falls through with both entry words written;
// takes one of the jumps added to asks when only the callback can.
void emitRingNote(emit::Generator& out, std::vector<emit::Jump>& asks);

// The entry of a call, made by the JAL callWord at ra - 8 in RAM, of pc (not ra), with pc in V0,
// using V1..V5, R1 and R2: tests the gate beside the ring as emitBlockEntryGate does, notes the
// call in the ring as the callback would and falls through with both entry words written; takes
// one of the jumps added to asks when the dispatcher has to decide.
void emitCallEntry(emit::Generator& out, std::uint32_t pc, std::uint32_t ra, std::uint32_t callWord,
                   std::vector<emit::Jump>& asks);

}  // namespace psx::rec
