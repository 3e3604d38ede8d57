/*
 * Passes control between guest and host code in both directions. An address served by the host
 * goes to dispatchBoundary, which classifies it, asks the journal if there is one, and runs the
 * matching routine so that it ends like a guest return to ra. Host code that wants a guest routine
 * run goes through runTracked, which enters the executor with the call stack and dispatch ring
 * kept up to date. Both directions share the Core's registers, its dispatch pc and its run-stop
 * slot, and scope objects put back what a call changed.
 */
#include "hle/guest_dispatch.hpp"

#include <cstdlib>

#include "hle/classification.hpp"
#include "hle/kernel_pads.hpp"
#include "machine/code_images.hpp"
#include "machine/executor/executor.hpp"
#include "machine/guest_call/guest_call.hpp"

namespace psx::hle {

namespace {

constexpr std::uint32_t kRegT1 = kRegT0 + 1;

// Kind codes told to the side-effect journal.
constexpr std::uint8_t kJournalOverride = 2;
constexpr std::uint8_t kJournalService = 3;
constexpr std::uint8_t kJournalBiosCall = 4;
constexpr std::uint8_t kJournalPadEntry = 5;

ExecutionResult fault(std::uint32_t address, const char* detail) { return {ExitKind::Fault, address, 0, detail}; }

// Nothing runs: the call returns to its caller at once.
ExecutionResult returnToCaller(Core& core) {
    // No result register is written, so the caller finds in v0 and v1 whatever they held before.
    const std::uint32_t ra = core.regs[kRegRa];
    core.regs[kRegPc] = ra;
    return {ExitKind::GuestReturn, ra, 0, {}};
}

class CallStackEntry {
public:
    CallStackEntry(Core& core, std::uint32_t address) : stack_(core.callStack) { stack_.push(address); }
    ~CallStackEntry() {
        // Keeps the depth from passing below zero if the stack was emptied during the call.
        if (stack_.depth > 0) --stack_.depth;
    }
    CallStackEntry(const CallStackEntry&) = delete;
    CallStackEntry& operator=(const CallStackEntry&) = delete;

private:
    GuestCallStack& stack_;
};

// The entry stays written; only the counter goes back.
class RingEntry {
public:
    RingEntry(Core& core, std::uint32_t pc, std::uint32_t ra) : ring_(core.dispatchRing), count_(ring_.count) {
        // The mask works as a remainder only when the ring's size is a power of two: with 16
        // entries, count 18 lands in slot 2.
        ring_.entries[count_ & (ring_.entries.size() - 1)] = {pc, ra};
        ++ring_.count;
    }
    ~RingEntry() { ring_.count = count_; }
    RingEntry(const RingEntry&) = delete;
    RingEntry& operator=(const RingEntry&) = delete;

private:
    DispatchRing& ring_;
    std::uint64_t count_;
};

// Inside a host routine the pc names that routine; a guest call made from it must not move it.
class NestedPcRestore {
public:
    explicit NestedPcRestore(Core& core) : core_(core), pc_(core.regs[kRegPc]), nested_(core.dispatchPc != 0) {}
    ~NestedPcRestore() {
        // Outside a host routine the pc stays where the run left it, so that execution can go on
        // from there.
        if (nested_) core_.regs[kRegPc] = pc_;
    }
    NestedPcRestore(const NestedPcRestore&) = delete;
    NestedPcRestore& operator=(const NestedPcRestore&) = delete;

private:
    Core& core_;
    std::uint32_t pc_;
    bool nested_;
};

class SuppressedOverride {
public:
    // With the override set aside, running its address reaches the guest's own code instead of
    // entering the native again.
    SuppressedOverride(Core& core, const OverrideKey& key) : registry_(overrideRegistryOf(core)) {
        if (registry_ != nullptr) registry_->suppress(key);
    }
    ~SuppressedOverride() {
        if (registry_ != nullptr) registry_->unsuppress();
    }
    SuppressedOverride(const SuppressedOverride&) = delete;
    SuppressedOverride& operator=(const SuppressedOverride&) = delete;

private:
    OverrideRegistry* registry_;
};

// The routine and the pc are separate because runOriginal may enter at a pc other than the
// routine's start and still be recorded under its address.
struct GuestRun {
    std::uint32_t routine = 0;  // what the ring, and the call stack when asked, record
    std::uint32_t pc = 0;
    std::uint32_t returnAddress = 0;
    bool onCallStack = true;
};

// The call-stack entry is optional, but the ring records every run. The scopes unwind after the
// executor's result is formed, so restoring the pc register does not alter the result.
ExecutionResult runTracked(Core& core, const GuestRun& run, GuestBudget budget) {
    NestedPcRestore keepPc(core);
    std::optional<CallStackEntry> call;
    if (run.onCallStack) call.emplace(core, run.routine);
    RingEntry ring(core, run.routine, run.returnAddress);
    return core.executor().runUntil(run.pc, run.returnAddress, budget);
}

// A boundary with nothing to serve it, such as address zero, falls through to the service code.
std::uint8_t journalKind(const Classification& found) {
    if (found.isPadEntry()) return kJournalPadEntry;
    if (found.biosLetter != 0) return kJournalBiosCall;
    if (found.isOverride()) return kJournalOverride;
    return kJournalService;
}

// Without a journal everything is admitted. For a BIOS call the number is the low byte of t1, and
// the flag is also true when there is no kernel to ask.
bool journalAdmits(Core& core, const Classification& found, std::uint32_t address, KernelBoundaryPort* kernel) {
    if (core.journal == nullptr) return true;
    const std::uint8_t kind = journalKind(found);
    std::uint32_t number = 0;
    bool flag = false;
    if (kind == kJournalBiosCall) {
        number = core.regs[kRegT1] & 0xFF;
        flag = kernel == nullptr || kernel->isServedCall(static_cast<char>(found.biosLetter), static_cast<std::uint8_t>(number));
    } else if (kind == kJournalPadEntry) {
        flag = true;
    }
    return core.journal->admitBoundary(kind, address, number, flag);
}

ExecutionResult dispatchBiosCall(Core& core, std::uint32_t address, char letter, KernelBoundaryPort* kernel) {
    // Read before the routine runs, since a served call may change the registers and the number is
    // still needed for the message.
    const std::uint8_t number = static_cast<std::uint8_t>(core.regs[kRegT1] & 0xFF);
    bool handled = false;
    ExecutionResult result =
        runHostRoutine(core, address, [&](Core&) { handled = kernel != nullptr && kernel->dispatch(letter, number); });
    if (handled) return result;
    log::logf(log::kError, "native-dispatch", "unimplemented BIOS {}0:0x{:02X}", letter, number);
    return fault(address, "unimplemented BIOS service");
}

}  // namespace

// The return address is noted on entry because the body may call guest routines, and those
// overwrite ra.
HostRoutineScope::HostRoutineScope(Core& core, std::uint32_t address)
    : core_(core), savedPc_(core.regs[kRegPc]), savedDispatchPc_(core.dispatchPc), returnAddress_(core.regs[kRegRa]) {
    core.regs[kRegPc] = address;
    core.dispatchPc = address;
}

HostRoutineScope::~HostRoutineScope() {
    core_.dispatchPc = savedDispatchPc_;
    // A nested routine gives the pc back to the one around it; the outermost leaves it where
    // finish put it.
    if (savedDispatchPc_ != 0) core_.regs[kRegPc] = savedPc_;
}

ExecutionResult HostRoutineScope::finish() {
    RunStop& slot = core_.runStop();
    if (!slot.posted()) {
        core_.regs[kRegPc] = returnAddress_;
        return {ExitKind::GuestReturn, returnAddress_, 0, {}};
    }
    // A posted stop with pc 0 names no place of its own, so the pc register goes to the noted
    // return address; otherwise the register is left alone. This is tested before take hands the
    // stop out of the slot.
    const bool resumesAtCaller = slot.result().pc == 0;
    ExecutionResult posted = *slot.take(returnAddress_, 0);
    if (resumesAtCaller) core_.regs[kRegPc] = returnAddress_;
    return posted;
}

// Looks the owner up at the time of the call, so the key follows whichever image is loaded there
// now.
std::optional<OverrideKey> ownerKey(Core& core, std::uint32_t address) {
    const std::optional<ImageIdentity> owner = core.codeImages().find(address);
    if (!owner) return std::nullopt;
    return OverrideKey{*owner, address};
}

ExecutionResult ambiguousImageFault(std::uint32_t address) { return fault(address, "ambiguous code-image identity"); }

ExecutionResult dispatchBoundary(Core& core, std::uint32_t address) {
    OverrideRegistry* registry = overrideRegistryOf(core);
    const Classification found = classifyGuestAddress(core, registry, address);
    if (found.kind == AddressKind::NoImage) {
        const bool claimed = core.codeImages().find(address).has_value();
        log::logf(log::kError, "native-dispatch",
                  "guest address 0x{:08X} resolves to zero or multiple active code images; image identity lookup: {}",
                  address, claimed ? "CLAIMED by an active image" : "claimed by none");
        return ambiguousImageFault(address);
    }
    // Plain guest code is refused here, not run; dispatchGuest is the entry that accepts both
    // kinds.
    if (found.kind == AddressKind::GuestCode) return fault(address, "guest address has no host service");

    KernelBoundaryPort* kernel = registry != nullptr ? registry->kernel() : nullptr;
    // A refused boundary is skipped whole, yet guest code sees an ordinary return.
    if (!journalAdmits(core, found, address, kernel)) return returnToCaller(core);

    if (found.hardwareService != nullptr) return runHostRoutine(core, address, found.hardwareService);
    if (found.isPadEntry()) {
        const auto entry = static_cast<std::uint8_t>(found.padEntry & 0xFF);
        return runHostRoutine(core, address, [entry](Core& routineCore) { KernelPads::entry(routineCore, entry); });
    }
    if (found.biosLetter != 0) return dispatchBiosCall(core, address, static_cast<char>(found.biosLetter), kernel);
    // Only physical address zero gets this far without a server, so a call through a null pointer
    // returns at once.
    if (!found.isOverride()) return returnToCaller(core);

    // Of the boundaries, only overrides are put on the guest call stack. The registry cannot be
    // null from here on, since an override is found only through it.
    CallStackEntry call(core, address);
    std::optional<ExecutionResult> result = registry->runOverride({found.overrideImage, found.overrideAddress});
    if (!result) return fault(address, "native override disappeared during dispatch");
    return std::move(*result);
}

// The run ends on reaching ra, so the caller must set ra first. Without a registry the kind is 0,
// which is GuestCode, and the address runs as plain code; an address in no image goes to
// dispatchBoundary, which answers with a fault.
ExecutionResult dispatchGuest(Core& core, std::uint32_t address, GuestBudget budget, std::string_view caller) {
    NestedPcRestore keepPc(core);
    OverrideRegistry* registry = overrideRegistryOf(core);
    const std::uint8_t kind = registry != nullptr ? registry->kindOf(address) : 0;
    if (kind != static_cast<std::uint8_t>(AddressKind::GuestCode)) {
        if (!core.codeImages().find(address))
            log::logf(log::kError, "native-dispatch",
                      "dispatchGuest was handed 0x{:08X}, which is in no loaded code image, via the entry classify "
                      "path (not a host-dispatch boundary); caller: {}",
                      address, caller);
        return dispatchBoundary(core, address);
    }
    return runTracked(core, {address, address, core.regs[kRegRa], true}, budget);
}

// Skips classification, the journal and the call stack: the caller has already chosen the body.
ExecutionResult invokeNativeAt(Core& core, std::uint32_t address, const NativeBody& body) {
    return runHostRoutine(core, address, body);
}

ExecutionResult runOriginal(Core& core, const OverrideKey& key, std::uint32_t pc, std::uint32_t returnAddress,
                            GuestBudget budget) {
    SuppressedOverride setAside(core, key);
    return runTracked(core, {key.address, pc, returnAddress, true}, budget);
}

// Not put on the call stack: inside an override started by dispatchBoundary the address is already
// there and would be listed twice.
ExecutionResult runOriginalToRa(Core& core, const OverrideKey& key, GuestBudget budget) {
    SuppressedOverride setAside(core, key);
    return runTracked(core, {key.address, key.address, core.regs[kRegRa], false}, budget);
}

ExecutionResult runGuestAt(Core& core, std::uint64_t call, GuestBudget budget) {
    // The low half is the pc: 0x8002000080010000 runs from 0x80010000 until 0x80020000.
    const auto pc = static_cast<std::uint32_t>(call);
    const auto returnAddress = static_cast<std::uint32_t>(call >> 32);
    return runTracked(core, {pc, pc, returnAddress, true}, budget);
}

ExecutionResult runOriginalChecked(Core& core, std::uint32_t address, GuestBudget budget) {
    const std::optional<OverrideKey> key = ownerKey(core, address);
    if (!key) return ambiguousImageFault(address);
    return runOriginalToRa(core, *key, budget);
}

// For callers that cannot go on without the routine's effects: any end other than a return stops
// the whole process.
void runOriginalOrAbort(Core& core, std::uint32_t address, GuestBudget budget, std::string_view label) {
    if (!requireReturn(runOriginalChecked(core, address, budget), label)) std::abort();
}

bool callOriginalGuest(Core& core, std::uint32_t address) {
    return postResult(core, runOriginalChecked(core, address, defaultGuestCallBudget(core)));
}

// Unlike callOriginalGuest this goes through classification, so an override or service at the
// address runs in place of the guest code. After false the native should return without more guest
// calls, as the posted stop is still waiting in the slot.
bool callGuest(Core& core, std::uint32_t address, std::string_view caller) {
    return postResult(core, dispatchGuest(core, address, defaultGuestCallBudget(core), caller));
}

}  // namespace psx::hle
