// The executor's life: its memory maps and callback table, the recompiler made on first use
// (at most eight in one process), the shutdown report, and the entry points through which the
// rest of the machine drops recompiled code or asks a running recompiler to return.

#include <array>
#include <atomic>
#include <mutex>

#include "machine/code_images.hpp"
#include "machine/core.hpp"
#include "machine/executor/executor.hpp"
#include "machine/executor/callbacks.hpp"
#include "machine/executor/ports.hpp"
#include "recompiler/code_words.hpp"

namespace psx {

namespace {

constexpr int kMaxLiveRecompilers = 8;

// A slot the recompiler leaves free: only the lookup, which tries the maps in order, reaches it.
constexpr std::uint32_t kMapRestOfMemory = rec::kMapRamMirror3 + 1;
static_assert(kMapRestOfMemory < rec::kMapCodeBuffer);

// Recompiler states are created and destroyed under one lock; the count of live ones is read
// without it.
std::mutex g_lifecycleMutex;
std::atomic<int> g_liveRecompilers{0};

// False only for a RAM range [start, end) (offsets) from whose words no block was built, where the
// recompiler would find nothing to drop. Native code stores every word of its packets through the
// memory API, so most of its stores end here.
bool mayHoldCode(const std::uint64_t* codeWords, std::uint32_t start, std::uint32_t end) {
    if (end > kRamSize) return true;
    const std::uint32_t first = start >> 2, last = (end - 1) >> 2;
    for (std::uint32_t group = first >> 6; group <= last >> 6; ++group) {
        std::uint64_t bits = codeWords[group];
        if (group == first >> 6) bits &= ~std::uint64_t{0} << (first & 63);
        if (group == last >> 6) bits &= ~std::uint64_t{0} >> (63 - (last & 63));
        if (bits != 0) return true;
    }
    return false;
}

int installRecompilerPcHooks(rec::RecompilerState* state, std::span<const std::uint32_t> pcs, rec::PcHookCallback hook,
                             void* user) {
    return rec::recompilerSetPcHooks(state, pcs.empty() ? nullptr : pcs.data(), static_cast<std::uint32_t>(pcs.size()),
                                     hook, user);
}

}  // namespace

std::string_view fallbackReasonName(std::uint32_t reason) {
    static constexpr std::array<std::string_view, 6> kNames = {
        "none", "self_modifying_code", "unsupported_control_flow", "jit_compile_failure", "load_delay_hazard",
        "unsafe_fetch"};
    return reason < kNames.size() ? kNames[reason] : "invalid";
}

Executor::Executor(Core& core, FallbackPolicySource policy)
    : core_(core), ops_(executorCallbackTable(*this)), policySource_(policy) {
    pcHookInstaller_ = &installRecompilerPcHooks;
    const rec::MemoryMapOps* routines = &kExecutorAccessRoutines;
    maps_[rec::kMapRam] = {0x00000000, kRamSize, core.ram.data(), routines, nullptr};
    // The BIOS is read from its stand-in directly; stores into it go to the Core, which ignores
    // them as the bus does, rather than into the stand-in where later loads would find them.
    maps_[rec::kMapBios] = {0x1FC00000, static_cast<std::uint32_t>(biosRom_.size()), biosRom_.data(), routines, nullptr};
    maps_[rec::kMapScratchpad] = {kScratchpadBase, kScratchpadSize, core.scratchpad.data(), routines, nullptr};
    // The register window has no host memory: a replaced memset loop must store through its
    // routines, not into whatever host memory stood in for it.
    maps_[rec::kMapHardwareRegisters] = {0x1F801000, 0x2000, nullptr, routines, nullptr};
    // Mirrors reach RAM's host memory and routines through their link.
    for (std::uint32_t mirror = 0; mirror < 3; ++mirror)
        maps_[rec::kMapRamMirror1 + mirror] = {kRamSize * (mirror + 1), kRamSize, nullptr, nullptr, &maps_[rec::kMapRam]};
    // Every other translated address goes to the Core's memory API, the way the interpreter
    // reaches memory: the bus answers its regions, KSEG2 folds as the Core folds it, and what is
    // no memory ends at the unmapped-RAM report. The lookup tries the maps above first.
    maps_[kMapRestOfMemory] = {kRamSize * 4, 0x80000000 - kRamSize * 4, nullptr, routines, nullptr};
    setUpFastPaths();
}

Executor::~Executor() {
    // A second power-on's executor is made before this one goes, and has lent its own flags.
    core_.preciseShadow.takeBackPageFlags(storePages_.data());
    destroy();
}

bool Executor::ensureInit() {
    if (state_ != nullptr) return true;
    std::lock_guard lock(g_lifecycleMutex);
    if (initAttempted_) return false;
    initAttempted_ = true;
    const int previous = g_liveRecompilers.fetch_add(1);
    if (previous >= kMaxLiveRecompilers) {
        g_liveRecompilers.fetch_sub(1);
        log::logf(log::kError, "executor", "refusing to initialize a {}. recompiler machine in one process ({} already live)",
                  previous + 1, previous);
        return false;
    }
    state_ = rec::recompilerInit("tandrel", maps_.data(), rec::kMapCount, &ops_);
    if (state_ == nullptr) {
        g_liveRecompilers.fetch_sub(1);
        log::logf(log::kError, "executor", "Recompiler initialization failed");
        return false;
    }
    if (ProcessGuardPort* guards = processGuards())
        guards->setGuestContext(rec::recompilerEntryPcWord(state_), rec::recompilerRegisters(state_)->gpr.data());
    refreshGate();
    rec::recompilerSetBlockEntryGate(state_, &gate_);
    refreshAccessFlags();
    rec::recompilerSetAccessFastPaths(state_, &fastPaths_);
    return true;
}

void Executor::destroy() {
    {
        std::lock_guard lock(g_lifecycleMutex);
        if (state_ != nullptr) {
            if (ProcessGuardPort* guards = processGuards()) guards->clearGuestContext(rec::recompilerEntryPcWord(state_));
            rec::recompilerDestroy(state_);
            state_ = nullptr;
            g_liveRecompilers.fetch_sub(1);
        }
    }
    reach_.reset();
}

void Executor::shutdown() {
    const bool fellBack = stats_.fallbackCalls != 0 || stats_.refusedCalls != 0;
    stats_.log("shutdown", fellBack ? log::kWarn : log::kInfo);
    if (observer_.observer != nullptr) observer_.observer->report(observer_);
    destroy();
}

// Every call counts by its source; the recompiler is asked only when code may lie in the range.
bool Executor::invalidate(std::uint32_t start, std::uint32_t end, InvalidationSource source) {
    ++stats_.invalidations;
    ++stats_.invalidationsBySource[static_cast<std::size_t>(source)];
    if (state_ == nullptr) return false;
    if (start < end && mayHoldCode(rec::recompilerCodeWords(state_), start, end))
        rec::recompilerInvalidate(state_, start, end - start);
    return true;
}

void Executor::invalidateAll(InvalidationSource source) {
    ++stats_.invalidations;
    ++stats_.invalidationsBySource[static_cast<std::size_t>(source)];
    if (state_ != nullptr) rec::recompilerInvalidateAll(state_);
}

void Executor::requestExit() {
    exitRequested_ = true;
    if (state_ != nullptr) rec::recompilerSetExitFlags(state_, rec::EXIT_CHECK_INTERRUPT);
}

void Executor::setReachReport(std::unique_ptr<ReachReportPort> report) { reach_ = std::move(report); }

ExitKind Executor::noteBudgetExit(std::uint32_t resumePc) {
    ++stats_.budgetExits;
    if (core_.codeImages().find(resumePc).has_value()) {
        ++stats_.budgetExitsInCodeImage;
    } else {
        ++stats_.budgetExitsOutsideCodeImage;
        log::logf(log::kError, "recompiler",
                  "budget exit reported resume pc 0x{:08X}, which is NOT in any loaded code image; guest execution "
                  "will resume there. {} of {} budget exit(s) so far reported a pc outside every code image",
                  resumePc, stats_.budgetExitsOutsideCodeImage, stats_.budgetExits);
    }
    return ExitKind::BudgetExhausted;
}

}  // namespace psx
