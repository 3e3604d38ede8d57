// The watch over chosen guest store instructions: arming it through the recompiler's pc hooks,
// and what each stop before and after a watched store records.

#include <algorithm>

#include "machine/core.hpp"
#include "machine/executor/executor.hpp"

namespace psx {

namespace {

constexpr int kRefusedInvalid = rec::kErrInvalid;
constexpr int kRefusedBusy = rec::kErrBusy;

// Phase 0 is the stop before the store, and other values count as after it. The executor pointer
// is the one setStoreObserver registered, so that Executor must outlive the hook.
void storeHook(rec::RecompilerState*, std::uint32_t pc, std::uint32_t phase, std::uint32_t cycle, void* executor) {
    static_cast<Executor*>(executor)->onStoreHook(pc, phase != 0, cycle);
}

}  // namespace

// An empty list with a null observer disarms the watch. Refusals return before observer_ is
// replaced, so the earlier table and its counts remain.
Executor::ObserverStatus Executor::setStoreObserver(std::span<const std::uint32_t> pcs, StoreObserverPort* observer) {
    if (pcs.empty() && observer != nullptr) return ObserverStatus::Invalid;
    if (pcs.size() > ObservedStoreTable::kCapacity) return ObserverStatus::Invalid;
    if (!ensureInit()) return ObserverStatus::NoRecompiler;
    if (pcHookInstaller_ == nullptr) {
        if (!pcs.empty()) return ObserverStatus::Refused;
    } else {
        const bool hooked = observer != nullptr;
        const int answer = pcHookInstaller_(state_, pcs, hooked ? storeHook : nullptr, hooked ? this : nullptr);
        if (answer == kRefusedInvalid) return ObserverStatus::Invalid;
        if (answer == kRefusedBusy) return ObserverStatus::Busy;
        if (answer != 0) return ObserverStatus::Refused;
    }

    // Replaced only once the recompiler has agreed; arming the same pcs again also starts every
    // count from zero.
    observer_ = ObservedStoreTable{};
    if (pcs.empty()) return ObserverStatus::Done;
    observer_.observer = observer;
    observer_.count = static_cast<std::uint32_t>(pcs.size());
    observer_.armed = true;
    // The capacity check above keeps i inside the array. A pc listed twice fills two entries, but
    // the search in onStoreHook stops at the first, so the second stays at zero.
    for (std::uint32_t i = 0; i < observer_.count; ++i) observer_.entries[i].pc = pcs[i];
    return ObserverStatus::Done;
}

void Executor::onStoreHook(std::uint32_t pc, bool after, std::uint32_t hookValue) {
    const auto watched = std::span(observer_.entries).first(observer_.count);
    auto entry = std::ranges::find(watched, pc, &ObservedStore::pc);
    if (entry == watched.end()) {
        ++observer_.unmatched;
        return;
    }
    // The word is split as a MIPS store: 0xAFBF0014 gives base register 29, data register 31 and
    // offset 20.
    const std::uint32_t word = core_.read32(pc);
    const rec::GuestRegisters& registers = *rec::recompilerRegisters(state_);
    StoreWrite write{.base = (word >> 21) & 31,
                     .data = (word >> 16) & 31,
                     .offset = static_cast<std::int16_t>(word & 0xFFFF),
                     .valid = true};
    // The offset is sign-extended and the sum wraps at 32 bits: base 0x80100000 with offset -4
    // gives 0x800FFFFC.
    write.address = registers.gpr[write.base] + static_cast<std::uint32_t>(write.offset);
    write.value = registers.gpr[write.data];

    if (!after) {
        ++entry->before;
        // Compare before last is overwritten below. Stores to A, A, then B count one change; the
        // first stop has no valid last and counts none.
        if (entry->last.valid && entry->last.address != write.address) ++entry->addressChanges;
        if (!entry->last.valid) {
            entry->first = write;
            entry->firstSeen = true;
        }
        entry->previous = entry->last;
        entry->last = write;
    } else {
        ++entry->after;
    }
    ++observer_.observations;
    if (observer_.observer == nullptr) return;
    // The pointers lead to the recompiler's live registers, not to copies, so an observer that
    // needs them later must copy them during the call.
    observer_.observer->onObservation({.pc = pc,
                                       .after = after,
                                       .hookValue = hookValue,
                                       .word = word,
                                       .write = write,
                                       .registers = registers.gpr.data(),
                                       .cop0 = registers.cp0.data(),
                                       .gteData = registers.cp2d.data(),
                                       .gteControl = registers.cp2c.data()});
}

}  // namespace psx
