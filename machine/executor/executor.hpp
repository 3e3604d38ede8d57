#pragma once
// Runs guest R3000A code for one Core through the block recompiler, in slices bounded by a
// budget of guest cycles and of host dispatches, by the host clock's next turn and by the CD
// controller's next event. The recompiler calls back into the executor at block entries, for
// interpreter fallbacks, for COP2 and for memory accesses outside plain RAM.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "config/knobs.hpp"
#include "machine/execution_result.hpp"
#include "machine/executor/stats.hpp"
#include "machine/executor/store_observer_table.hpp"
#include "machine/invalidation.hpp"
#include "machine/run_stop.hpp"
#include "recompiler/recompiler.hpp"

namespace psx {

class Core;
class PresentClockPort;
class ReachReportPort;

using FallbackReason = rec::FallbackReason;
// "none" ... "unsafe_fetch"; "invalid" for any other value.
std::string_view fallbackReasonName(std::uint32_t reason);

// Why a block entry stopped the recompiler.
enum class StopType : std::uint8_t { None = 0, ReturnReached = 1, Boundary = 2, PendingWork = 3 };

// One run's view of the slice in flight; current only inside the recompiler.
struct SliceContext {
    std::uint32_t returnAddress = 0;
    bool hasReturn = false;
    bool pendingLeft = false;  // work still pending after a service does not stop the next entry
    StopType stopType = StopType::None;
    std::uint32_t stopPc = 0;
    config::FallbackBlockLimit policy;
    std::uint64_t admittedFallbacks = 0;
    std::uint32_t refusedPc = 0;
    std::uint32_t refusedReason = 0;
};

// Instructions of the current slice, and how many of them device time has already seen.
struct CycleMeter {
    std::uint64_t mark = 0;
    std::uint64_t committed = 0;

    void start(std::uint64_t executedTotal) {
        mark = executedTotal;
        committed = 0;
    }
    // Hands the instructions not yet committed over; they count as committed from now on.
    std::uint32_t commit(std::uint64_t executedTotal) {
        const std::uint64_t n = rest(executedTotal);
        committed += n;
        return static_cast<std::uint32_t>(n);
    }
    std::uint64_t rest(std::uint64_t executedTotal) const {
        const std::uint64_t executed = executedTotal > mark ? executedTotal - mark : 0;
        return executed > committed ? executed - committed : 0;
    }
};

// Why stores into a page must reach their routine rather than compiled code's own store. Code in
// the page is the recompiler's to see, in its occupancy bitmap.
enum StorePageFlag : std::uint8_t {
    kStoreObserved = 1u << 0,  // store hooks or an open undo level see every store
    kStoreShadowed = 1u << 1,  // the precise shadow has recorded words of the page, which stores clear
    kStoreWatched = 1u << 2,   // a watch over guest stores into the page
    // The precise shadow notes word stores from the registers it tracks; the others pass.
    kStoreRegistersNoted = 1u << 3,
    // An open undo level saves RAM line by line: a store into a line it saved passes (RAM only).
    kStoreLinesSaved = 1u << 4,
};

class Executor {
public:
    using FallbackPolicySource = config::FallbackBlockLimit (*)();
    // Sets the recompiler's pc hooks: 0, or -22 (invalid request) / -16 (busy) / another refusal.
    using PcHookInstaller = int (*)(rec::RecompilerState* state, std::span<const std::uint32_t> pcs,
                                    rec::PcHookCallback hook, void* user);
    enum class ObserverStatus : std::uint8_t { Done = 0, Invalid = 1, Busy = 2, NoRecompiler = 3, Refused = 4 };

    explicit Executor(Core& core, FallbackPolicySource policy = &config::fallback_block_limit);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // ---- runs ----
    ExecutionResult run(std::uint32_t pc, std::optional<std::uint32_t> returnAddress, GuestBudget budget);
    ExecutionResult runFrom(std::uint32_t pc, GuestBudget budget) { return run(pc, std::nullopt, budget); }
    ExecutionResult runUntil(std::uint32_t pc, std::uint32_t returnAddress, GuestBudget budget) {
        return run(pc, returnAddress, budget);
    }

    // ---- life ----
    // Creates the recompiler on first use; a failed attempt is never retried.
    bool ensureInit();
    // Final statistics, the store observer's report, then the recompiler is destroyed.
    void shutdown();
    void destroy();

    // ---- recompiler callbacks ----
    // 0: go on; 1: stop before the block.
    int onBlockEntry(std::uint32_t pc);
    // 0: admit into the interpreter; 1: refuse.
    int onFallbackRequest(std::uint32_t reason, std::uint32_t pc);
    void onCop2Op(std::uint32_t word);
    void onCop2Transfer(std::uint32_t word, std::uint32_t value);
    // Brings device time up to the current instruction before an I/O register is touched.
    void noteIoAccess(std::uint32_t address);
    void onStoreHook(std::uint32_t pc, bool after, std::uint32_t hookValue);

