#include "recompiler/block_entry_gate.hpp"

#include <cstddef>

#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/state_access.hpp"

namespace psx::rec {

using namespace emit;

namespace {

Address gateField(std::size_t offset) { return at(R1, static_cast<std::int32_t>(offset)); }
Address ringField(std::size_t offset) { return gateField(offsetof(BlockEntryGate, ring) + offset); }
// A field of the ring itself, its entries in R2.
Address ringLayoutField(std::size_t offset) { return at(R2, static_cast<std::int32_t>(offset)); }
const Address kRingCount = ringLayoutField(offsetof(GateRingLayout, count));
const Address kRingLastRa = ringLayoutField(offsetof(GateRingLayout, lastRa));
const Address kRingCallWord = ringLayoutField(offsetof(GateRingLayout, callWord));

constexpr std::int32_t kQuietPc = offsetof(GateQuietEntry, pc), kQuietClass = offsetof(GateQuietEntry, classification);
constexpr std::uint32_t kQuietEntryShift = 4;
static_assert(sizeof(GateQuietEntry) == 1u << kQuietEntryShift);
constexpr std::int32_t kRingRa = 4;            // {pc, ra}
constexpr std::uint32_t kRingEntryShift = 3;
constexpr std::uint32_t kRamMask = 0x1FFFFF;
constexpr std::uint32_t kOpJal = 3, kFunctJalr = 9;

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

void emitEntryWords(Generator& out) {
    for (std::size_t i = 0; i < 2; ++i) {
        out.load(Size::Double, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, entryPcs) + 8 * i));
        out.store(Size::Word, at(R2), V0);
    }
}

// destination := the byte offset of ring entry (count + delta) mod kGateRingSlots.
void emitRingOffset(Generator& out, Reg destination, Reg count, std::int32_t delta) {
    out.add(destination, count, delta, Width::W32);
    out.bitAnd(destination, destination, kGateRingSlots - 1, Width::W32);
    out.shiftLeft(destination, destination, kRingEntryShift);
}

// The gate's callRegister and callTarget for the call word in V4, read at V1 - 8; using V5, and
// V4 too.
void emitCallFields(Generator& out) {
    const Address callRegister = gateField(offsetof(BlockEntryGate, callRegister));
    const Address callTarget = gateField(offsetof(BlockEntryGate, callTarget));
    out.move(V5, 31);
    out.store(Size::Word, callRegister, V5);
    out.move(V5, kGateNeverPc);
    out.store(Size::Word, callTarget, V5);
    out.shiftRightLogical(V5, V4, 26, Width::W32);
    const Jump notJal = out.branch(Condition::NotEqual, V5, kOpJal, Width::W32);
    // A JAL's target: the region of the JAL itself with the word's 26 bits, the low 29 bits of it.
    out.sub(V5, V1, 8, Width::W32);
    out.bitAnd(V5, V5, 0x10000000, Width::W32);
    out.shiftLeft(V4, V4, 2, Width::W32);
    out.bitAnd(V4, V4, 0x0FFFFFFF, Width::W32);
    out.bitOr(V5, V5, V4, Width::W32);
    out.store(Size::Word, callTarget, V5);
    const Jump done = out.jump();
    out.patch(notJal);
    const Jump notSpecial = out.branch(Condition::NotEqual, V5, 0, Width::W32);
    out.bitAnd(V5, V4, 0x3F, Width::W32);
    const Jump notJalr = out.branch(Condition::NotEqual, V5, kFunctJalr, Width::W32);
    out.shiftRightLogical(V5, V4, 21, Width::W32);
    out.bitAnd(V5, V5, 31, Width::W32);
    out.store(Size::Word, callRegister, V5);
    out.patch(done);
    out.patch(notSpecial);
    out.patch(notJalr);
}

// The tests that follow from the host's fields and the pc alone, the gate in R1, using V1 and R2.
void emitHostTests(Generator& out, std::optional<std::uint32_t> knownPc, std::vector<Jump>& asks) {
    const Operand pc = knownPc ? Operand(*knownPc) : Operand(V0);
    out.load(Size::Word, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, attention)));
    asks.push_back(out.branch(Condition::NotEqual, R2, 0, Width::W32));
    out.load(Size::Word, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, stopPcs)));
    asks.push_back(out.branch(Condition::Equal, R2, pc, Width::W32));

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
}

