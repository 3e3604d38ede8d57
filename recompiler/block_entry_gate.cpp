#include "recompiler/block_entry_gate.hpp"

#include <cstddef>
#include <functional>

#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/gate_epoch.hpp"
#include "recompiler/state_access.hpp"

namespace psx::rec {

using namespace emit;

namespace {

Address gateField(std::size_t offset) { return at(R1, static_cast<std::int32_t>(offset)); }
Address ringField(std::size_t offset) { return gateField(offsetof(BlockEntryGate, ring) + offset); }
// A field of the ring itself, its entries in R2.
Address ringLayoutField(std::size_t offset) { return at(R2, static_cast<std::int32_t>(offset)); }
const Address kRingCount = ringLayoutField(offsetof(GateRingLayout, count));
// What compiled code keeps of the ring's and the gate's fields.
const Address kTopRa = PSX_REC_FIELD(gateTopRa);
const Address kRingTopRa = PSX_REC_FIELD(gateRingTopRa);
const Address kPendingRa = PSX_REC_FIELD(gatePendingRa);
const Address kPendingRecord = PSX_REC_FIELD(gatePendingRecord);
const Address kCallRegisterOffset = PSX_REC_FIELD(gateCallRegisterOffset);
const Address kCallTarget = PSX_REC_FIELD(gateCallTarget);
const Address kEntryPc = PSX_REC_FIELD(gateEntryPc);
const Address kLastRa = PSX_REC_FIELD(gateLastRa);
const Address kCallWord = PSX_REC_FIELD(gateCallWord);
const Address kKeyBase = PSX_REC_FIELD(gateKeyBase);
const Address kCalmKeyBase = PSX_REC_FIELD(gateCalmKeyBase);

constexpr std::int32_t kQuietPc = offsetof(GateQuietEntry, pc), kQuietClass = offsetof(GateQuietEntry, classification);
constexpr std::uint32_t kQuietEntryShift = 4;
static_assert(sizeof(GateQuietEntry) == 1u << kQuietEntryShift);
constexpr std::uint32_t kRecordShift = 5;
static_assert(sizeof(GatePassRecord) == 1u << kRecordShift);
constexpr std::int32_t kRingRa = 4;  // {pc, ra}
constexpr std::uint32_t kRingEntryShift = 3;
constexpr std::uint32_t kRamMask = 0x1FFFFF;
constexpr std::uint32_t kOpJal = 3, kFunctJalr = 9;

std::int64_t signExtended(std::uint32_t pc) { return static_cast<std::int32_t>(pc); }

// Two words at once, low first.
std::uint64_t pair(std::uint32_t low, std::uint32_t high) { return low | (std::uint64_t{high} << 32); }

// A field of the record whose address, less kGatePassRecordsOffset, is in base.
Address recordField(Reg base, std::size_t field) {
    return at(base, static_cast<std::int32_t>(kGatePassRecordsOffset + field));
}
// A field of a known pc's record.
Address recordField(std::uint32_t pc, std::size_t field) { return stateField(gatePassRecordOffset(pc) + field); }

// V1 := the address of the pc's classification entry, the cache's start in R2.
void emitQuietEntryAddress(Generator& out) {
    out.shiftRightLogical(V1, V0, 2, Width::W32);
    out.bitAnd(V1, V1, kGateQuietSlots - 1, Width::W32);
    out.shiftLeft(V1, V1, kQuietEntryShift);
    out.add(V1, V1, R2);
}

// R2 := the gate's ring, as compiled code finds it.
void emitLoadGateRing(Generator& out) { out.load(Size::Double, Signedness::Unsigned, R2, PSX_REC_FIELD(gateRing)); }

// destination := the byte offset of ring entry (count + delta) mod kGateRingSlots.
void emitRingOffset(Generator& out, Reg destination, Reg count, std::int32_t delta) {
    out.add(destination, count, delta, Width::W32);
    out.bitAnd(destination, destination, kGateRingSlots - 1, Width::W32);
    out.shiftLeft(destination, destination, kRingEntryShift);
}

// destination := the address of the record of the lookup index in index, less
// kGatePassRecordsOffset.
void emitRecordBase(Generator& out, Reg destination, Reg index) {
    out.shiftLeft(destination, index, kRecordShift);
    out.add(destination, destination, kStatePointer);
}

// The slot of the pc in source holds one of the ring's special pcs (markGateSpecial), using
// scratch.
void emitMarkSpecial(Generator& out, Reg source, Reg scratch) {
    emitLookupIndex(out, scratch, source);
    emitRecordBase(out, scratch, scratch);
    out.storeImmediate(Size::Double, recordField(scratch, offsetof(GatePassRecord, marked)), 1);
    out.storeImmediate(Size::Double, recordField(scratch, offsetof(GatePassRecord, calmKey)), 0);
}

// The calm key base := the key base when the call register is r31's, else closed; using scratch.
// The caller has made sure that the ring's last ra is r31.
void emitCalmUnlessJalr(Generator& out, Reg scratch) {
    out.move(scratch, kGateClosedKeyBase);
    const Jump jalr = out.branch(Condition::NotEqual, kCallRegisterOffset, kGateRaRegisterOffset, Width::W32);
    out.load(Size::Double, Signedness::Unsigned, scratch, kKeyBase);
    out.patch(jalr);
    out.store(Size::Double, kCalmKeyBase, scratch);
}

// The gate's callRegister and callTarget for the call word in V4, read at V1 - 8; using V5, and
// V4 too. A JAL's target is marked special.
void emitCallFields(Generator& out) {
    out.storeImmediate(Size::Word, kCallRegisterOffset, kGateRaRegisterOffset);
    out.storeImmediate(Size::Word, kCallTarget, kGateNeverPc);
    out.shiftRightLogical(V5, V4, 26, Width::W32);
    const Jump notJal = out.branch(Condition::NotEqual, V5, kOpJal, Width::W32);
    // A JAL's target: the region of the JAL itself with the word's 26 bits, the low 29 bits of it.
    out.sub(V5, V1, 8, Width::W32);
    out.bitAnd(V5, V5, 0x10000000, Width::W32);
    out.shiftLeft(V4, V4, 2, Width::W32);
    out.bitAnd(V4, V4, 0x0FFFFFFF, Width::W32);
    out.bitOr(V5, V5, V4, Width::W32);
    out.store(Size::Word, kCallTarget, V5);
    emitMarkSpecial(out, V5, V4);
    const Jump done = out.jump();
    out.patch(notJal);
    const Jump notSpecial = out.branch(Condition::NotEqual, V5, 0, Width::W32);
    out.bitAnd(V5, V4, 0x3F, Width::W32);
    const Jump notJalr = out.branch(Condition::NotEqual, V5, kFunctJalr, Width::W32);
    out.shiftRightLogical(V5, V4, 21 - 2, Width::W32);
    out.bitAnd(V5, V5, 31 << 2, Width::W32);
    out.store(Size::Word, kCallRegisterOffset, V5);
    out.patch(done);
    out.patch(notSpecial);
    out.patch(notJalr);
}

// The tests that follow from the host's fields and the pc in V0 alone, the gate in R1, using V1
// and R2.
void emitHostTests(Generator& out, std::vector<Jump>& asks) {
    asks.push_back(out.branch(Condition::NotEqual, gateField(offsetof(BlockEntryGate, attention)), 0, Width::W32));
    asks.push_back(out.branch(Condition::Equal, gateField(offsetof(BlockEntryGate, stopPcs)), V0, Width::W32));
    out.load(Size::Double, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, quietEntries)));
    const Jump nothingToLookUp = out.branch(Condition::Equal, R2, 0);
    emitQuietEntryAddress(out);
    asks.push_back(out.branch(Condition::NotEqual, at(V1, kQuietPc), V0, Width::W32));
    out.load(Size::Half, Signedness::Unsigned, R2, at(V1, kQuietClass));
    asks.push_back(out.branch(Condition::NotEqual, R2, 0, Width::W32));
    out.load(Size::Double, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, generation)));
    out.load(Size::Double, Signedness::Unsigned, R2, at(R2));
    asks.push_back(out.branch(Condition::NotEqual, at(V1), R2));
    out.patch(nothingToLookUp);
    out.load(Size::Double, Signedness::Unsigned, R2, gateField(offsetof(BlockEntryGate, work)));
    asks.push_back(out.branch(Condition::NotEqual, at(R2), 0, Width::W32));
}

