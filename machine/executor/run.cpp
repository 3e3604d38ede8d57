// A run of guest code: slices of recompiled execution, each followed by device time and by the
// run's answer to why the recompiler came back.

#include <algorithm>
#include <format>

#include "machine/core.hpp"
#include "machine/executor/executor.hpp"
#include "machine/executor/pending_stop.hpp"
#include "machine/executor/ports.hpp"
#include "machine/game_hardware.hpp"
#include "machine/guest_registers.hpp"

namespace psx {

namespace {

// The exit flags that classifyExit reports with one shared fault text; the refusals, the delay
// slot, syscall and break have their own branches.
constexpr std::uint32_t kExecutionFaults = rec::EXIT_SEGFAULT | rec::EXIT_NOMEM | rec::EXIT_BAD_OPCODE;
// The cap keeps the doubled target of sliceTarget within 32 bits: 0x7FFFFFFF * 2 is 0xFFFFFFFE, so
// the cast there drops nothing.
constexpr std::uint64_t kLargestSliceTarget = 0x7FFFFFFF;

}  // namespace

// The slice is current, and a set journal counts one more execution level, exactly while the
// recompiler runs.
class Executor::SliceScope {
public:
    // The previous slice is remembered, not assumed null, so a scope opened inside another one
    // hands slice_ back to the outer slice.
    SliceScope(Executor& executor, SliceContext& slice) : executor_(executor), previous_(executor.slice_) {
        executor_.slice_ = &slice;
        executor_.refreshGate();
        executor_.refreshAccessFlags();
        if (executor_.core_.journal != nullptr) executor_.core_.journal->enterExecution();
    }
    // The journal pointer is read again here, so the journal must not be set or removed while the
    // recompiler runs, or its enter and leave no longer pair up.
    ~SliceScope() {
        if (executor_.core_.journal != nullptr) executor_.core_.journal->leaveExecution();
        executor_.slice_ = previous_;
        executor_.refreshGate();
    }
    SliceScope(const SliceScope&) = delete;
    SliceScope& operator=(const SliceScope&) = delete;

private:
    Executor& executor_;
    SliceContext* previous_;
};

// A running total over compiled and fallback instructions. Callers measure a stretch of execution
// as the difference from a mark taken earlier.
std::uint64_t Executor::executedTotal() const {
    const rec::RecompilerCounters& counters = *rec::recompilerCounters(state_);
    return counters.jitInstructions + counters.fallbackInstructions;
}

// Twice the cycle target: the recompiler's counter only bounds the slice, device time counts
// executed instructions. A deadline that has already passed does not shorten the slice.
std::uint32_t Executor::sliceTarget(std::uint64_t left) const {
    // left can only shrink here, so the nearest nonzero event bounds the slice. With left 1000,
    // the host clock due in 300 and a CD event in 120, left becomes 120 and the target 240.
    if (GameHardware* game = core_.game) {
        if (game->hostClock != nullptr) {
            const std::uint64_t due = game->hostClock->ticksUntilDue();
            if (due != 0 && due < left) left = due;
        }
        if (const std::optional<std::uint64_t> event = game->timing.nextCdEvent(); event && *event != 0 && *event < left)
            left = *event;
    }
    return static_cast<std::uint32_t>(std::min(left, kLargestSliceTarget) * 2);
}

std::uint32_t Executor::executeSlice(SliceContext& slice, std::uint32_t pc, std::uint64_t left) {
    rec::GuestRegisters& registers = *rec::recompilerRegisters(state_);
    copyRegistersIn(core_, registers);
    rec::recompilerResetCycleCount(state_, 0);
    // The mark has to be set before execution, because noteIoAccess commits device time against it
    // while the slice runs.
    meter_.start(executedTotal());
    const std::uint32_t target = sliceTarget(left);
    // Cleared for each slice, so that a request from before this slice does not carry into it.
    exitRequested_ = false;
    std::uint32_t next = 0;
    {
        SliceScope scope(*this, slice);
        next = rec::recompilerExecute(state_, pc, target);
    }
    // The registers must be back in the Core before classifyExit, whose run-stop, syscall and
    // pending-work paths use the Core's copy of the pc.
    copyRegistersOut(core_, registers, next);
    if (core_.journal != nullptr) core_.journal->checkAfterRun();
    return next;
}

// The recompiler's counters are totals, so they are assigned, not added. The observer sums up
// single slices and therefore gets the difference from the values read before the slice.
void Executor::copyCounters(std::uint64_t jitBefore, std::uint64_t fallbackBefore) {
    const rec::RecompilerCounters& c = *rec::recompilerCounters(state_);
    stats_.translatedBlocks = c.compiledBlocks;
    stats_.executedBlocks = c.blockEntries;
    stats_.executedInstructions = c.jitInstructions + c.fallbackInstructions;
    stats_.cacheHits = c.lookupHits;
    stats_.cacheMisses = c.lookupMisses;
    stats_.recompilerCalls = c.invalidationCalls;
    stats_.wordsExamined = c.invalidatedWords;
    stats_.guardedCalls = c.guardedCalls;
    stats_.blockScans = c.blockScans;
    stats_.revokedBlocks = c.revokedBlocks;
    stats_.fallbackCalls = c.fallbackCalls;
    stats_.fallbackInstructions = c.fallbackInstructions;
    stats_.refusedCalls = c.refusedCalls;
    // The recompiler indexes by reason code, the statistics by report position: code 3 lands in
    // element 0, code 1 in element 1.
    for (std::size_t i = 0; i < kReportedFallbackReasons.size(); ++i) {
        stats_.fallbacksByReason[i] = c.admittedByReason[kReportedFallbackReasons[i]];
        stats_.refusalsByReason[i] = c.refusedByReason[kReportedFallbackReasons[i]];
    }
    if (observer_.armed) {
        observer_.jitInstructions += c.jitInstructions - jitBefore;
        observer_.fallbackInstructions += c.fallbackInstructions - fallbackBefore;
    }
}

// Hands what the slice executed beyond its I/O commits to device time; answers everything the
// slice executed.
std::uint64_t Executor::stepDeviceTime() {
    const std::uint64_t total = executedTotal();
    if (core_.game != nullptr) {
        // stepDevices is given 32-bit counts, so a larger rest goes over in several chunks. If a
        // slice of 1000 instructions committed 400 at an I/O access, 600 are left for this loop.
        for (std::uint64_t rest = meter_.rest(total); rest > 0;) {
            const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(rest, UINT32_MAX));
            core_.stepDevices(chunk);
            rest -= chunk;
        }
        if (presentClock_ != nullptr) presentClock_->pollDue();
    }
    // Measured from the start of the slice, so instructions already committed at I/O accesses
    // still count against the run's budget.
    return total - meter_.mark;
}

