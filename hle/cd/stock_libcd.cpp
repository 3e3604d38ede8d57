// The library's entries as hardware services, its two variants and the host-run ready loop.

#include "hle/cd/stock_libcd.hpp"

#include <array>
#include <optional>

#include "devices/cd/cd_controller.hpp"
#include "hle/cd/stock_cd_context.hpp"
#include "hle/hardware_services.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "machine/run_stop.hpp"

namespace psx::cd {

namespace {

constexpr std::uint32_t kReadyLoopLimit = 65'536;
constexpr std::uint32_t kDataReady = 1;

// What a command entry answers in v0: the command-status entry 0 for an accepted command, the
// others 1; only the no-result entry passes no result pointer.
enum class CommandEntryKind : std::uint8_t { Status, Plain, NoResult };

// The request is copied from the registers before prepareCommand, which can run guest callbacks.
// NoResult ignores a2, which holds no pointer for that entry and must not be written through.
template <CommandEntryKind Kind>
void serveCommandEntry(Core& core) {
    const StockCdCommand command{static_cast<std::uint8_t>(core.regs[kRegA0]), core.regs[kRegA0 + 1],
                                 Kind == CommandEntryKind::NoResult ? 0 : core.regs[kRegA0 + 2]};
    StockLibcd* library = stockCdOf(core).state.library;
    if (library != nullptr) library->prepareCommand(core);
    const bool accepted = runStockCdCommand(core, command);
    if constexpr (Kind == CommandEntryKind::Status) core.regs[kRegV0] = accepted ? 0 : 1;
    else core.regs[kRegV0] = accepted ? 1 : 0;
}

// The ready loop's hold on the machine: the caller gets its registers back and the loop is free
// again however it ends, also when the custom exit's return from the exception unwinds through
// a ready callback.
class ReadyLoopScope {
public:
    // Copies the whole register file, since a guest callback may change any register.
    ReadyLoopScope(Core& core, StockCdState& state) : core_(core), state_(state), saved_(core.regs) {
        state_.readyLoopBusy = 1;
    }
    ~ReadyLoopScope() {
        core_.regs = saved_;
        state_.readyLoopBusy = 0;
    }
    ReadyLoopScope(const ReadyLoopScope&) = delete;
    ReadyLoopScope& operator=(const ReadyLoopScope&) = delete;

private:
    Core& core_;
    StockCdState& state_;
    std::array<std::uint32_t, kRegisterCount> saved_;
};

// No sectors are ever left to wait for, as serveCdRead moves the whole transfer before it returns.
void serveReadSync(Core& core) {
    if (const std::uint32_t result = core.regs[kRegA0 + 1]; result != 0) writeGuestZeros(core, result, 8);
    core.regs[kRegV0] = 0;
}

// Answers 2, complete, at once, with the answer runStockCdCommand latched; that is eight zeros
// after a refusal or a command without an answer.
void serveSync(Core& core) {
    const StockCd cd = stockCdOf(core);
    if (const std::uint32_t result = core.regs[kRegA0 + 1]; result != 0)
        writeGuestBytes(core, result, cd.state.latchedResult);
    core.regs[kRegV0] = 2;
}

}  // namespace

std::uint8_t StockLibcd::deliverOwedCompletion(Core&) { return 0; }

ExecutionResult StockLibcd::callReadyCallback(Core& core, std::uint32_t callback) {
    const std::uint32_t arguments[] = {kDataReady, 0};
    return dispatchGuestWithArguments(core, callback, arguments, defaultGuestCallBudget(core));
}

void StockLibcd::onReadStarted(Core& core) {
    // With a zero readEntry the data of a started read reaches the game through its ready
    // callback, which is run here before the command entry returns.
    if (readEntry == 0) runReadyLoop(core);
}

void StockLibcd::onStockReadDelivered(Core&, const StockRead&, std::uint8_t) {}

std::uint8_t GuestInterruptLibcd::deliverOwedCompletion(Core& core) {
    return usesGuestInterrupts() ? deliverReadyCompletion(core, readySlot, completionCode) : 0;
}

// No ready loop here: the callback comes from deliverOwedCompletion instead.
void GuestInterruptLibcd::onReadStarted(Core&) {}

// Only a value of exactly 1 owes completions. A full queue is logged by oweStockCompletion and
// doesn't change the read's result.
void GuestInterruptLibcd::onStockReadDelivered(Core& core, const StockRead& read, std::uint8_t mode) {
    if (oweCompletions == 1 && usesGuestInterrupts())
        oweStockCompletion(core, read.startLba, read.sectors, mode, completionAtOnce != 0);
}

// The machine keeps a plain pointer to this object, so the library has to outlive its use there.
void StockLibcd::install(hle::CdMachine& machine, hle::HardwareServiceTable& table) {
    machine.stock.library = this;
    // Set for a title with a ready slot but no guest interrupts, whose callbacks the host calls.
    if (machine.cdc != nullptr) machine.cdc->hostPaced = readySlot != 0 && !usesGuestInterrupts();
    hle::registerHardwareService(table, readEntry, serveCdRead);
    hle::registerHardwareService(table, readSyncEntry, serveReadSync);
    hle::registerHardwareService(table, commandStatusEntry, serveCommandEntry<CommandEntryKind::Status>);
    hle::registerHardwareService(table, commandEntry, serveCommandEntry<CommandEntryKind::Plain>);
    hle::registerHardwareService(table, commandEntryB, serveCommandEntry<CommandEntryKind::Plain>);
    hle::registerHardwareService(table, commandNoResultEntry, serveCommandEntry<CommandEntryKind::NoResult>);
    hle::registerHardwareService(table, syncEntry, serveSync);
    hle::registerHardwareService(table, searchFileEntry, serveCdSearchFile);
    hle::registerHardwareService(table, getSectorEntry, serveCdGetSector);
}

// Takes the place of a read's data-ready interrupts: calls the guest's ready callback over and
// over until it pauses or stops the drive, clears its slot or ends in something other than a
// return, or until the limit is reached.
void StockLibcd::runReadyLoop(Core& core) {
    StockCdState& state = stockCdOf(core).state;
    // A callback that starts a read comes back here; the busy flag keeps it from nesting a second
    // loop.
    if (readySlot == 0 || state.readyLoopBusy != 0) return;
    state.readyLoopReading = 1;
    std::uint32_t count = 0;
    std::optional<ExecutionResult> stop;
    {
        const ReadyLoopScope scope(core, state);
        for (; count < kReadyLoopLimit; ++count) {
            // Read on each pass, as the callback may replace or clear itself.
            const std::uint32_t callback = core.read32(readySlot);
            if (state.readyLoopReading == 0 || callback == 0) break;
            ExecutionResult result = callReadyCallback(core, callback);
            if (result.kind != ExitKind::GuestReturn) {
                // Kept until the scope has put the caller's registers back, then posted.
                stop = std::move(result);
                break;
            }
        }
    }
    if (stop) {
        postResult(core, std::move(*stop));
        return;
    }
    // The count equals the limit only when no break ended the loop, so 65,536 full passes count as
    // an abandoned read.
    if (count < kReadyLoopLimit)
        log::logf(log::kDebug, "cd", "stock read complete: {} ready-callback invocation(s)", count);
    else
        log::logf(log::kError, "cd",
                  "stock read did not terminate after {} sectors; the guest never issued Pause/Stop. Read abandoned; "
                  "treat its data as incomplete.",
                  kReadyLoopLimit);
}

}  // namespace psx::cd
