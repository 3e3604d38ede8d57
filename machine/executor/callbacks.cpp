// What the executor answers while the recompiler runs: at every block entry (the dispatch ring,
// the return address, pending work, native boundaries), for interpreter fallbacks and for COP2.

#include <cstddef>
#include <cstdlib>

#include "machine/core.hpp"
#include "machine/executor/executor.hpp"
#include "machine/executor/callbacks.hpp"
#include "machine/executor/pending_stop.hpp"
#include "machine/executor/ports.hpp"
#include "machine/executor/shadow_notes.hpp"

namespace psx {

namespace {

constexpr std::uint16_t kClassificationUntrusted = 0x100;
// What the gate reads in place of the pending-work word while no service could run.
constexpr std::uint32_t kNothingServiceable = 0;
static_assert(kClassificationSlots == rec::kGateQuietSlots, "the block-entry gate reads the whole classification cache");
static_assert(std::tuple_size_v<decltype(DispatchRing::entries)> == rec::kGateRingSlots &&
                  sizeof(DispatchRing::Entry) == 8 && offsetof(DispatchRing::Entry, ra) == 4 && kRamSize == 0x200000,
              "compiled code keeps the dispatch ring as it is laid out");
static_assert(offsetof(DispatchRing, count) == offsetof(rec::GateRingLayout, count) &&
                  offsetof(DispatchRing, lastPc) == offsetof(rec::GateRingLayout, lastPc) &&
                  offsetof(DispatchRing, lastRa) == offsetof(rec::GateRingLayout, lastRa) &&
                  offsetof(DispatchRing, cachedCallWord) == offsetof(rec::GateRingLayout, callWord),
              "compiled code finds the dispatch ring's fields where the gate's ring has them");

[[noreturn]] void outsideExecution() {
    log::logf(log::kError, "executor", "Recompiler callback reached outside recompilerExecute");
    std::abort();
}

void cop2Transfer(rec::RecompilerState* state, std::uint32_t word, std::uint32_t value) {
    executorOf(state).onCop2Transfer(word, value);
}
void cop2Operation(rec::RecompilerState* state, std::uint32_t word) { executorOf(state).onCop2Op(word); }
// The recompiler tells when guest code isolates the cache; RAM stays as it is for this machine.
void ramSwitched(rec::RecompilerState*, bool) {}
int blockEntry(rec::RecompilerState*, std::uint32_t pc, std::uint32_t*, void* executor) {
    return static_cast<Executor*>(executor)->onBlockEntry(pc);
}
int fallbackRequest(rec::RecompilerState*, rec::FallbackRequest* request, void* executor) {
    return static_cast<Executor*>(executor)->onFallbackRequest(request->reason, request->pc);
}

}  // namespace

rec::RecompilerOps executorCallbackTable(Executor& executor) {
    return {.cop2Notify = cop2Transfer,
            .cop2Op = cop2Operation,
            .enableRam = ramSwitched,
            .hwDirect = nullptr,
            .codeEmitted = nullptr,
            .blockEntry = blockEntry,
            .blockEntryOpaque = &executor,
            .fallback = fallbackRequest,
            .fallbackOpaque = &executor,
            .userPointer = &executor,
            .cop2NotifiedControls = kShadowNotedControls};
}

std::uint32_t Executor::currentBlockPc() const { return core_.dispatchRing.lastPc; }

int Executor::onBlockEntry(std::uint32_t pc) {
    const rec::GuestRegisters& registers = *rec::recompilerRegisters(state_);
    const std::uint32_t ra = registers.gpr[kRegRa];
    DispatchRing& ring = core_.dispatchRing;
    // Only RAM holds call sites; the word is read again only when ra moved.
    std::uint32_t callWord = 0;
    if (ra != ring.lastRa && ((ra - 8) & 0x1F800000) == 0) callWord = core_.read32(ra - 8);
    ring.note(pc, ra, std::span<const std::uint32_t, 32>(registers.gpr.data(), 32), callWord);
    if (reach_ != nullptr) reach_->note(pc);
    if (slice_ == nullptr) outsideExecution();

    const StopType stop = stopDecision(*slice_, pc);
    refreshGate();
    if (stop == StopType::None) return 0;
    slice_->stopType = stop;
    slice_->stopPc = pc;
    return 1;
}

StopType Executor::stopDecision(SliceContext& slice, std::uint32_t pc) {
    if (slice.hasReturn && pc == slice.returnAddress) return StopType::ReturnReached;
    if (slice.pendingLeft) {
        slice.pendingLeft = false;
    } else if (pendingWorkStops(core_)) {
        return StopType::PendingWork;
    }
    NativeDispatchPort* registry = core_.overrideRegistry.get();
    if (registry == nullptr) return StopType::None;
    const ClassificationEntry& cached = registry->classificationCache()[classificationSlot(pc)];
    const bool trusted = cached.generation == core_.classificationGeneration && cached.pc == pc &&
                         (cached.classification & kClassificationUntrusted) == 0;
    const std::uint32_t classification = trusted ? cached.classification & 0xFF : registry->classifyCached(pc);
    return classification != 0 ? StopType::Boundary : StopType::None;
}

// Every entry that would stop the slice, meet pending work, a report or a pc the registry has
// not cached as plain guest code asks the callback; the others only note their pc as the ring's
// last pc, the current block pc, and calls and returns among them are noted in the ring by
// compiled code as note() would.
void Executor::refreshGate() {
    const DispatchRing& ring = core_.dispatchRing;
    const SliceContext* slice = slice_;
    // Every field and classification the records of passed pcs rest on may have moved since.
    ++gate_.version;
    gate_.attention = slice == nullptr || slice->pendingLeft || reach_ != nullptr ? 1 : 0;
    gate_.work = pendingWorkIsServiceable(core_) ? &core_.pendingWork : &kNothingServiceable;
    gate_.callRegister = ring.cachedJalrRegister().value_or(kRegRa);
    gate_.callTarget = ring.cachedJalTarget().value_or(rec::kGateNeverPc);
    gate_.stopPcs = {slice != nullptr && slice->hasReturn ? slice->returnAddress : rec::kGateNeverPc,
                     ring.count > 0 ? ring.entries[(ring.count - 1) % ring.entries.size()].ra : rec::kGateNeverPc};
    NativeDispatchPort* registry = core_.overrideRegistry.get();
    gate_.quietEntries = registry != nullptr ? registry->classificationCache().data() : nullptr;
    gate_.generation = &core_.classificationGeneration;
    DispatchRing& kept = core_.dispatchRing;
    gate_.ring = {.entries = &kept.entries[0].pc, .ram = core_.ram.data()};
}

int Executor::onFallbackRequest(std::uint32_t reason, std::uint32_t pc) {
    if (slice_ == nullptr) outsideExecution();
    // A load-delay hazard is the interpreter's to resolve and costs the policy nothing.
    if (reason == static_cast<std::uint32_t>(FallbackReason::LoadDelayHazard)) return 0;
    if (slice_->admittedFallbacks < slice_->policy.limit) {
        ++slice_->admittedFallbacks;
        return 0;
    }
    slice_->refusedPc = pc;
    slice_->refusedReason = reason;
    return 1;
}

// Compiled code calls both COP2 notes without handing over or taking back the host's words
// (the gate, the fast paths' flags): they must touch nothing but the GTE and the vertex shadow.
void Executor::onCop2Op(std::uint32_t word) {
    GtePort* gte = core_.gte.get();
    if (gte == nullptr) return;
    gte->executeOn(word, state_->registers);
}

void Executor::onCop2Transfer(std::uint32_t word, std::uint32_t value) { noteShadowCop2Transfer(core_, word, value); }

}  // namespace psx