// destination := the key of the pc in source, at the key base in the state's field; destination
// is not source.
void emitKey(Generator& out, Reg destination, Reg source) {
    out.signExtend(Size::Word, destination, source);
    out.addMemory(destination, kKeyBase);
}

// The tests that do not follow from the ring, for the pc in V0, the gate left in R1, the
// record's address (less kGatePassRecordsOffset) left in V2 and the pc's key in V3, using V1,
// V4 and R2. The host's tests are made only when the pc's record does not pass; when they do,
// the record takes the pc's key and its slot's code, if the slot holds any yet.
void emitTestsBesideTheRing(Generator& out, std::vector<Jump>& asks) {
    out.load(Size::Double, Signedness::Unsigned, R1, PSX_REC_FIELD(blockEntryGate));
    asks.push_back(out.branch(Condition::Equal, R1, 0));
    emitLookupIndex(out, V4);
    emitRecordBase(out, V2, V4);
    const Address record = recordField(V2, offsetof(GatePassRecord, key));
    const Address recordCode = recordField(V2, offsetof(GatePassRecord, code));
    emitKey(out, V3, V0);
    const Jump recorded = out.branch(Condition::Equal, record, V3);
    asks.push_back(out.branch(Condition::Equal, ringField(offsetof(GateCallRing, entries)), 0));
    emitHostTests(out, asks);
    // Never with a closed key base: compiled code would let its keys pass.
    const Jump closed = out.branch(Condition::Equal, kKeyBase, kGateClosedKeyBase);
    static_assert(sizeof(CodeAddress) == 8, "a slot is found by an index scaled by 8");
    out.load(Size::Double, Signedness::Unsigned, V1,
             atScaled(kStatePointer, V4, 8, static_cast<std::int32_t>(sizeof(RecompilerState))));
    const Jump noCode = out.branch(Condition::Equal, V1, 0);
    const Jump knownOnly = out.branch(Condition::Equal, PSX_REC_FIELD(getNextBlockEntry), V1);
    out.store(Size::Double, recordCode, V1);
    out.store(Size::Double, record, V3);
    out.patch(closed);
    out.patch(noCode);
    out.patch(knownOnly);
    out.patch(recorded);
}

