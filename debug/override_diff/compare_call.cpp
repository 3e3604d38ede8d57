// One sampled call: the game's routine under an original journal, the native from the same state
// under a native journal that replays the routine's device reads, the verdict, and the machine
// put back as the routine left it.

#include <format>

#include "debug/override_diff/override_differential.hpp"
#include "hle/guest_dispatch.hpp"
#include "machine/guest_call/guest_call.hpp"

namespace psx::debug {

namespace {

using Journal = cpu::SideEffectJournal;

// Clears busy on every way out, thrown ones included.
class BusyScope {
public:
    explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    // Writes false, not the former value, so two scopes on one flag must not nest.
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& busy_;
};

OverrideDifferential::Verdict incomparable(std::string reason) {
    OverrideDifferential::Verdict verdict;
    verdict.kind = OverrideDifferential::VerdictKind::Incomparable;
    verdict.reason = std::move(reason);
    return verdict;
}

}  // namespace

// Each return hands back the routine's own result, never the native's, so the caller goes on as if
// only the routine had run. The exits before the native starts need no restore, because the
// registers and memory are still as the routine left them.
ExecutionResult OverrideDifferential::compareCall(KeyStats& key, const hle::NativeBody& body,
                                                  hle::NativeReturn nativeReturn) {
    Core& core = *core_;
    BusyScope busy(busy_);
    // Read before the routine runs, because the dead-stack window is measured from the stack
    // pointer at entry and the routine may leave another value.
    const std::uint32_t entrySp = core.regs[kRegSp];
    before_.captureFrom(core);

    Journal original(Journal::Mode::Original);
    ExecutionResult routine;
    {
        Journal::Scope scope(core, original);
        routine = GuestCall::runToReturn(core, key.name, OverriddenRoutine{key.address});
    }
    // Without a normal return there is no end state to hold the native against, so the native is
    // not run. This exit passes the result on with its cycles, while the paths below return zero
    // cycles.
    if (routine.kind != ExitKind::GuestReturn) {
        recordVerdict(key, incomparable(std::format("original did not return: {} at 0x{:08X}",
                                                    exitKindName(routine.kind), routine.pc)));
        return routine;
    }
    routine.cycles = 0;
    if (original.note()) {
        recordVerdict(key, incomparable(*original.note()));
        return routine;
    }
    if (original.bound().reached) {
        recordVerdict(key, boundVerdict(original.effects().size()));
        return routine;
    }
    // Comes after the bound check, so a journal that was cut short does not count. With a strict
    // comparison, the earliest of several equally large calls is the one remembered.
    if (original.effects().size() > key.largestEffects) {
        key.largestEffects = original.effects().size();
        key.largestEffectsCall = key.calls;
    }

    // The routine's end state must be saved before the restore overwrites it. It serves twice: as
    // one side of the comparison and as the state put back after the native.
    afterOriginal_.captureFrom(core);
    key.restoredRanges += before_.restoreInto(core).first;

    Journal native(Journal::Mode::Native, original.effects());
    ExecutionResult nativeResult;
    bool stopped = false;
    {
        Journal::Scope scope(core, native);
        try {
            nativeResult = hle::invokeNativeAt(core, key.address, body);
        } catch (const cpu::JournalBoundExceeded&) {
            // A native that overruns its journal is stopped by this exception. It is caught here
            // so that the machine can still be put back below.
            stopped = true;
        }
    }
    // After a stop the native's state is half done and is not captured. afterNative_ may then hold
    // an earlier call's state, and the return below keeps it away from compareRuns.
    if (!stopped) afterNative_.captureFrom(core);
    // Done before any verdict on the native, so each of the paths below leaves the routine's
    // registers and memory in place.
    key.restoredRanges += afterOriginal_.restoreInto(core).first;

    if (stopped || native.bound().reached) {
        ++key.boundFaults;
        if (!key.firstBound) {
            key.firstBound = native.bound();
            key.firstBoundCall = key.calls;
        }
        recordVerdict(key, boundVerdict(native.effects().size()));
        return routine;
    }

    // A note outranks a wrong exit: a run that cannot be compared is not counted as a mismatch.
    // The states are compared only when both sides returned normally.
    if (native.note()) {
        recordVerdict(key, incomparable(*native.note()));
    } else if (nativeResult.kind != ExitKind::GuestReturn) {
        Verdict verdict;
        verdict.kind = VerdictKind::Mismatch;
        verdict.first = Difference{"exit", "guest-return",
                                   std::format("{} at 0x{:08X}", exitKindName(nativeResult.kind), nativeResult.pc)};
        recordVerdict(key, verdict);
    } else {
        recordVerdict(key, compareRuns({afterOriginal_, routine, original.effects()},
                                       {afterNative_, nativeResult, native.effects()}, entrySp, config_.deadStack,
                                       nativeReturn));
    }
    return routine;
}

OverrideDifferential::Verdict OverrideDifferential::boundVerdict(std::uint64_t journalLength) {
    Verdict verdict;
    verdict.kind = VerdictKind::Mismatch;
    verdict.originalEffects = journalLength;
    return verdict;
}

// Each verdict is counted, but the info log and the report follow only a change of kind. The
// sequence match, match, mismatch, mismatch, match logs calls 1, 3 and 5.
void OverrideDifferential::recordVerdict(KeyStats& key, const Verdict& verdict) {
    switch (verdict.kind) {
        case VerdictKind::Match:
            ++key.matches;
            break;
        case VerdictKind::Mismatch:
            ++key.mismatches;
            if (!key.firstMismatch) {
                key.firstMismatch = verdict;
                key.firstMismatchCall = key.calls;
            }
            break;
        case VerdictKind::Incomparable:
            ++key.incomparables;
            // Grouped by the full text, so the same exit at two different addresses makes two
            // entries.
            ++key.reasons[verdict.reason];
            break;
    }
    key.deadStackBytes += verdict.deadStackBytes;
    // Tested first so that the detail text is not built for each sampled call when the channel is
    // off.
    if (vantor::log::channel_enabled("override-diff-calls"))
        vantor::log::logf(vantor::log::kDebug, "override-diff-calls", "{} @0x{:08X} call {}: {} — {}", key.name,
                          key.address, key.calls, verdictName(verdict.kind), verdictDetail(verdict));
    if (key.lastVerdict == verdict.kind) return;
    vantor::log::logf(vantor::log::kInfo, "override-diff", "{} @0x{:08X} call {} (sample {}): verdict {} -> {} — {}",
                      key.name, key.address, key.calls, key.sampled,
                      key.lastVerdict ? verdictName(*key.lastVerdict) : std::string_view("none"),
                      verdictName(verdict.kind), verdictDetail(verdict));
    // Set after the log line, which still needs the former kind, or "none" for a key's first
    // verdict.
    key.lastVerdict = verdict.kind;
    writeReport(false);
}

std::string OverrideDifferential::verdictDetail(const Verdict& verdict) {
    if (verdict.kind == VerdictKind::Incomparable) return verdict.reason;
    if (!verdict.first)
        return std::format("{} side effect(s) replayed, {} dead-stack byte(s) ignored", verdict.originalEffects,
                           verdict.deadStackBytes);
    // The counts cover all differences found, while the text names only those that Verdict::add
    // kept.
    std::string text = std::format(
        "first difference {}: original {} native {} ({} register(s), {} memory range(s) / {} byte(s) differ)",
        verdict.first->what, verdict.first->original, verdict.first->native, verdict.registersDiffering,
        verdict.rangesDiffering, verdict.bytesDiffering);
    for (const Difference& more : verdict.more)
        text += std::format("; {}: original {} native {}", more.what, more.original, more.native);
    return text;
}

std::string_view verdictName(OverrideDifferential::VerdictKind kind) {
    switch (kind) {
        case OverrideDifferential::VerdictKind::Match: return "match";
        case OverrideDifferential::VerdictKind::Mismatch: return "mismatch";
        case OverrideDifferential::VerdictKind::Incomparable: return "incomparable";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return "unknown";
}

}  // namespace psx::debug
