// The guest's chain of interrupt elements, the guest-handler scope and interrupt delivery.

#include <cstdlib>

#include "hle/bios_hle.hpp"
#include "machine/code_images.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "machine/run_stop.hpp"

namespace psx::hle {

namespace {

constexpr std::uint64_t kDeclinedReportPeriod = 200'000;
// Together with the period this ends the reports at 1,200,000 declined deliveries.
constexpr std::uint32_t kMaxDeclinedReports = 6;
constexpr std::uint32_t kCdLine = 2;
constexpr std::uint8_t kCdCompletionPostedStop = 3;

log::Channel g_irqChannel{"irq"};

// Holds the CD controller's owed completions for one delivery, when no outer delivery holds them.
class CdCompletionHold {
public:
    explicit CdCompletionHold(BiosServices* services)
        : services_(services), held_(services != nullptr && services->holdCdCompletions()) {}
    // Releases only a hold this object obtained, so a nested delivery leaves the outer one's hold
    // in place. held_ is false without services, so the null pointer is never used.
    ~CdCompletionHold() {
        if (held_) services_->releaseCdCompletions();
    }
    CdCompletionHold(const CdCompletionHold&) = delete;
    CdCompletionHold& operator=(const CdCompletionHold&) = delete;

private:
    BiosServices* services_;
    bool held_;
};

ExecutionResult runRoutine(Core& core, std::uint32_t entry) {
    return dispatchGuestWithArguments(core, entry, {}, defaultGuestCallBudget(core));
}

}  // namespace

// Saves all registers and marks a handler as running. Only the outermost scope moves to the kernel
// stack and sets the return sentinel; a nested one keeps the current sp, because the outer
// handler's frames are still on that stack.
GuestHandlerScope::GuestHandlerScope(BiosHle& bios)
    : bios_(bios), saved_(bios.core().regs), wasInHandler_(bios.inHandler != 0) {
    bios_.inHandler = 1;
    if (!wasInHandler_) {
        bios_.core().regs[kRegSp] = kKernelStackTop;
        bios_.core().regs[kRegRa] = kReturnSentinel;
    }
}

// Puts back every register, so a handler's result in v0 has to be read before the scope ends.
GuestHandlerScope::~GuestHandlerScope() {
    bios_.inHandler = wasInHandler_ ? 1 : 0;
    bios_.core().regs = saved_;
}

void BiosHle::enqueueInterrupt(std::uint32_t priority, std::uint32_t element) {
    if (element == 0) return;
    // Removing the element first means it is never in the chain twice, and that one already
    // registered can change priority even when the chain is full.
    dequeueInterrupt(element);
    if (chainCount == kInterruptChainMax) {
        log::logf(log::kWarn, "irq",
                  "interrupt chain full ({}) — dropping elem 0x{:08X}. Raise IRQ_CHAIN_MAX; a silently dropped handler "
                  "is an interrupt that never gets serviced.",
                  kInterruptChainMax, element);
        return;
    }
    std::uint32_t at = chainCount;
    // Lower numbers run first, and the strict comparison keeps equal priorities in order of
    // arrival. Adding priority 1 to 0, 2, 2 shifts both 2s up and lands at index 1; adding another
    // 2 goes to the end.
    for (; at > 0 && chainPriorities[at - 1] > priority; --at) {
        chainElements[at] = chainElements[at - 1];
        chainPriorities[at] = chainPriorities[at - 1];
    }
    chainElements[at] = element;
    chainPriorities[at] = priority;
    ++chainCount;
    log::logf(log::kInfo, "irq", "registered interrupt element 0x{:08X} prio={} (chain now {})", element, priority,
              chainCount);
}

// Closes the gap without changing the order of the rest; an element that is not in the chain is
// ignored.
void BiosHle::dequeueInterrupt(std::uint32_t element) {
    for (std::uint32_t i = 0; i < chainCount; ++i) {
        if (chainElements[i] != element) continue;
        for (std::uint32_t j = i + 1; j < chainCount; ++j) {
            chainElements[j - 1] = chainElements[j];
            chainPriorities[j - 1] = chainPriorities[j];
        }
        --chainCount;
        return;
    }
}

ExecutionResult BiosHle::callGuestHandler(std::uint32_t entry) {
    GuestHandlerScope scope(*this);
    return runRoutine(core_, entry);
}

bool BiosHle::canDeliverInterrupts() const {
    return irqEnabled != 0 && inHandler == 0 && core_.dispatchPc == 0;
}

bool BiosHle::interruptsDue() { return wantsDelivery(services_ != nullptr && services_->cdUsesGuestInterrupts()); }

// A pending interrupt counts only if something can receive it: a chain element, an installed
// custom exit or a guest that takes CD interrupts.
bool BiosHle::wantsDelivery(bool cdGuest) {
    return core_.pendingInterrupts() != 0 && (chainCount != 0 || customExit != 0 || cdGuest);
}

// The pending bit stays set while a DMA completion is owed or an interrupt still has a receiver.
void BiosHle::clearPendingIfIdle(bool cdGuest) {
    if (core_.dma.owed == 0 && !wantsDelivery(cdGuest)) core_.pendingWork &= ~kPendingInterrupt;
}

void BiosHle::countDeclinedDelivery() {
    if (!g_irqChannel.enabled()) return;
    // Each declined delivery counts under one cause, tested in this order: a nested delivery
    // inside a critical section counts as critical section.
    if (irqEnabled == 0) ++declinedCriticalSection;
    else if (inHandler != 0) ++declinedNested;
    else ++declinedTransient;
    const std::uint64_t total = declinedCriticalSection + declinedNested + declinedTransient;
    if (total % kDeclinedReportPeriod != 0 || declinedReports >= kMaxDeclinedReports) return;
    ++declinedReports;
    log::logf(log::kInfo, "irq", "delivery declined {} times: critical-section={} nested={} transient={} (irq_enabled={} now)",
              total, declinedCriticalSection, declinedNested, declinedTransient, irqEnabled);
}

// Only reports. The caller runs the routine whether or not its address lies in a loaded image.
void BiosHle::warnElementOutsideImages(std::string_view kind, std::uint32_t element, std::uint32_t address,
                                       std::uint32_t slotAddress) {
    if (core_.codeImages().find(address)) return;
    log::logf(log::kError, "irq", "interrupt element 0x{:08X} has {} 0x{:08X} at [0x{:08X}] in no loaded code image; mask=0x{:08X}",
              element, kind, address, slotAddress, core_.read32(element));
}

void BiosHle::acknowledgeOwedDma() {
    for (std::uint32_t channel = 0; channel < kDmaChannelCount; ++channel) {
        if ((core_.dma.owed & (1u << channel)) == 0) continue;
        log::logf(log::kDebug, "dmairq", "owed ch{} -> callback {:08X} ({}){}", channel, 0, "direct registry",
                  inHandler != 0 ? "  DEFERRED: a guest callback is running" : "");
        // While a handler runs the channel stays owed, and a later delivery acknowledges it.
        if (inHandler != 0) continue;
        core_.dma.owed &= ~(1u << channel);
        // The interrupt flags of DICR start at bit 24, so channel 2 clears bit 26.
        core_.dma.dicr &= ~(1u << (24 + channel));
    }
}

// Walks the chain in priority order. A verifier that leaves 0 in v0 declines and the walk goes on;
// otherwise its v0 becomes the handler's a0. The first handler that runs claims the delivery and
// ends the walk. False means postResult stopped a guest run, and the caller must deliver nothing
// more.
bool BiosHle::runInterruptChain(std::uint32_t mask, bool& claimed) {
    GuestHandlerScope scope(*this);
    for (std::uint32_t i = 0; i < chainCount; ++i) {
        const std::uint32_t element = chainElements[i];
        const std::uint32_t handler = core_.read32(element + 4);
        const std::uint32_t verifier = core_.read32(element + 8);
        if (verifier != 0) {
            warnElementOutsideImages("verifier", element, verifier, element + 8);
            if (!postResult(core_, runRoutine(core_, verifier))) return false;
            if (core_.regs[kRegV0] == 0) continue;
        }
        // Without a handler the element claims nothing, even if its verifier accepted, so later
        // elements still get their turn.
        if (handler == 0) continue;
        core_.regs[kRegA0] = core_.regs[kRegV0];
        warnElementOutsideImages("handler", element, handler, element + 4);
        log::logf(log::kDebug, "irq", "delivering: elem 0x{:08X} handler 0x{:08X} (I_STAT&I_MASK=0x{:03X})", element,
                  handler, mask);
        if (!postResult(core_, runRoutine(core_, handler))) return false;
        claimed = true;
        break;
    }
    return true;
}

void BiosHle::takeInstalledCustomExit() {
    GuestHandlerScope scope(*this);
    // restoreJmpBuf leaves ra out, so the exit runs with this sentinel and not with the ra saved
    // in the buffer.
    core_.regs[kRegRa] = kReturnSentinel;
    customExitActive = 1;
    const std::uint8_t result = takeCustomExit(customExit, customExceptionExit);
    customExitActive = 0;
    // Only 1, an exit ended by ReturnFromException, is accepted. 0 means there was nothing to run,
    // for example a zero entry in the buffer; 2 means the exit's run came back without B0:0x17.
    if (result != 1) {
        log::logf(log::kError, "irq", "custom exception exit violated B0:0x17 contract (result={})", result);
        std::abort();
    }
}

// Owed DMA is acknowledged before the checks, so that happens even with interrupts disabled. Then
// come the chain, the CD completion and the custom exit, in that order, all under one hold on the
// CD completions.
void BiosHle::deliverInterrupts(Core& core) {
    (void)core;  // the kernel serves its own machine's Core
    const CdCompletionHold hold(services_);
    acknowledgeOwedDma();
    if (inHandler != 0 || irqEnabled == 0) return countDeclinedDelivery();
    const bool cdGuest = services_ != nullptr && services_->cdUsesGuestInterrupts();
    if (wantsDelivery(cdGuest)) {
        // inHandler and irqEnabled have passed by now, so only a nonzero dispatchPc can still
        // decline here.
        if (!canDeliverInterrupts()) return countDeclinedDelivery();
        const std::uint32_t mask = core_.pendingInterrupts();
        bool claimed = false;
        if (!runInterruptChain(mask, claimed)) return;
        // A mask is reported again only after a different one, so an interrupt that stays
        // unclaimed does not log on every delivery.
        if (!claimed && mask != lastUnclaimedMask) {
            lastUnclaimedMask = mask;
            log::logf(log::kInfo, "irq",
                      "pending I_STAT&I_MASK=0x{:03X}; no SysEnq element claimed it ({} in chain), custom exception exit {}",
                      mask, chainCount, customExit != 0 ? "installed" : "not installed");
        }
        // The CD completion goes out if no element claimed the delivery, or if one did but the CD
        // line is still pending. A posted stop leaves at once, before the custom exit.
        if (cdGuest && (!claimed || core_.interruptPending(kCdLine)) &&
            services_->deliverOwedCdCompletion(core_) == kCdCompletionPostedStop)
            return;
        if (customExit != 0) takeInstalledCustomExit();
    }
    // Asks again whether anything is pending, since the handlers may have acknowledged it in the
    // meantime.
    clearPendingIfIdle(cdGuest);
}

}  // namespace psx::hle