// With the ring's entries in R2 and the count in V3: the entry of pc V0 with ra V1 pushed unless
// the top holds it already, using V4 and V5; the return to ra will look at ra's record first.
// The pushed pc is marked special (its ra is the last ra, marked already).
void emitPush(Generator& out) {
    const Jump firstFrame = out.branch(Condition::Equal, V3, 0);
    emitRingOffset(out, V4, V3, -1);
    const Jump otherPc = out.branch(Condition::NotEqual, at(R2, V4), V0, Width::W32);
    const Jump alreadyTop = out.branch(Condition::Equal, at(R2, V4, kRingRa), V1, Width::W32);
    out.patch(firstFrame);
    out.patch(otherPc);
    emitRingOffset(out, V4, V3, 0);
    out.store(Size::Word, at(R2, V4), V0);
    out.store(Size::Word, at(R2, V4, kRingRa), V1);
    emitLookupIndex(out, V5, V1);
    emitRecordBase(out, V5, V5);
    out.add(V5, V5, static_cast<std::int64_t>(kGatePassRecordsOffset));
    out.store(Size::Double, at(kStatePointer, V4, offsetof(RecompilerState, gateReturnRecords)), V5);
    out.add(V3, V3, 1);
    out.store(Size::Double, kRingCount, V3);
    out.store(Size::Word, kTopRa, V1);
    out.store(Size::Word, kRingTopRa, V1);
    emitMarkSpecial(out, V0, V5);
    out.patch(alreadyTop);
}

