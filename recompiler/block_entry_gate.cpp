#include "recompiler/block_entry_gate.hpp"

#include <cstddef>

#include "recompiler/state_access.hpp"

namespace psx::rec {

using namespace emit;

namespace {

Address gateField(std::size_t offset) { return at(R1, static_cast<std::int32_t>(offset)); }

constexpr std::int32_t kQuietPc = 8, kQuietClass = 12;
constexpr std::uint32_t kQuietEntryShift = 4;  // 16-byte entries

// V1 := the address of the pc's classification entry, the cache's start in R2.
void emitQuietEntryAddress(Generator& out, std::optional<std::uint32_t> knownPc) {
    if (knownPc) {
        out.add(V1, R2, static_cast<std::int64_t>(((*knownPc >> 2) & (kGateQuietSlots - 1)) << kQuietEntryShift));
        return;
    }
    out.shiftRightLogical(V1, V0, 2, Width::W32);
    out.bitAnd(V1, V1, kGateQuietSlots - 1, Width::W32);
    out.shiftLeft(V1, V1, kQuietEntryShift);
    out.add(V1, V1, R2);
}

}  // namespace

void emitBlockEntryGate(Generator& out, std::optional<std::uint32_t> knownPc, std::vector<Jump>& asks) {
    const Operand pc = knownPc ? Operand(*knownPc) : Operand(V0);
    out.load(Size::Double, Signedness::Unsigned, R1, PSX_REC_FIELD(blockEntryGate));
    asks.push_back(out.branch(Condition::Equal, R1, 0));
    out.load(Size::Word, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, attention)));
    asks.push_back(out.branch(Condition::NotEqual, R2, 0, Width::W32));
    out.load(Size::Double, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, work)));
    out.load(Size::Word, Signedness::Unsigned, R2, at(R2));
    asks.push_back(out.branch(Condition::NotEqual, R2, 0, Width::W32));

    out.load(Size::Word, Signedness::Unsigned, V1, stateField(4 * 31));
    out.load(Size::Word, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, lastRa)));
    asks.push_back(out.branch(Condition::NotEqual, V1, R2, Width::W32));
    asks.push_back(out.branch(Condition::Equal, V1, pc, Width::W32));
    out.load(Size::Word, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, callRegister)));
    out.shiftLeft(R2, R2, 2);
    out.load(Size::Word, Signedness::Unsigned, V1, at(kStatePointer, R2));
    asks.push_back(out.branch(Condition::Equal, V1, pc, Width::W32));
    for (std::size_t i = 0; i < 2; ++i) {
        out.load(Size::Word, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, stopPcs) + 4 * i));
        asks.push_back(out.branch(Condition::Equal, R2, pc, Width::W32));
    }
    out.load(Size::Word, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, callTarget)));
    if (knownPc) {
        asks.push_back(out.branch(Condition::Equal, R2, *knownPc & kGatePcMask, Width::W32));
    } else {
        out.bitAnd(V1, V0, kGatePcMask, Width::W32);
        asks.push_back(out.branch(Condition::Equal, R2, V1, Width::W32));
    }

    out.load(Size::Double, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, quietEntries)));
    const Jump nothingToLookUp = out.branch(Condition::Equal, R2, 0);
    emitQuietEntryAddress(out, knownPc);
    out.load(Size::Word, Signedness::Unsigned, R2, at(V1, kQuietPc));
    asks.push_back(out.branch(Condition::NotEqual, R2, pc, Width::W32));
    out.load(Size::Half, Signedness::Unsigned, R2, at(V1, kQuietClass));
    asks.push_back(out.branch(Condition::NotEqual, R2, 0, Width::W32));
    out.load(Size::Double, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, generation)));
    out.load(Size::Double, Signedness::Unsigned, R2, at(R2));
    out.load(Size::Double, Signedness::Unsigned, V1, at(V1));
    asks.push_back(out.branch(Condition::NotEqual, V1, R2));
    out.patch(nothingToLookUp);

    for (std::size_t i = 0; i < 2; ++i) {
        out.load(Size::Double, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, entryPcs) + 8 * i));
        out.store(Size::Word, at(R2), V0);
    }
}

}  // namespace psx::rec