    // ---- services for the rest of the machine ----
    // Drops recompiled code of the physical range [start, end); true when a recompiler exists.
    bool invalidate(std::uint32_t start, std::uint32_t end, InvalidationSource source);
    void invalidateAll(InvalidationSource source);
    // Asks a running recompiler to return at its next check.
    void requestExit();
    bool exitRequested() const { return exitRequested_; }
    ExitKind noteBudgetExit(std::uint32_t resumePc);
    std::optional<ExecutionResult> servicePendingWork(SliceContext& slice, std::uint64_t elapsed);
    // An empty list with no observer clears the watch.
    ObserverStatus setStoreObserver(std::span<const std::uint32_t> pcs, StoreObserverPort* observer);
    // The recompiler's pc-hook operation; none: every watch but the empty one is refused.
    void setPcHookInstaller(PcHookInstaller installer) { pcHookInstaller_ = installer; }
    void setReachReport(std::unique_ptr<ReachReportPort> report);
    void setPresentClock(PresentClockPort* clock) { presentClock_ = clock; }
    const PresentClockPort* presentClock() const { return presentClock_; }
    // Guest stores into the pages of [start, end) (RAM offsets, scratchpad addresses) reach their
    // access routine while watched.
    void watchStores(std::uint32_t start, std::uint32_t end, bool on);
    static void logBreak(std::uint32_t code);

    const ExecutorStats& stats() const { return stats_; }
    std::uint64_t invalidations(InvalidationSource source) const {
        return stats_.invalidationsBySource[static_cast<std::size_t>(source)];
    }
    const ObservedStoreTable& observedStores() const { return observer_; }
    // The pc of the last block entry, as the dispatch ring keeps it for host code. The watchdog,
    // which looks while compiled code runs, reads compiled code's own word.
    std::uint32_t currentBlockPc() const;
    Core& core() { return core_; }
    // Null until ensureInit succeeds.
    rec::RecompilerState* recompiler() { return state_; }

private:
    class SliceScope;

    std::uint64_t executedTotal() const;
    std::uint32_t sliceTarget(std::uint64_t left) const;
    std::uint32_t executeSlice(SliceContext& slice, std::uint32_t pc, std::uint64_t left);
    void copyCounters(std::uint64_t jitBefore, std::uint64_t fallbackBefore);
    std::uint64_t stepDeviceTime();
    // The run's answer to the exit flags of the slice just ended; none: the loop goes on at pc.
    std::optional<ExecutionResult> classifyExit(SliceContext& slice, std::uint32_t& pc, std::uint32_t slicePc,
                                                std::uint64_t elapsed, GuestBudget budget,
                                                std::uint64_t& dispatches);
    std::optional<ExecutionResult> dispatchAtBoundary(SliceContext& slice, std::uint32_t& pc, std::uint32_t slicePc,
                                                      std::uint64_t elapsed, GuestBudget budget,
                                                      std::uint64_t& dispatches);
    ExecutionResult fault(std::uint32_t pc, std::uint64_t elapsed, std::string text);
    StopType stopDecision(SliceContext& slice, std::uint32_t pc);
    // Brings the block-entry gate up to date with the slice, the ring and the override registry.
    void refreshGate();
    // Points the fast paths at the flags and at the precise shadow's words they follow.
    void setUpFastPaths();
    // Brings the fast paths' flags up to date with the precise shadow, store hooks and undo log.
    void refreshAccessFlags();
    // Marks the pages the Core's store watch covers, so compiled stores into them reach it.
    void followStoreWatch();

    Core& core_;
    rec::RecompilerOps ops_{};
    std::array<std::uint8_t, 0x80000> biosRom_{};  // stands for the BIOS ROM, which HLE replaces
    std::array<rec::MemoryMap, rec::kMapCount> maps_{};
    rec::RecompilerState* state_ = nullptr;
    bool initAttempted_ = false;
    FallbackPolicySource policySource_;
    SliceContext* slice_ = nullptr;
    rec::BlockEntryGate gate_{};
    std::array<std::uint8_t, rec::kFastPathRamPages + 1> storePages_{};
    std::uint8_t loadsNoted_ = 0;
    std::uint8_t flaggedEverywhere_ = 0;  // the flags every page carries now
    std::uint64_t watchedRange_ = 0;      // the store watch's range the pages were marked for
    rec::AccessFastPaths fastPaths_;
    ExecutorStats stats_;
    ObservedStoreTable observer_;
    CycleMeter meter_;
    std::unique_ptr<ReachReportPort> reach_;
    PresentClockPort* presentClock_ = nullptr;
    PcHookInstaller pcHookInstaller_ = nullptr;
    bool exitRequested_ = false;  // since the current slice began
};

}  // namespace psx