// R2 := the low 32 bits of the classification generation, the gate in R1.
void emitGeneration(Generator& out) {
    out.load(Size::Double, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, generation)));
    out.load(Size::Word, Signedness::Unsigned, R2, at(R2));
}

// The tests that do not follow from the ring, the gate left in R1. The host's tests are made
// again only when the pc's pass record is of another version: by the dispatcher, which then
// renews the record; compiled code leaves that to it.
void emitTestsBesideTheRing(Generator& out, std::optional<std::uint32_t> knownPc, GateAsks& asks) {
    constexpr std::int32_t kRecordPc = offsetof(GatePassRecord, complementedPc);
    constexpr std::int32_t kRecordGeneration = offsetof(GatePassRecord, generation);
    out.load(Size::Double, Signedness::Unsigned, R1, PSX_REC_FIELD(blockEntryGate));
    asks.always.push_back(out.branch(Condition::Equal, R1, 0));
    out.load(Size::Double, Signedness::Unsigned, V3, gateField(offsetof(BlockEntryGate, version)));
    if (knownPc) {
        const std::size_t record = kGatePassRecordsOffset + sizeof(GatePassRecord) * lutIndex(*knownPc);
        out.load(Size::Double, Signedness::Unsigned, V1, stateField(record));
        asks.always.push_back(out.branch(Condition::NotEqual, V1, V3));
        out.load(Size::Word, Signedness::Unsigned, V1, stateField(record + kRecordPc));
        asks.always.push_back(out.branch(Condition::NotEqual, V1, ~*knownPc, Width::W32));
        emitGeneration(out);
        out.load(Size::Word, Signedness::Unsigned, V1, stateField(record + kRecordGeneration));
        asks.always.push_back(out.branch(Condition::NotEqual, V1, R2, Width::W32));
    } else {
        emitLookupIndex(out, V2);
        out.shiftLeft(V2, V2, 4);
        out.add(V2, V2, kStatePointer);
        const Address record = at(V2, static_cast<std::int32_t>(kGatePassRecordsOffset));
        const Address recordPc = at(V2, static_cast<std::int32_t>(kGatePassRecordsOffset) + kRecordPc);
        const Address recordGeneration = at(V2, static_cast<std::int32_t>(kGatePassRecordsOffset) + kRecordGeneration);
        out.load(Size::Double, Signedness::Unsigned, V1, record);
        const Jump otherVersion = out.branch(Condition::NotEqual, V1, V3);
        out.load(Size::Word, Signedness::Unsigned, V1, recordPc);
        out.bitNot(R2, V0, Width::W32);
        const Jump otherPc = out.branch(Condition::NotEqual, V1, R2, Width::W32);
        emitGeneration(out);
        out.load(Size::Word, Signedness::Unsigned, V1, recordGeneration);
        const Jump otherGeneration = out.branch(Condition::NotEqual, V1, R2, Width::W32);
        const Jump recorded = out.jump();
        out.patch(otherVersion);
        out.patch(otherPc);
        out.patch(otherGeneration);
        emitHostTests(out, std::nullopt, asks.always);
        out.store(Size::Double, record, V3);
        out.bitNot(R2, V0, Width::W32);
        out.store(Size::Word, recordPc, R2);
        emitGeneration(out);
        out.store(Size::Word, recordGeneration, R2);
        out.patch(recorded);
    }
    out.load(Size::Double, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, work)));
    out.load(Size::Word, Signedness::Unsigned, R2, at(R2));
    asks.always.push_back(out.branch(Condition::NotEqual, R2, 0, Width::W32));
}