// Counts the fault as well as building the result; a path that builds its Fault result by hand has
// to raise the counter itself.
ExecutionResult Executor::fault(std::uint32_t pc, std::uint64_t elapsed, std::string text) {
    ++stats_.faults;
    return {ExitKind::Fault, pc, elapsed, std::move(text)};
}

// Each pass runs one slice from pc, settles device time and lets classifyExit either end the run
// or move pc to where the next slice starts. The budget is checked between slices, so the reported
// cycles can exceed it.
ExecutionResult Executor::run(std::uint32_t pc, std::optional<std::uint32_t> returnAddress, GuestBudget budget) {
    ++stats_.calls;
    if (!ensureInit()) return fault(pc, 0, "Recompiler initialization failed");

    SliceContext slice;
    slice.policy = policySource_();
    stats_.maxBlocksPerExecution = slice.policy.raw;
    if (!slice.policy.enabled) {
        ++stats_.faults;
        stats_.log("invalid-policy", log::kError);
        return {ExitKind::Fault, pc, 0,
                std::format("TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT={} is invalid; expected a non-negative integer",
                            slice.policy.raw)};
    }
    // The flag is kept apart from the address because 0 alone could not tell a missing return
    // address from a real one.
    slice.returnAddress = returnAddress.value_or(0);
    slice.hasReturn = returnAddress.has_value();

    std::uint64_t elapsed = 0;
    std::uint64_t dispatches = 0;
    while (elapsed < budget.cycles) {
        // Only the stop fields are reset per slice. The loop leaves the policy, the return address
        // and the admitted-fallback count alone, so they span the whole run.
        slice.stopType = StopType::None;
        slice.stopPc = 0;
        const std::uint32_t slicePc = pc;
        const rec::RecompilerCounters& counters = *rec::recompilerCounters(state_);
        const std::uint64_t jitBefore = counters.jitInstructions;
        const std::uint64_t fallbackBefore = counters.fallbackInstructions;
        pc = executeSlice(slice, pc, budget.cycles - elapsed);
        copyCounters(jitBefore, fallbackBefore);
        elapsed += stepDeviceTime();
        // Comes after stepDeviceTime, so work the devices have just raised is seen, and elapsed
        // already includes this slice.
        if (std::optional<ExecutionResult> result = classifyExit(slice, pc, slicePc, elapsed, budget, dispatches))
            return std::move(*result);
    }
    // Reached with a budget of 0, or when the last exit was serviced, a syscall for example, and
    // its slice had used up the budget.
    return {ExitKind::BudgetExhausted, pc, elapsed, "cycle budget exhausted"};
}

