/*
 * Decides hook by hook whether a run's effect is carried out, and keeps the log that a native run
 * can replay. Most hooks append first and then choose by mode_: a discarded run may end in
 * touchDevice, while a native run takes read values and nested-override permission from replay_.
 * Stops are exceptions, but inside a NoThrowScope touchDevice only requests an exit, and
 * checkAfterRun throws once the scope has closed. Log positions pair the two runs, so logging an
 * extra effect in one of them shifts the matches that follow.
 */
#include "machine/side_effect_journal.hpp"

#include <algorithm>
#include <cstdlib>
#include <format>

#include "machine/core.hpp"
#include "machine/executor/executor.hpp"

namespace psx::cpu {

namespace {

// Indexed by the numeric value of SideEffectKind, so the order must follow the enum.
constexpr std::array<std::string_view, 8> kKindNames{
    "device-read", "device-write", "nested-override", "platform-service",
    "bios-call",   "pad-work-area", "syscall",        "pending-work",
};

// The no-op and the two interrupt-enable calls, which a discarded run may make.
constexpr std::uint32_t kHarmlessSyscalls = 2;

}  // namespace

// The previous journal is put back on destruction, so nested scopes must close in reverse order.
// The journal's own core_ stays set afterwards, until restart clears it.
SideEffectJournal::Scope::Scope(Core& core, SideEffectJournal& journal) : core_(core), previous_(core.journal) {
    core.journal = &journal;
    journal.core_ = &core;
}

SideEffectJournal::Scope::~Scope() { core_.journal = previous_; }

// The journal is remembered here, so the matching leave reaches the same one even if another
// becomes current in between.
SideEffectJournal::NoThrowScope::NoThrowScope(Core& core) : journal_(core.journal) {
    if (journal_ != nullptr) journal_->enterExecution();
}

SideEffectJournal::NoThrowScope::~NoThrowScope() {
    if (journal_ != nullptr) journal_->leaveExecution();
}

SideEffectJournal::SideEffectJournal(Mode mode, std::span<const SideEffect> replay) : mode_(mode), replay_(replay) {}

void SideEffectJournal::append(const SideEffect& effect) {
    // The log keeps the earliest 1,048,576 effects. The first one refused fills bound_, and later
    // ones only raise its count.
    if (log_.size() < kJournalBound) {
        log_.push_back(effect);
        return;
    }
    if (!bound_.reached)
        bound_ = {.path = mode_, .offending = effect, .journaled = log_.size(), .refused = 1, .stopped = false,
                  .reached = true};
    else
        ++bound_.refused;
    // Original and discarded runs go on past the bound. A native run inside a NoThrowScope does
    // too, until an effect is refused with no such scope open.
    if (mode_ == Mode::Native && noThrowDepth_ == 0) {
        bound_.stopped = true;
        throw JournalBoundExceeded{};
    }
}

void SideEffectJournal::touchDevice(const SideEffect& effect) {
    // Only the first touch is kept, with the return addresses that led to it, until clearTouch.
    if (!touch_.present) {
        touch_.effect = effect;
        touch_.present = true;
        if (core_ != nullptr) {
            const DispatchRing& ring = core_->dispatchRing;
            const std::uint64_t pushed = std::min<std::uint64_t>(ring.count, kTouchReturns);
            // The count runs past the ring's size, so indices wrap, newest first: with a count of
            // 10 in a ring of 8, entries 1, 0, 7, 6, 5 and 4 are taken.
            for (std::uint64_t i = 0; i < pushed; ++i)
                touch_.returns[i] = ring.entries[(ring.count - 1 - i) % ring.entries.size()].ra;
            touch_.count = static_cast<std::uint32_t>(pushed);
        }
    }
    if (noThrowDepth_ == 0) throw DiscardedRunTouchedDevice{};
    if (stopRequested_ || core_ == nullptr) return;
    // The exit is requested once per run. The flag stays up so that checkAfterRun can throw when
    // exceptions may pass again.
    stopRequested_ = true;
    if (core_->executorBody != nullptr) core_->executorBody->requestExit();
}

void SideEffectJournal::noteOnce(const SideEffect& effect) {
    if (!note_) note_ = std::format("{} path performed {}", journalModeName(mode_), describeEffect(effect));
}

std::uint32_t SideEffectJournal::replayedRead(std::size_t position, std::uint32_t address,
                                              std::uint32_t width) const {
    const auto sameRead = [&](const SideEffect& e) {
        return e.kind == SideEffectKind::DeviceRead && e.address == address && e.width == width;
    };
    // The read at the same log position is preferred. If the runs have drifted apart, the last
    // matching read in the replay answers: with reads of 1 and then 5 from one address, a read
    // past the end of the replay gets 5. No match at all gives 0.
    if (position < replay_.size() && sameRead(replay_[position])) return replay_[position].value;
    const auto last = std::find_if(replay_.rbegin(), replay_.rend(), sameRead);
    return last != replay_.rend() ? last->value : 0;
}

bool SideEffectJournal::answerRead(std::uint32_t address, std::uint32_t width, std::uint32_t& value) {
    switch (mode_) {
        case Mode::Original:
            // Nothing is logged here, because the value is not known yet; recordRead logs it.
            return false;
        case Mode::Discarded: {
            const SideEffect effect{SideEffectKind::DeviceRead, address, width, 0};
            append(effect);
            touchDevice(effect);
            // Reached only when touchDevice could not throw, so the guest code needs some value
            // until it exits.
            value = 0;
            return true;
        }
        case Mode::Native:
            // The lookup must come before append, while the log size is still this read's own
            // position.
            value = replayedRead(log_.size(), address, width);
            append({SideEffectKind::DeviceRead, address, width, value});
            return true;
    }
    return false;
}

void SideEffectJournal::recordRead(std::uint32_t address, std::uint32_t width, std::uint32_t value) {
    append({SideEffectKind::DeviceRead, address, width, value});
}

bool SideEffectJournal::recordWrite(std::uint32_t address, std::uint32_t value, std::uint32_t width) {
    const SideEffect effect{SideEffectKind::DeviceWrite, address, width, value};
    append(effect);
    if (mode_ == Mode::Discarded) touchDevice(effect);
    return mode_ == Mode::Original;
}

bool SideEffectJournal::noteSyscall(std::uint32_t function, std::uint32_t pc) {
    // These selectors go ahead in a discarded run without being logged; in the other modes they
    // are logged like any syscall.
    if (mode_ == Mode::Discarded && function <= kHarmlessSyscalls) return true;
    // The address field carries the pc and the value field the function number, which is how
    // describeEffect prints them.
    const SideEffect effect{SideEffectKind::Syscall, pc, 0, function};
    append(effect);
    if (mode_ == Mode::Discarded) touchDevice(effect);
    noteOnce(effect);
    return mode_ == Mode::Original;
}

bool SideEffectJournal::allowsPendingWork() {
    // Native and discarded runs refuse pending work without logging it, so its entries appear only
    // in an original run's log.
    if (mode_ != Mode::Original) return false;
    append({SideEffectKind::PendingWork, 0, 0, 0});
    if (!note_) note_ = "original path serviced asynchronous pending work (interrupt or host turn)";
    return true;
}

bool SideEffectJournal::admitBoundary(std::uint8_t kind, std::uint32_t address, std::uint32_t function, bool touches) {
    // Taken before append, so that it indexes the replay entry matching this effect.
    const std::size_t position = log_.size();
    const SideEffect effect{static_cast<SideEffectKind>(kind), address, 0, function};
    append(effect);
    if (mode_ == Mode::Discarded) {
        // The performed list is searched first, so an address on both lists is performed.
        if (std::find(performed_.begin(), performed_.end(), address) != performed_.end()) return true;
        if (std::find(withheld_.begin(), withheld_.end(), address) != withheld_.end()) return false;
        if (!touches) return true;
        touchDevice(effect);
        return false;
    }
    if (effect.kind == SideEffectKind::NestedOverride)
        return mode_ == Mode::Original || (position < replay_.size() && replay_[position] == effect);
    noteOnce(effect);
    return mode_ == Mode::Original;
}

void SideEffectJournal::checkAfterRun() {
    if (stopRequested_ && noThrowDepth_ == 0) throw DiscardedRunTouchedDevice{};
}

void SideEffectJournal::clearTouch() {
    touch_ = {};
    stopRequested_ = false;
}

void SideEffectJournal::restart() {
    replay_ = {};
    log_.clear();
    note_.reset();
    withheld_.clear();
    performed_.clear();
    bound_ = {};
    // An open NoThrowScope would later decrement this zero and wrap it, so restart must run with
    // none open. Clearing core_ likewise means a new Scope has to follow.
    noThrowDepth_ = 0;
    core_ = nullptr;
    clearTouch();
}

void SideEffectJournal::addServices(std::vector<std::uint32_t>& list, std::span<const std::uint32_t> addresses) {
    // Only the discarded branch of admitBoundary reads these lists, so entries in another mode
    // would have no effect.
    if (mode_ != Mode::Discarded) {
        vantor::log::write_line(vantor::log::kError, "side-effect-journal",
                                "withheld host services need a Discard journal");
        std::abort();
    }
    list.insert(list.end(), addresses.begin(), addresses.end());
}

void SideEffectJournal::withhold(std::span<const std::uint32_t> addresses) { addServices(withheld_, addresses); }

void SideEffectJournal::perform(std::span<const std::uint32_t> addresses) { addServices(performed_, addresses); }

std::string_view effectKindName(SideEffectKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    // admitBoundary casts a raw byte to the enum, so the value may lie outside the table.
    return index < kKindNames.size() ? kKindNames[index] : "unknown";
}

std::string_view journalModeName(SideEffectJournal::Mode mode) {
    switch (mode) {
        case SideEffectJournal::Mode::Original: return "original";
        case SideEffectJournal::Mode::Native: return "native";
        case SideEffectJournal::Mode::Discarded: return "discarded";
    }
    return "unknown";
}

std::string describeEffect(const SideEffect& effect) {
    const std::string_view name = effectKindName(effect.kind);
    switch (effect.kind) {
        case SideEffectKind::DeviceRead:
        case SideEffectKind::DeviceWrite:
            return std::format("{} {}-bit @0x{:08X} = 0x{:08X}", name, effect.width * 8, effect.address, effect.value);
        case SideEffectKind::BiosCall:
        case SideEffectKind::Syscall:
            return std::format("{} @0x{:08X} function 0x{:X}", name, effect.address, effect.value);
        case SideEffectKind::NestedOverride:
        case SideEffectKind::PlatformService:
        case SideEffectKind::PadWorkArea:
        case SideEffectKind::PendingWork:
            return std::format("{} @0x{:08X}", name, effect.address);
    }
    return "unknown";
}

std::string describeBound(const SideEffectJournal::BoundRecord& bound) {
    return std::format(
        "{} path reached the {}-effect per-call side-effect journal bound at {} after {} journaled effect(s); {} "
        "further effect(s) were refused and are NOT in the log; the call {}stopped and the run continues from the "
        "original. A call that reaches this bound is a gate failure, not a comparison",
        journalModeName(bound.path), kJournalBound, describeEffect(bound.offending), bound.journaled, bound.refused,
        bound.stopped ? "was " : "could not be ");
}

}  // namespace psx::cpu
