#pragma once
// The tests of a block entry against the host's gate (BlockEntryGate), made before the
// block-entry callback would be asked: by the dispatcher for any pc, and by compiled code at
// exits whose next pc it knows and at returns; and the notes of calls and returns in the gate's
// call ring that the callback would have made.
//
// Every path first looks at the pc's pass record (gate_epoch.hpp), which stands for the tests
// that follow from the host's fields and the pc alone; compiled code asks whenever it does not
// pass, and the dispatcher then makes those tests and writes the record anew. A known pc whose
// record's calm key stands needs no test of the ring either; the dispatcher and compiled code's
// full tests write calm keys where they may, and keep the calm key base.

#include <cstdint>
#include <functional>
#include <vector>

#include "recompiler/emit/generator.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

struct GatePassRecord;

struct GateAsks {
    std::vector<emit::Jump> always;  // the callback must be asked
    // ... unless the gate's call ring can note the entry, the gate in R1 (emitRingNote).
    std::vector<emit::Jump> ring;
};

// destination := the lookup-table index of the pc in source.
void emitLookupIndex(emit::Generator& out, emit::Reg destination, emit::Reg source = emit::V0);

// The dispatcher's test of an entry at the pc in V0 (zero-extended), using V1..V4, R1 and R2:
// falls through with the entry word written when the callback need not be asked; else takes
// one of the jumps added to asks. Where the host's tests pass, the pc's record is written, and
// where the ring's pass too, its calm key.
void emitBlockEntryGate(emit::Generator& out, GateAsks& asks);

// Where the gate's ring jumps lead, the pc in V0 and the gate in R1, using V1..V5 and R2: notes
// the entry in the ring as the callback would and falls through with the entry word written;
// takes one of the jumps added to asks when only the callback can.
void emitRingNote(emit::Generator& out, std::vector<emit::Jump>& asks);

// Compiled code's entry of pc, known when compiled, while r31 has not moved since the entry of
// the code that leaves, using R2: falls through with the entry word written when pc's calm key
// stands; else takes the jump added to full, where emitKnownEntry follows.
void emitCalmEntry(emit::Generator& out, std::uint32_t pc, std::vector<emit::Jump>& full);

// Compiled code's entry of pc, known when compiled, that the ring has nothing to note of, using
// V1..V3, R1 and R2: falls through with the entry word written, then the pc's record holds the
// code to run; else takes one of the jumps added to asks.
void emitKnownEntry(emit::Generator& out, std::uint32_t pc, std::vector<emit::Jump>& asks);

// The entry of a call, made by the JAL callWord at ra - 8 in RAM, of pc (not ra), using V1..V5,
// R1 and R2: leaves the call pending (gate_epoch.hpp), pushing the one pending before, and goes
// on through enter, which emits the entry of pc as emitKnownEntry falls through to it; takes one
// of the jumps added to asks when the dispatcher has to decide. Only for a call site that
// markGateCallSite marked.
void emitCallEntry(emit::Generator& out, std::uint32_t pc, std::uint32_t ra, std::uint32_t callWord,
                   std::vector<emit::Jump>& asks, const std::function<void()>& enter);

// A return to the pc in V0, using V1..V5 and R2: takes back the pending call or pops the ring's
// top, writes the entry word and the current pc, and jumps to the code of the pc's pass record;
// else takes one of the jumps added to asks.
void emitReturnEntry(emit::Generator& out, std::vector<emit::Jump>& asks);

// When a JAL in RAM is compiled as the call of pc with its ra: both are marked special
// (gate_epoch.hpp) before its code can run.
void markGateCallSite(RecompilerState& state, std::uint32_t pc, std::uint32_t ra);

}  // namespace psx::rec