// With the ring's entries in R2 and its count in the count register: the pending call pushed
// as the callback pushed it at its entry, using a, b and c; the count register takes the new
// count. Its pc is the target of the JAL at ra - 8, the call word while it pends.
void emitPushPendingCall(Generator& out, Reg count, Reg a, Reg b, Reg c) {
    out.load(Size::Word, Signedness::Unsigned, a, kPendingRa);
    emitRingOffset(out, b, count, 0);
    out.store(Size::Word, at(R2, b, kRingRa), a);
    out.store(Size::Word, kRingTopRa, a);
    out.sub(c, a, 8, Width::W32);
    out.bitAnd(c, c, 0xF0000000, Width::W32);
    out.load(Size::Word, Signedness::Unsigned, a, kCallWord);
    out.shiftLeft(a, a, 2, Width::W32);
    out.bitAnd(a, a, 0x0FFFFFFF, Width::W32);
    out.bitOr(c, c, a, Width::W32);
    out.store(Size::Word, at(R2, b), c);
    out.load(Size::Word, Signedness::Unsigned, c, kPendingRecord);
    out.add(c, c, kStatePointer);
    out.store(Size::Double, at(kStatePointer, b, offsetof(RecompilerState, gateReturnRecords)), c);
    out.add(count, count, 1);
    out.store(Size::Double, kRingCount, count);
    out.storeImmediate(Size::Word, kPendingRa, static_cast<std::int32_t>(kGateNeverPc));
}

// R2 := the ring's entries, V3 := the count; none asks.
void emitLoadRing(Generator& out, std::vector<Jump>& asks) {
    out.load(Size::Double, Signedness::Unsigned, R2, ringField(offsetof(GateCallRing, entries)));
    asks.push_back(out.branch(Condition::Equal, R2, 0));
    out.load(Size::Double, Signedness::Unsigned, V3, kRingCount);
}

// A known pc's record passes, using R2; V3 := the key base.
void emitKnownRecordTest(Generator& out, std::uint32_t pc, std::vector<Jump>& asks) {
    out.load(Size::Double, Signedness::Unsigned, V3, kKeyBase);
    out.add(R2, V3, signExtended(pc));
    asks.push_back(out.branch(Condition::NotEqual, recordField(pc, offsetof(GatePassRecord, key)), R2));
}

}  // namespace

void emitLookupIndex(Generator& out, Reg destination, Reg source) {
    out.shiftRightLogical(destination, source, 2, Width::W32);
    const Jump bios = out.branch(Condition::AnyBitSet, source, 0x10000000, Width::W32);
    out.bitAnd(destination, destination, 0x7FFFF, Width::W32);
    const Jump indexed = out.jump();
    out.patch(bios);
    out.bitAnd(destination, destination, 0x1FFFF, Width::W32);
    out.add(destination, destination, 0x80000, Width::W32);
    out.patch(indexed);
}

void emitBlockEntryGate(Generator& out, GateAsks& asks) {
    emitTestsBesideTheRing(out, asks.always);
    // Returns first, the entries the ring sees most.
    asks.ring.push_back(out.branch(Condition::Equal, kTopRa, V0, Width::W32));
    out.load(Size::Word, Signedness::Unsigned, V1, stateField(4 * 31));
    asks.ring.push_back(out.branch(Condition::NotEqual, kLastRa, V1, Width::W32));
    asks.ring.push_back(out.branch(Condition::Equal, V1, V0, Width::W32));
    out.load(Size::Word, Signedness::Unsigned, V4, kCallRegisterOffset);
    asks.ring.push_back(out.branch(Condition::Equal, at(kStatePointer, V4), V0, Width::W32));
    out.bitAnd(V1, V0, kGatePcMask, Width::W32);
    asks.ring.push_back(out.branch(Condition::Equal, kCallTarget, V1, Width::W32));
    out.store(Size::Word, kEntryPc, V0);

    // The entry notes nothing: a standing record of an unmarked slot takes the calm key, and the
    // ring is calm unless its call word is a JALR.
    const Jump noRecord = out.branch(Condition::NotEqual, recordField(V2, offsetof(GatePassRecord, key)), V3);
    const Jump marked = out.branch(Condition::NotEqual, recordField(V2, offsetof(GatePassRecord, marked)), 0);
    out.store(Size::Double, recordField(V2, offsetof(GatePassRecord, calmKey)), V3);
    out.patch(noRecord);
    out.patch(marked);
    emitCalmUnlessJalr(out, V1);
}