// With the ring's entries in R2 and the count in V3: the entry of pc V0 with ra V1 pushed unless
// the top holds it already, using V4 and V5.
void emitPush(Generator& out) {
    const Jump firstFrame = out.branch(Condition::Equal, V3, 0);
    emitRingOffset(out, V4, V3, -1);
    out.load(Size::Word, Signedness::Unsigned, V5, at(R2, V4));
    const Jump otherPc = out.branch(Condition::NotEqual, V5, V0, Width::W32);
    out.load(Size::Word, Signedness::Unsigned, V5, at(R2, V4, kRingRa));
    const Jump alreadyTop = out.branch(Condition::Equal, V5, V1, Width::W32);
    out.patch(firstFrame);
    out.patch(otherPc);
    emitRingOffset(out, V4, V3, 0);
    out.store(Size::Word, at(R2, V4), V0);
    out.store(Size::Word, at(R2, V4, kRingRa), V1);
    out.add(V3, V3, 1);
    out.store(Size::Double, kRingCount, V3);
    out.store(Size::Word, gateField(offsetof(BlockEntryGate, stopPcs) + 4), V1);
    out.patch(alreadyTop);
}

// R2 := the ring's entries, V3 := the count; none asks.
void emitLoadRing(Generator& out, std::vector<Jump>& asks) {
    out.load(Size::Double, Signedness::Unsigned, R2, ringField(offsetof(GateCallRing, entries)));
    asks.push_back(out.branch(Condition::Equal, R2, 0));
    out.load(Size::Double, Signedness::Unsigned, V3, kRingCount);
}

}  // namespace

void emitLookupIndex(Generator& out, Reg destination) {
    out.shiftRightLogical(destination, V0, 2, Width::W32);
    const Jump bios = out.branch(Condition::AnyBitSet, V0, 0x10000000, Width::W32);
    out.bitAnd(destination, destination, 0x7FFFF, Width::W32);
    const Jump indexed = out.jump();
    out.patch(bios);
    out.bitAnd(destination, destination, 0x1FFFF, Width::W32);
    out.add(destination, destination, 0x80000, Width::W32);
    out.patch(indexed);
}

void emitBlockEntryGate(Generator& out, std::optional<std::uint32_t> knownPc, GateAsks& asks) {
    const Operand pc = knownPc ? Operand(*knownPc) : Operand(V0);
    emitTestsBesideTheRing(out, knownPc, asks);
    // Returns first, the entries the ring sees most.
    out.load(Size::Word, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, stopPcs) + 4));
    asks.ring.push_back(out.branch(Condition::Equal, R2, pc, Width::W32));
    out.load(Size::Word, Signedness::Unsigned, V1, stateField(4 * 31));
    out.load(Size::Word, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, lastRa)));
    asks.ring.push_back(out.branch(Condition::NotEqual, V1, R2, Width::W32));
    asks.ring.push_back(out.branch(Condition::Equal, V1, pc, Width::W32));
    out.load(Size::Word, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, callRegister)));
    out.shiftLeft(R2, R2, 2);
    out.load(Size::Word, Signedness::Unsigned, V1, at(kStatePointer, R2));
    asks.ring.push_back(out.branch(Condition::Equal, V1, pc, Width::W32));
    out.load(Size::Word, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, callTarget)));
    if (knownPc) {
        asks.ring.push_back(out.branch(Condition::Equal, R2, *knownPc & kGatePcMask, Width::W32));
    } else {
        out.bitAnd(V1, V0, kGatePcMask, Width::W32);
        asks.ring.push_back(out.branch(Condition::Equal, R2, V1, Width::W32));
    }
    emitEntryWords(out);
}

