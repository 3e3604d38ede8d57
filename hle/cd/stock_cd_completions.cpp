// Owed read completions: a CdRead served on the host owes the game the read's data-ready
// interrupt, the controller raises it when the drive would have finished, and the BIOS interrupt
// delivery hands it to the game's read callback in an interrupt-handler context.

#include <algorithm>
#include <array>

#include "hle/bios_hle.hpp"
#include "hle/cd/stock_cd_context.hpp"
#include "hle/cd/stock_libcd.hpp"
#include "machine/game_hardware.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "machine/run_stop.hpp"

namespace psx::cd {

namespace {

constexpr std::uint32_t kCdLine = 1u << 2;
// 0 stays free for a library that delivers nothing through guest interrupts.
constexpr std::uint8_t kNothingDelivered = 1;
constexpr std::uint8_t kCallbackReturned = 2;
constexpr std::uint8_t kCallbackDidNotReturn = 3;

// Callers go through stockCdOf first, which aborts without a machine, so core.game is set here.
InterruptController& interruptsOf(Core& core) { return core.game->interrupts; }

// Writes a controller port in a bank, putting the guest's bank back afterwards.
void writeBankedPort(Cdc& cdc, std::uint8_t bank, std::uint32_t port, std::uint8_t value) {
    const auto saved = static_cast<std::uint8_t>(cdc.indexRegister);
    cdc.writeRegister(0, bank);
    cdc.writeRegister(port, value);
    cdc.writeRegister(0, saved);
}

}  // namespace

bool oweStockCompletion(Core& core, std::uint32_t lba, std::uint32_t sectors, std::uint8_t mode, bool atOnce) {
    // An empty read owes nothing, and that is not logged as an error.
    if (sectors == 0) return false;
    StockCd cd = stockCdOf(core);
    if (!cd.cdc.oweReadCompletion(lba, sectors, mode, atOnce)) {
        log::logf(log::kError, "cd",
                  "stock CdRead of {} sector(s) completed but its completion could NOT be queued: four completions are "
                  "already owed or the response queue is full, so the guest's ready callback will not run for this read",
                  sectors);
        return false;
    }
    const InterruptController& interrupts = interruptsOf(core);
    const bool enabled = cd.machine.kernel != nullptr && cd.machine.kernel->irqEnabled != 0;
    log::logf(log::kDebug, "cdirq",
              "stock CdRead of {} sector(s) owes its data-ready completion{} (I_STAT=0x{:03X} I_MASK=0x{:03X}, "
              "interrupts {})",
              sectors, atOnce ? " at once" : " after the drive time", interrupts.stat, interrupts.mask,
              enabled ? "enabled" : "disabled");
    return true;
}

// Returns the interrupt type, or 0 with a zeroed buffer when none is raised. The response is
// drained before the acknowledge below, while it still belongs to this interrupt.
std::uint8_t takeCdResult(Core& core, std::span<std::uint8_t> buffer) {
    StockCd cd = stockCdOf(core);
    std::ranges::fill(buffer, 0);
    const std::uint8_t type = cd.cdc.currentInterrupt();
    if (type == 0) return 0;
    cd.cdc.drainResponse(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    cd.cdc.irqPending = false;
    interruptsOf(core).stat &= ~kCdLine;
    // The flag register takes ones to clear, so writing type 3 back clears bits 0 and 1, the same
    // bits that were set.
    writeBankedPort(cd.cdc, 1, 3, type);
    core.pollInterrupts();
    // Set whatever the poll found, so interrupts are looked at again after the acknowledge.
    core.pendingWork |= kPendingInterrupt;
    return type;
}

// Hands one owed data-ready interrupt to the guest callback whose address the slot holds. Nothing
// is taken from the controller until every check has passed, so a withheld completion stays raised
// and can be tried again.
std::uint8_t deliverReadyCompletion(Core& core, std::uint32_t slot, std::uint8_t code) {
    StockCd cd = stockCdOf(core);
    if (cd.machine.kernel == nullptr) return kNothingDelivered;
    hle::BiosHle& bios = *cd.machine.kernel;
    if ((core.pendingInterrupts() & kCdLine) == 0 || cd.cdc.currentInterrupt() != 1) return kNothingDelivered;
    if (!bios.canDeliverInterrupts()) {
        // Counts attempts, not completions: one that is withheld twice and then delivered logs as
        // 1 of 3.
        ++bios.cdCompletionsWithheld;
        log::logf(log::kDebug, "cdirq",
                  "CD data-ready owed, deferred (a guest interrupt handler is running); {} of {} delivered", bios.cdCompletionsDelivered, bios.cdCompletionsDelivered + bios.cdCompletionsWithheld);
        return kNothingDelivered;
    }
    // The slot is a guest variable read at each delivery, so the game may change or clear its
    // callback between reads.
    const std::uint32_t callback = slot != 0 ? core.read32(slot) : 0;
    if (callback == 0) {
        ++bios.cdCompletionsWithheld;
        log::logf(log::kDebug, "cdirq",
                  "CD data-ready owed, nothing installed: slot 0x{:08X} holds 0x{:08X} ({} of {} delivered)", slot, callback, bios.cdCompletionsDelivered, bios.cdCompletionsDelivered + bios.cdCompletionsWithheld);
        return kNothingDelivered;
    }
    std::array<std::uint8_t, 1> status{};
    // The interrupt is acknowledged before the callback runs, so the callback doesn't find the
    // same one still raised.
    takeCdResult(core, status);
    // Clears the request register, so no data transfer stays requested when the callback starts.
    writeBankedPort(cd.cdc, 0, 3, 0);
    ++bios.cdCompletionsDelivered;
    log::logf(log::kDebug, "cdirq",
              "CD data-ready -> callback 0x{:08X} (slot 0x{:08X}, controller status 0x{:02X}, a0={} a1={}); {} of {} "
              "delivered",
              callback, slot, status[0], code, 0, bios.cdCompletionsDelivered,
              bios.cdCompletionsDelivered + bios.cdCompletionsWithheld);
    ExecutionResult result;
    {
        // Ends before postResult, so the handler state covers just the jump buffer restore and the
        // guest call.
        const hle::GuestHandlerScope scope(bios);
        bios.restoreJmpBuf(bios.customExit);
        const std::uint32_t arguments[] = {code, 0};
        result = dispatchGuestWithArguments(core, callback, arguments, defaultGuestCallBudget(core));
    }
    return postResult(core, std::move(result)) ? kCallbackReturned : kCallbackDidNotReturn;
}

bool stockCdUsesGuestInterrupts(Core& core) {
    const hle::CdMachine* machine = hle::cdMachineOf(core);
    return machine != nullptr && machine->stock.library != nullptr && machine->stock.library->usesGuestInterrupts();
}

// Returns 0 without a machine or library, distinct from the three codes deliverReadyCompletion
// gives.
std::uint8_t deliverOwedStockCompletion(Core& core) {
    const hle::CdMachine* machine = hle::cdMachineOf(core);
    if (machine == nullptr || machine->stock.library == nullptr) return 0;
    return machine->stock.library->deliverOwedCompletion(core);
}

// Returns true only to the caller that set the hold. The hold is a flag, not a count, so a nested
// caller that gets false must leave the release to the outer one.
bool holdOwedCompletions(Core& core) {
    hle::CdMachine* machine = hle::cdMachineOf(core);
    if (machine == nullptr || machine->cdc == nullptr || machine->cdc->owedHold) return false;
    machine->cdc->owedHold = true;
    return true;
}

void releaseOwedCompletions(Core& core) {
    hle::CdMachine* machine = hle::cdMachineOf(core);
    if (machine == nullptr || machine->cdc == nullptr) return;
    machine->cdc->owedHold = false;
    // Polls at once, as the hold may have kept back a completion that was due.
    core.game->timing.pollCd();
}

}  // namespace psx::cd