void emitRingNote(Generator& out, std::vector<Jump>& asks) {
    emitLoadRing(out, asks);
    const Jump nonePending = out.branch(Condition::Equal, kPendingRa, kGateNeverPc, Width::W32);
    emitPushPendingCall(out, V3, V1, V4, V5);
    out.patch(nonePending);

    // A return to the top's ra pops it.
    const Jump empty = out.branch(Condition::Equal, V3, 0);
    emitRingOffset(out, V4, V3, -1);
    const Jump notReturn = out.branch(Condition::NotEqual, at(R2, V4, kRingRa), V0, Width::W32);
    out.sub(V3, V3, 1);
    out.store(Size::Double, kRingCount, V3);
    out.move(V1, kGateNeverPc);
    const Jump bottom = out.branch(Condition::Equal, V3, 0);
    emitRingOffset(out, V4, V3, -1);
    out.load(Size::Word, Signedness::Unsigned, V1, at(R2, V4, kRingRa));
    out.patch(bottom);
    out.store(Size::Word, kTopRa, V1);
    out.store(Size::Word, kRingTopRa, V1);
    // A pop leaves the last ra as it was: the ring is calm only where that is r31.
    out.load(Size::Word, Signedness::Unsigned, V1, stateField(4 * 31));
    const Jump lastRaIsR31 = out.branch(Condition::Equal, kLastRa, V1, Width::W32);
    out.move(V1, kGateClosedKeyBase);
    out.store(Size::Double, kCalmKeyBase, V1);
    const Jump popped = out.jump();

    // Else the pc may return into an older frame, which only the callback looks for.
    out.patch(empty);
    out.patch(notReturn);
    std::vector<Jump> calm;
    out.load(Size::Word, Signedness::Unsigned, V1, stateField(4 * 31));
    asks.push_back(out.branch(Condition::Equal, V1, V0, Width::W32));
    const Jump sameRa = out.branch(Condition::Equal, kLastRa, V1, Width::W32);
    // r31 moved: its call word is read again, from RAM only; the new last ra is special.
    out.sub(V5, V1, 8, Width::W32);
    out.move(V4, 0);
    const Jump notRam = out.branch(Condition::AnyBitSet, V5, 0x1F800000, Width::W32);
    out.bitAnd(V5, V5, kRamMask, Width::W32);
    asks.push_back(out.branch(Condition::Above, V5, kRamMask - 3, Width::W32));
    out.load(Size::Double, Signedness::Unsigned, V4, ringField(offsetof(GateCallRing, ram)));
    out.load(Size::Word, Signedness::Unsigned, V4, at(V4, V5));
    out.patch(notRam);
    out.store(Size::Word, kCallWord, V4);
    out.store(Size::Word, kLastRa, V1);
    emitCallFields(out);
    emitMarkSpecial(out, V1, V4);

    // A call of the pc pushes it, unless the top holds it already.
    out.patch(sameRa);
    std::vector<Jump> pushes;
    out.load(Size::Word, Signedness::Unsigned, V4, kCallRegisterOffset);
    pushes.push_back(out.branch(Condition::Equal, at(kStatePointer, V4), V0, Width::W32));
    out.bitAnd(V5, V0, kGatePcMask, Width::W32);
    pushes.push_back(out.branch(Condition::Equal, kCallTarget, V5, Width::W32));
    const Jump noCall = out.jump();
    for (const Jump& push : pushes) out.patch(push);
    emitPush(out);
    out.patch(noCall);
    // The last ra is r31 now.
    out.patch(lastRaIsR31);
    emitCalmUnlessJalr(out, V1);
    out.patch(popped);
    out.store(Size::Word, kEntryPc, V0);
}

void emitCalmEntry(Generator& out, std::uint32_t pc, std::vector<Jump>& full) {
    out.load(Size::Double, Signedness::Unsigned, R2, kCalmKeyBase);
    out.add(R2, R2, signExtended(pc));
    full.push_back(out.branch(Condition::NotEqual, recordField(pc, offsetof(GatePassRecord, calmKey)), R2));
    out.storeImmediate(Size::Word, kEntryPc, static_cast<std::int32_t>(pc));
}