void emitRingNote(Generator& out, std::vector<Jump>& asks) {
    emitLoadRing(out, asks);

    // A return to the top's ra pops it.
    const Jump empty = out.branch(Condition::Equal, V3, 0);
    emitRingOffset(out, V4, V3, -1);
    out.load(Size::Word, Signedness::Unsigned, V1, at(R2, V4, kRingRa));
    const Jump notReturn = out.branch(Condition::NotEqual, V1, V0, Width::W32);
    out.sub(V3, V3, 1);
    out.store(Size::Double, kRingCount, V3);
    out.move(V1, kGateNeverPc);
    const Jump bottom = out.branch(Condition::Equal, V3, 0);
    emitRingOffset(out, V4, V3, -1);
    out.load(Size::Word, Signedness::Unsigned, V1, at(R2, V4, kRingRa));
    out.patch(bottom);
    out.store(Size::Word, gateField(offsetof(BlockEntryGate, stopPcs) + 4), V1);
    const Jump popped = out.jump();

    // Else the pc may return into an older frame, which only the callback looks for.
    out.patch(empty);
    out.patch(notReturn);
    out.load(Size::Word, Signedness::Unsigned, V1, stateField(4 * 31));
    asks.push_back(out.branch(Condition::Equal, V1, V0, Width::W32));
    out.load(Size::Word, Signedness::Unsigned, V5, kRingLastRa);
    out.store(Size::Word, gateField(offsetof(BlockEntryGate, lastRa)), V1);
    const Jump sameRa = out.branch(Condition::Equal, V5, V1, Width::W32);
    // r31 moved: its call word is read again, from RAM only.
    out.sub(V5, V1, 8, Width::W32);
    out.move(V4, 0);
    const Jump notRam = out.branch(Condition::AnyBitSet, V5, 0x1F800000, Width::W32);
    out.bitAnd(V5, V5, kRamMask, Width::W32);
    asks.push_back(out.branch(Condition::Above, V5, kRamMask - 3, Width::W32));
    out.load(Size::Double, Signedness::Unsigned, V4, ringField(offsetof(GateCallRing, ram)));
    out.load(Size::Word, Signedness::Unsigned, V4, at(V4, V5));
    out.patch(notRam);
    out.store(Size::Word, kRingCallWord, V4);
    out.store(Size::Word, kRingLastRa, V1);
    emitCallFields(out);

    // A call of the pc pushes it, unless the top holds it already.
    out.patch(sameRa);
    std::vector<Jump> pushes;
    out.load(Size::Word, Signedness::Unsigned, V4, gateField(offsetof(BlockEntryGate, callRegister)));
    out.shiftLeft(V4, V4, 2);
    out.load(Size::Word, Signedness::Unsigned, V5, at(kStatePointer, V4));
    pushes.push_back(out.branch(Condition::Equal, V5, V0, Width::W32));
    out.bitAnd(V5, V0, kGatePcMask, Width::W32);
    out.load(Size::Word, Signedness::Unsigned, V4, gateField(offsetof(BlockEntryGate, callTarget)));
    pushes.push_back(out.branch(Condition::Equal, V4, V5, Width::W32));
    const Jump noCall = out.jump();
    for (const Jump& push : pushes) out.patch(push);
    emitPush(out);

    out.patch(popped);
    out.patch(noCall);
    emitEntryWords(out);
}

void emitCallEntry(Generator& out, std::uint32_t pc, std::uint32_t ra, std::uint32_t callWord, std::vector<Jump>& asks) {
    GateAsks tests;
    emitTestsBesideTheRing(out, pc, tests);
    emitLoadRing(out, tests.always);
    // A pc that is the top's ra is a return; with ra unchanged the call word cached for it
    // decides. The dispatcher sees to those.
    const Jump empty = out.branch(Condition::Equal, V3, 0);
    emitRingOffset(out, V4, V3, -1);
    out.load(Size::Word, Signedness::Unsigned, V5, at(R2, V4, kRingRa));
    tests.always.push_back(out.branch(Condition::Equal, V5, pc, Width::W32));
    out.patch(empty);
    out.load(Size::Word, Signedness::Unsigned, V5, kRingLastRa);
    tests.always.push_back(out.branch(Condition::Equal, V5, ra, Width::W32));

    out.move(V1, ra);
    out.store(Size::Word, kRingLastRa, V1);
    out.store(Size::Word, gateField(offsetof(BlockEntryGate, lastRa)), V1);
    out.move(V5, callWord);
    out.store(Size::Word, kRingCallWord, V5);
    out.move(V5, 31);
    out.store(Size::Word, gateField(offsetof(BlockEntryGate, callRegister)), V5);
    out.move(V5, pc & kGatePcMask);
    out.store(Size::Word, gateField(offsetof(BlockEntryGate, callTarget)), V5);
    emitPush(out);
    emitEntryWords(out);
    for (const Jump& ask : tests.always) asks.push_back(ask);
}

}  // namespace psx::rec
