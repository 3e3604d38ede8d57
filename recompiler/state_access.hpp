#pragma once
// How generated code reaches the state record: operands of its fields through the state
// register, the cycle bookkeeping around calls into host code, and counter increments.
//
// While generated code runs, the cycle register holds the remaining cycles (targetCycle minus
// currentCycle, as a signed 64-bit value). Host code sees and may move both fields, so every
// call out of generated code brings currentCycle up to date first and recomputes the remaining
// cycles after it.

#include <cstddef>
#include <cstdint>

#include "recompiler/emit/generator.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

inline emit::Address stateField(std::size_t offset) {
    return emit::at(emit::kStatePointer, static_cast<std::int32_t>(offset));
}

#define PSX_REC_FIELD(member) ::psx::rec::stateField(offsetof(::psx::rec::RecompilerState, member))

// currentCycle := targetCycle - remaining.
inline void emitSyncCurrentCycle(emit::Generator& out, emit::Reg scratch) {
    using namespace emit;
    out.load(Size::Word, Signedness::Unsigned, scratch, PSX_REC_FIELD(targetCycle));
    out.sub(scratch, scratch, kCycleCounter, Width::W32);
    out.store(Size::Word, PSX_REC_FIELD(currentCycle), scratch);
}

// remaining := targetCycle - currentCycle.
inline void emitRecomputeRemaining(emit::Generator& out, emit::Reg scratch) {
    using namespace emit;
    out.load(Size::Word, Signedness::Unsigned, kCycleCounter, PSX_REC_FIELD(targetCycle));
    out.load(Size::Word, Signedness::Unsigned, scratch, PSX_REC_FIELD(currentCycle));
    out.sub(kCycleCounter, kCycleCounter, scratch);
}

// A 64-bit counter of the state grows by amount.
inline void emitCounterAdd(emit::Generator& out, std::size_t offset, std::int32_t amount) {
    out.addToMemory(emit::Size::Double, stateField(offset), amount);
}

}  // namespace psx::rec