void emitKnownEntry(Generator& out, std::uint32_t pc, std::vector<Jump>& asks) {
    emitKnownRecordTest(out, pc, asks);
    asks.push_back(out.branch(Condition::Equal, kTopRa, pc, Width::W32));
    out.load(Size::Word, Signedness::Unsigned, V1, stateField(4 * 31));
    asks.push_back(out.branch(Condition::NotEqual, kLastRa, V1, Width::W32));
    asks.push_back(out.branch(Condition::Equal, V1, pc, Width::W32));
    out.load(Size::Word, Signedness::Unsigned, V2, kCallRegisterOffset);
    asks.push_back(out.branch(Condition::Equal, at(kStatePointer, V2), pc, Width::W32));
    asks.push_back(out.branch(Condition::Equal, kCallTarget, pc & kGatePcMask, Width::W32));
    out.storeImmediate(Size::Word, kEntryPc, static_cast<std::int32_t>(pc));
    // The entry notes nothing, and the last ra is r31: an unmarked slot takes the calm key, and
    // the ring is calm unless its call word is a JALR.
    out.add(R2, V3, signExtended(pc));
    const Jump marked = out.branch(Condition::NotEqual, recordField(pc, offsetof(GatePassRecord, marked)), 0);
    out.store(Size::Double, recordField(pc, offsetof(GatePassRecord, calmKey)), R2);
    out.patch(marked);
    const Jump jalr = out.branch(Condition::NotEqual, V2, kGateRaRegisterOffset, Width::W32);
    out.store(Size::Double, kCalmKeyBase, V3);
    out.patch(jalr);
}

void emitCallEntry(Generator& out, std::uint32_t pc, std::uint32_t ra, std::uint32_t callWord, std::vector<Jump>& asks,
                   const std::function<void()>& enter) {
    emitKnownRecordTest(out, pc, asks);
    // A pc that is the top's ra is a return, and a top of this ra may be this very call; the
    // dispatcher sees to those.
    asks.push_back(out.branch(Condition::Equal, kTopRa, pc, Width::W32));
    asks.push_back(out.branch(Condition::Equal, kTopRa, ra, Width::W32));
    // A call still pending goes onto the ring first, while the last ra and call word are its own.
    const Jump pending = out.branch(Condition::NotEqual, kPendingRa, kGateNeverPc, Width::W32);
    const Label nonePending = out.label();
    // With ra unchanged the ring keeps the call word it cached, which must be this one, and the
    // fields that follow from it are this site's already; else all become the site's.
    const Jump sameRa = out.branch(Condition::Equal, kLastRa, ra, Width::W32);
    static_assert(offsetof(RecompilerState, gateCallWord) == offsetof(RecompilerState, gateLastRa) + 4);
    out.move(V1, pair(ra, callWord));
    out.store(Size::Double, kLastRa, V1);
    static_assert(offsetof(RecompilerState, gateCallTarget) == offsetof(RecompilerState, gateCallRegisterOffset) + 4);
    out.move(V1, pair(kGateRaRegisterOffset, pc & kGatePcMask));
    out.store(Size::Double, kCallRegisterOffset, V1);
    const Label siteFields = out.label();

    // The call's frame goes into the slot its push would fill, which keeps it when the return
    // takes the call back: the host sees that slot as the oldest frame of a full ring, and as
    // the top once it puts a deeper count back.
    emitLoadGateRing(out);
    out.load(Size::Double, Signedness::Unsigned, R1, kRingCount);
    out.bitAnd(R1, R1, kGateRingSlots - 1, Width::W32);
    out.move(V1, pair(pc, ra));
    out.store(Size::Double, atScaled(R2, R1, 8, 0), V1);

    // The call pends: the ring takes it when it is read, unless its return comes first.
    static_assert(offsetof(RecompilerState, gatePendingRa) == offsetof(RecompilerState, gateTopRa) + 4);
    out.move(V1, pair(ra, ra));
    out.store(Size::Double, kTopRa, V1);
    out.storeImmediate(Size::Word, kPendingRecord, static_cast<std::int32_t>(gatePassRecordOffset(ra)));
    out.storeImmediate(Size::Word, kEntryPc, static_cast<std::int32_t>(pc));
    // The last ra is the call's, which is r31, and the call word a JAL: the ring is calm.
    out.store(Size::Double, kCalmKeyBase, V3);
    enter();

    out.patch(pending);
    emitLoadGateRing(out);
    out.load(Size::Double, Signedness::Unsigned, R1, kRingCount);
    emitPushPendingCall(out, R1, V1, V4, V5);
    out.patchAt(out.jump(), nonePending);
    out.patch(sameRa);
    asks.push_back(out.branch(Condition::NotEqual, kCallWord, callWord, Width::W32));
    out.patchAt(out.jump(), siteFields);
}