std::optional<ExecutionResult> Executor::classifyExit(SliceContext& slice, std::uint32_t& pc, std::uint32_t slicePc,
                                                      std::uint64_t elapsed, GuestBudget budget,
                                                      std::uint64_t& dispatches) {
    // Several flags can be set at once, so the order of the tests below is the order of
    // precedence. An empty answer means that the run goes on at pc.
    const std::uint32_t flags = rec::recompilerExitFlags(state_);
    if ((flags & rec::EXIT_FALLBACK_REFUSED) != 0) {
        ++stats_.faults;
        stats_.log("threshold-exceeded", log::kError);
        return ExecutionResult{
            ExitKind::Fault, slice.refusedPc, elapsed,
            std::format("Recompiler fallback refused before interpreter execution: reason={}, admitted_blocks={}, "
                        "limit={}",
                        fallbackReasonName(slice.refusedReason), slice.admittedFallbacks, slice.policy.limit)};
    }
    if ((flags & rec::EXIT_HOOK_REFUSED) != 0)
        return fault(pc, elapsed, "Recompiler selected-store observer rejected unsupported translated PC");
    // A requested stop wins over the execution faults below, but not over the two refusals above.
    if (std::optional<ExecutionResult> stop = core_.runStop().take(core_.regs[kRegPc], elapsed)) return stop;
    if ((flags & kExecutionFaults) != 0) return fault(pc, elapsed, "Recompiler execution fault");
    if ((flags & rec::EXIT_DELAY_SLOT) != 0) return fault(pc, elapsed, "delay-slot exception continuation is unsupported");

    if ((flags & rec::EXIT_SYSCALL) != 0) {
        switch (core_.serveSyscall(pc)) {
        case Core::SyscallOutcome::UnsupportedSelector: return fault(pc, elapsed, "unsupported syscall selector");
        case Core::SyscallOutcome::NoGame: return fault(pc, elapsed, "syscall without game context");
        case Core::SyscallOutcome::Served: break;
        }
        // pc still points at the syscall instruction; without the step the next slice would
        // execute it again. The Core's copy has to move along with it.
        pc += 4;
        core_.regs[kRegPc] = pc;
        return std::nullopt;
    }
    if ((flags & rec::EXIT_BREAK) != 0) {
        // The break code is the 20-bit field above the low six bits: the word 0x0001004D gives
        // 0x401.
        logBreak((core_.read32(pc) >> 6) & 0xFFFFF);
        pc += 4;
        core_.regs[kRegPc] = pc;
        return ExecutionResult{ExitKind::HostService, pc, elapsed, "break"};
    }
    if ((flags & rec::EXIT_HOST_STOP) != 0) {
        // The slice recorded why it was stopped; a host stop with no recorded reason is treated as
        // a fault, since there is no known way to continue.
        switch (slice.stopType) {
        case StopType::None: return fault(pc, elapsed, "unclassified recompiler boundary stop");
        case StopType::ReturnReached: return ExecutionResult{ExitKind::GuestReturn, slice.stopPc, elapsed, {}};
        case StopType::Boundary: return dispatchAtBoundary(slice, pc, slicePc, elapsed, budget, dispatches);
        case StopType::PendingWork:
            if (std::optional<ExecutionResult> stop = servicePendingWork(slice, elapsed)) return stop;
            // The service may have redirected the guest, so pc is taken from the Core and not from
            // the slice.
            pc = core_.regs[kRegPc];
            return std::nullopt;
        }
    }
    if ((flags & rec::EXIT_CHECK_INTERRUPT) != 0) {
        if (core_.game != nullptr) core_.servicePendingWork();
        // Asked a second time because the service itself may have requested a stop.
        if (std::optional<ExecutionResult> stop = core_.runStop().take(core_.regs[kRegPc], elapsed)) return stop;
        pc = core_.regs[kRegPc];
        return std::nullopt;
    }
    // Tested after the specific exits, so a syscall or boundary is still handled when its slice
    // spends the budget. Pending work found only below this point waits for a later run.
    if (elapsed >= budget.cycles) {
        noteBudgetExit(pc);
        return ExecutionResult{ExitKind::BudgetExhausted, pc, elapsed, "cycle budget exhausted"};
    }
    if (pendingWorkStops(core_)) {
        if (std::optional<ExecutionResult> stop = servicePendingWork(slice, elapsed)) return stop;
        pc = core_.regs[kRegPc];
    }
    return std::nullopt;
}

// A boundary's own cycles do not count against this run's budget; its dispatch does.
std::optional<ExecutionResult> Executor::dispatchAtBoundary(SliceContext& slice, std::uint32_t& pc,
                                                            std::uint32_t slicePc, std::uint64_t elapsed,
                                                            GuestBudget budget, std::uint64_t& dispatches) {
    // Counts completed dispatches: with a limit of 3, the fourth boundary ends the run at its own
    // pc, before its service has run.
    if (dispatches >= budget.hostDispatches) {
        noteBudgetExit(slice.stopPc);
        return ExecutionResult{ExitKind::BudgetExhausted, slice.stopPc, elapsed, "host dispatch budget exhausted"};
    }
    ++stats_.hostDispatches;
    ExecutionResult result = core_.overrideRegistry->dispatchBoundary(core_, slice.stopPc);
    // The boundary reports only its own cycles; a result that ends the run must also cover what
    // the run had used before it.
    result.cycles += elapsed;
    // Anything but a guest return ends the run, not just a fault; only a fault is logged, with the
    // slice's start pc as a hint to its origin.
    if (result.kind != ExitKind::GuestReturn) {
        if (result.kind == ExitKind::Fault)
            log::logf(log::kError, "executor",
                      "host dispatch to 0x{:08X} FAILED ({}); the block that produced this target began at 0x{:08X}",
                      slice.stopPc, result.text, slicePc);
        return result;
    }
    ++dispatches;
    pc = result.pc;
    core_.regs[kRegPc] = pc;
    return std::nullopt;
}

}  // namespace psx
