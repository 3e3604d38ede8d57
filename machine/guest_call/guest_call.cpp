/*
 * Runs guest routines on behalf of native code, either in one go or spread over several host
 * turns. A one-shot call loads the argument registers, dispatches and insists on a guest return. A
 * GuestCall is begun and then turned until it returns or fails; each suspension keeps the stop pc
 * and the register file, and the next turn puts the registers back, so other code may use them in
 * between. Runs go through the override registry when the Core has one, otherwise straight to the
 * executor. A pending call can also be saved as bytes and bound to a Core again on load.
 */
#include "machine/guest_call/guest_call.hpp"

#include <cstdlib>
#include <format>

#include "machine/clock_math.hpp"
#include "machine/code_images.hpp"
#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "machine/section_reader.hpp"

namespace psx {

namespace {

using state::putU32;

// One for each argument register a0 to a3; nothing here writes arguments to the guest stack.
constexpr std::size_t kMaxGuestArguments = 4;
// Bounds runToReturn, so a routine that never returns ends in a failed turn instead of an endless
// loop.
constexpr std::uint32_t kRunToReturnTurnCap = 65;

// The guest dispatch of the override registry; a machine without one has no overrides, so
// every entry is plain guest code and every routine's guest body is the routine itself.
ExecutionResult dispatchGuest(Core& core, std::uint32_t entry, GuestBudget budget, std::string_view label) {
    if (NativeDispatchPort* registry = core.overrideRegistry.get())
        return registry->dispatchGuest(core, entry, budget, label);
    // The run ends when control reaches the address in ra, so the caller must have set ra
    // beforehand.
    return core.executor().runUntil(entry, core.regs[kRegRa], budget);
}

// Used for the first turn only. The registry is not handed returnAddress here; GuestCall::begin
// has already put it in ra.
ExecutionResult startOriginal(Core& core, OverriddenRoutine routine, std::uint32_t returnAddress, GuestBudget budget) {
    if (NativeDispatchPort* registry = core.overrideRegistry.get()) return registry->runOriginal(core, routine, budget);
    return core.executor().runUntil(routine.address, returnAddress, budget);
}

// The return address is passed explicitly because ra may by now hold the address of a nested call
// made inside the routine.
ExecutionResult resumeOriginal(Core& core, OverriddenRoutine routine, std::uint32_t resumePc,
                               std::uint32_t returnAddress, GuestBudget budget) {
    if (NativeDispatchPort* registry = core.overrideRegistry.get())
        return registry->runOriginal(core, routine, resumePc, returnAddress, budget);
    return core.executor().runUntil(resumePc, returnAddress, budget);
}

// Reads the section front to back; any read past its end leaves it failed.
class SectionCursor {
public:
    explicit SectionCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Little-endian: bytes 78 56 34 12 give 0x12345678. A failed read yields 0, which lets
    // loadState read on and check failed() once near the end.
    std::uint32_t u32() {
        std::uint32_t value = 0;
        if (take(4))
            for (int i = 0; i < 4; ++i) value |= std::uint32_t{bytes_[at_ - 4 + i]} << (8 * i);
        return value;
    }
    std::uint8_t u8() { return take(1) ? bytes_[at_ - 1] : 0; }
    std::span<const std::uint8_t> bytes(std::size_t n) {
        return take(n) ? bytes_.subspan(at_ - n, n) : std::span<const std::uint8_t>{};
    }
    bool failed() const { return failed_; }
    std::size_t left() const { return bytes_.size() - at_; }

private:
    // Compares n with what is left instead of adding it to at_, so a huge damaged length cannot
    // overflow. A failure consumes nothing and makes every later read fail too.
    bool take(std::size_t n) {
        if (failed_ || n > left()) {
            failed_ = true;
            return false;
        }
        at_ += n;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

}  // namespace

// Continues a call to entry that stopped at resumePc. The registry is told both addresses, while
// the plain executor needs only the place to go on from and the address to stop at.
ExecutionResult resumeGuestAt(Core& core, std::uint32_t entry, std::uint32_t returnAddress, std::uint32_t resumePc,
                              GuestBudget budget) {
    if (NativeDispatchPort* registry = core.overrideRegistry.get())
        return registry->runGuestAt(core, entry, returnAddress, resumePc, budget);
    return core.executor().runUntil(resumePc, returnAddress, budget);
}

GuestBudget defaultGuestCallBudget(Core& core) {
    // A budget scoped on the run stop takes precedence; otherwise a call gets the length of one
    // video field, at the NTSC rate when no game is attached.
    if (const std::optional<GuestBudget>& scoped = core.runStop().scopedBudget()) return *scoped;
    const std::uint32_t rate = core.game != nullptr ? core.game->timing.fieldRate() : video::fieldRate(video::kNtscTiming);
    const std::uint64_t field = cyclesForFields(1, 1, rate);
    return {.cycles = field, .hostDispatches = field};
}

ExecutionResult dispatchGuestWithArguments(Core& core, std::uint32_t entry, std::span<const std::uint32_t> arguments,
                                           GuestBudget budget) {
    // Refused before any register is written, so the fault leaves the guest's registers as they
    // were.
    if (arguments.size() > kMaxGuestArguments) {
        log::logf(log::kError, "guest-call", "refused {} guest arguments; R3000 call ABI supports at most four",
                  arguments.size());
        return {ExitKind::Fault, entry, 0, "too many guest arguments"};
    }
    // Argument registers beyond those supplied keep their old contents.
    for (std::size_t i = 0; i < arguments.size(); ++i) core.regs[kRegA0 + i] = arguments[i];
    return dispatchGuest(core, entry, budget, "dispatchGuestWithArguments");
}

// The budget must cover the whole call: nothing resumes it here, so running out of budget aborts
// the process just as a fault does.
void guestCall(Core& core, std::uint32_t entry, std::span<const std::uint32_t> arguments, GuestBudget budget,
               std::string_view label) {
    if (!requireReturn(dispatchGuestWithArguments(core, entry, arguments, budget), label)) std::abort();
}

bool requireReturn(const ExecutionResult& result, std::string_view label) {
    if (result.kind == ExitKind::GuestReturn) return true;
    log::logf(log::kError, "executor",
              "{} required a completed guest call, but execution exited as {} at 0x{:08X} after {} cycles: {}", label,
              exitKindName(result.kind), result.pc, result.cycles, result.text);
    return false;
}

// Only prepares the call; guest code first runs in turn(). A turnCap of 0 means no limit.
std::uint32_t GuestCall::begin(Core& core, std::string label, std::uint32_t entry, std::uint32_t returnAddress,
                               std::uint32_t turnCap) {
    // A failed turn leaves pending_ set as well, so after a failure a new call needs a new
    // GuestCall object.
    if (pending_) {
        log::logf(log::kError, "guest-call", "{} began a second call at 0x{:08X} while 0x{:08X} is still suspended at 0x{:08X}",
                  label, entry, entry_, resumePc_);
        std::abort();
    }
    if (!core.codeImages().find(entry).has_value()) {
        log::logf(log::kError, "guest-call",
                  "{}: guest entry 0x{:08X} is in NO loaded code image, so it is not a guest address at all: it is a "
                  "value this owner passed through unexamined. Refused here, where the owner can still be named, "
                  "rather than at the dispatcher",
                  label, entry);
        std::abort();
    }
    core_ = &core;
    label_ = std::move(label);
    entry_ = entry;
    returnAddress_ = returnAddress;
    turnCap_ = turnCap;
    resumePc_ = entry;
    turns_ = 0;
    cycles_ = 0;
    pending_ = true;
    // Written to the live registers, not to the snapshot. The first turn restores nothing, so ra
    // and any arguments must still be in place when it starts.
    core.regs[kRegRa] = returnAddress;
    return entry;
}

// turns_ is raised only after the run, so 0 marks the first start. The routine is not remembered
// between turns; the caller has to pass the same one each time.
ExecutionResult GuestCall::runTurn(const std::optional<OverriddenRoutine>& routine, GuestBudget budget) {
    if (turns_ == 0)
        return routine ? startOriginal(*core_, *routine, returnAddress_, budget)
                       : dispatchGuest(*core_, entry_, budget, label_);
    return routine ? resumeOriginal(*core_, *routine, resumePc_, returnAddress_, budget)
                   : resumeGuestAt(*core_, entry_, returnAddress_, resumePc_, budget);
}

GuestCallTurn GuestCall::turn(std::optional<OverriddenRoutine> routine, std::optional<GuestBudget> budget) {
    using State = GuestCallTurn::State;
    // Also catches a call that has already returned, since its return clears pending_.
    if (core_ == nullptr || !pending_)
        return {State::Failed, 0, turns_, cycles_, 0, "resumed a guest call that is not pending", ExitKind::BudgetExhausted};
    const GuestBudget limits = budget ? *budget : defaultGuestCallBudget(*core_);
    // Tested before running: a cap of 65 lets 65 turns run and fails the 66th request without
    // touching the registers.
    if (turnCap_ != 0 && turns_ >= turnCap_)
        return {State::Failed, resumePc_, turns_, cycles_, 0, "the call reached its turn cap", ExitKind::BudgetExhausted};
    // Undoes whatever used the registers since the last suspension. The first turn is left out
    // because no snapshot has been taken yet.
    if (turns_ > 0) core_->regs = snapshot_;

    const ExecutionResult run = runTurn(routine, limits);
    cycles_ += run.cycles;
    ++turns_;

    switch (run.kind) {
    case ExitKind::BudgetExhausted:
    case ExitKind::FrameBoundary:
    case ExitKind::CooperativeYield:
        // A spent budget with no cycles consumed means no progress, and repeating the turn could
        // go on forever. A frame boundary or a yield with zero cycles is still an ordinary
        // suspension.
        if (run.kind == ExitKind::BudgetExhausted && run.cycles == 0)
            return {State::Failed, run.pc, turns_, cycles_, 0,
                    "the guest call exhausted a host turn having consumed no guest cycles", run.kind};
        log::logf(log::kDebug, "guest-call", "{} suspended after turn {} at pc=0x{:08X} ra=0x{:08X}", label_, turns_,
                  run.pc, core_->regs[kRegRa]);
        // The stop pc and the registers are kept together, as the next turn needs both from the
        // same moment.
        resumePc_ = run.pc;
        snapshot_ = core_->regs;
        return {State::Suspended, run.pc, turns_, cycles_, 0, {}, run.kind};
    case ExitKind::GuestReturn:
        // From here on turn() refuses this object and begin() accepts it again. The result is
        // copied out of v0 now, before other guest code can overwrite it.
        pending_ = false;
        core_->guestCallStats.record(entry_, returnAddress_, turns_, cycles_);
        return {State::Returned, run.pc, turns_, cycles_, core_->regs[kRegV0], {}, run.kind};
    // Any other exit ends in failure and leaves resumePc_ and snapshot_ at the last suspension.
    default:
        return {State::Failed, run.pc, turns_, cycles_, 0,
                std::format("the guest call exited as {}: {}", exitKindName(run.kind), run.text), run.kind};
    }
}

void GuestCall::checkSuspendedRegister(std::uint32_t index) const {
    // The snapshot means something only after at least one turn and while the call is pending, and
    // the index must name one of the 32 general registers.
    if (index <= 31 && pending_ && turns_ >= 1) return;
    log::logf(log::kError, "guest-call", "{}: no suspended turn holds register {}", label_, index);
    std::abort();
}

std::uint32_t GuestCall::suspendedRegister(std::uint32_t index) const {
    checkSuspendedRegister(index);
    return snapshot_[index];
}

void GuestCall::setSuspendedRegister(std::uint32_t index, std::uint32_t value) {
    checkSuspendedRegister(index);
    // Changes the snapshot because the next turn overwrites the live registers with it; the guest
    // sees the new value when it resumes.
    snapshot_[index] = value;
}

// loadState reads these fields in the same order, so the two must change together. A label of 5
// bytes gives 42 bytes plus the register snapshot.
std::vector<std::uint8_t> GuestCall::saveState() const {
    std::vector<std::uint8_t> out;
    putU32(out, static_cast<std::uint32_t>(label_.size()));
    out.insert(out.end(), label_.begin(), label_.end());
    for (std::uint32_t value : {entry_, returnAddress_, resumePc_, turnCap_, turns_}) putU32(out, value);
    // Low half first: 0x100000002 cycles are written as 2 and then 1.
    putU32(out, static_cast<std::uint32_t>(cycles_));
    putU32(out, static_cast<std::uint32_t>(cycles_ >> 32));
    putU32(out, kSnapshotBytes);
    for (std::uint32_t value : snapshot_) putU32(out, value);
    out.push_back(pending_ ? 1 : 0);
    return out;
}

std::expected<void, std::string> GuestCall::loadState(Core& core, std::span<const std::uint8_t> section) {
    SectionCursor in(section);
    // Everything is decoded into a separate object, so any error leaves this call unchanged.
    GuestCall loaded;
    const std::uint32_t labelLength = in.u32();
    // A length beyond the section gives an empty span, so a damaged length causes no large
    // allocation.
    const std::span<const std::uint8_t> label = in.bytes(labelLength);
    loaded.label_.assign(label.begin(), label.end());
    loaded.entry_ = in.u32();
    loaded.returnAddress_ = in.u32();
    loaded.resumePc_ = in.u32();
    loaded.turnCap_ = in.u32();
    loaded.turns_ = in.u32();
    // Read in a statement of its own because C++ does not fix the order in which the two operands
    // of | are evaluated.
    const std::uint32_t cyclesLow = in.u32();
    loaded.cycles_ = cyclesLow | (std::uint64_t{in.u32()} << 32);
    const std::uint32_t snapshotBytes = in.u32();
    // Skipped after a failed read, where the size is a meaningless 0, so a short section is
    // reported as ending early.
    if (!in.failed() && snapshotBytes != kSnapshotBytes)
        return std::unexpected(std::format("guest call: a register snapshot of {} bytes, expected {}", snapshotBytes,
                                           kSnapshotBytes));
    for (std::uint32_t& value : loaded.snapshot_) value = in.u32();
    const std::uint8_t active = in.u8();
    if (in.failed()) return std::unexpected(std::string("guest call: the section ends early"));
    if (active > 1) return std::unexpected(std::format("guest call: active flag {} is neither 0 nor 1", active));
    loaded.pending_ = active != 0;
    if (in.left() != 0) return std::unexpected(std::format("guest call: {} bytes after the section", in.left()));
    // The Core is not part of the saved bytes; the call is tied to the one given here.
    loaded.core_ = &core;
    *this = std::move(loaded);
    return {};
}

// Uses the ra found on entry as the return address, so the caller sets ra first. Each turn gets
// the default budget.
ExecutionResult GuestCall::runToReturn(Core& core, std::string label, OverriddenRoutine routine) {
    GuestCall call;
    call.begin(core, std::move(label), routine.address, core.regs[kRegRa], kRunToReturnTurnCap);
    GuestCallTurn last;
    do {
        last = call.turn(routine);
    } while (last.state == GuestCallTurn::State::Suspended && last.kind == ExitKind::BudgetExhausted);
    // Reaching the turn cap shows up as BudgetExhausted, with the cycles of all turns added up.
    const ExitKind kind = last.state == GuestCallTurn::State::Returned ? ExitKind::GuestReturn : last.kind;
    return {kind, last.pc, last.cycles, std::move(last.text)};
}

}  // namespace psx