void emitReturnEntry(Generator& out, std::vector<Jump>& asks) {
    // The return of the pending call takes it back: the ring never held it, the last ra is the
    // pc and r31, and the calm key base stays as the call left it.
    const Jump notPending = out.branch(Condition::NotEqual, kPendingRa, V0, Width::W32);
    out.load(Size::Word, Signedness::Unsigned, V5, kPendingRecord);
    emitKey(out, V1, V0);
    asks.push_back(out.branch(Condition::NotEqual, atScaled(kStatePointer, V5, 1, offsetof(GatePassRecord, key)), V1));
    static_assert(offsetof(RecompilerState, gateNoPendingRa) == offsetof(RecompilerState, gateRingTopRa) + 4);
    out.load(Size::Double, Signedness::Unsigned, V1, kRingTopRa);
    out.store(Size::Double, kTopRa, V1);
    out.store(Size::Word, kEntryPc, V0);
    out.store(Size::Word, PSX_REC_FIELD(currPc), V0);
    out.jumpMemory(atScaled(kStatePointer, V5, 1, offsetof(GatePassRecord, code)));

    // Else the top the ring holds pops; no call pends where the pc is the top's ra.
    out.patch(notPending);
    asks.push_back(out.branch(Condition::NotEqual, kTopRa, V0, Width::W32));
    emitLoadGateRing(out);
    out.load(Size::Double, Signedness::Unsigned, V3, kRingCount);
    asks.push_back(out.branch(Condition::Equal, V3, 0));
    out.sub(V4, V3, 1, Width::W32);
    out.bitAnd(V4, V4, kGateRingSlots - 1, Width::W32);
    out.load(Size::Double, Signedness::Unsigned, V5,
             atScaled(kStatePointer, V4, 8, offsetof(RecompilerState, gateReturnRecords)));
    emitKey(out, V1, V0);
    asks.push_back(out.branch(Condition::NotEqual, at(V5, offsetof(GatePassRecord, key)), V1));

    out.move(V1, kGateNeverPc);
    out.sub(V3, V3, 1);
    const Jump bottom = out.branchOnDifference(Condition::Equal, V3);
    out.sub(V4, V4, 1, Width::W32);
    out.bitAnd(V4, V4, kGateRingSlots - 1, Width::W32);
    out.load(Size::Word, Signedness::Unsigned, V1, atScaled(R2, V4, 8, kRingRa));
    out.patch(bottom);
    out.store(Size::Double, kRingCount, V3);
    out.store(Size::Word, kTopRa, V1);
    out.store(Size::Word, kRingTopRa, V1);
    // A pop leaves the last ra as it was, and r31 is the pc: the ring stays calm only where they
    // are the same.
    const Jump lastRaIsR31 = out.branch(Condition::Equal, kLastRa, V0, Width::W32);
    out.move(V1, kGateClosedKeyBase);
    out.store(Size::Double, kCalmKeyBase, V1);
    out.patch(lastRaIsR31);
    out.store(Size::Word, kEntryPc, V0);
    out.store(Size::Word, PSX_REC_FIELD(currPc), V0);
    out.jumpMemory(at(V5, offsetof(GatePassRecord, code)));
}

void markGateCallSite(RecompilerState& state, std::uint32_t pc, std::uint32_t ra) {
    markGateSpecial(state, pc);
    markGateSpecial(state, ra);
}

}  // namespace psx::rec
