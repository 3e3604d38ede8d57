/*
 * Lets guest memory be changed and guest code be run for a while, then puts back the state it
 * saved. The constructor copies registers and dispatch state, opens an undo level and marks the
 * host packets; the destructor restores them. The guest calls all end in runGuest, which limits
 * the run with a budget. It reports failure when the run does not end in a guest return or when
 * the journal has recorded a touch.
 */
#include "titles/render/redraw/guest_redraw.hpp"

#include <algorithm>
#include <cstdlib>
#include <format>
#include <memory>
#include <string>
#include <vector>

#include "hle/guest_dispatch.hpp"
#include "machine/game_hardware.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "machine/run_stop.hpp"
#include "machine/store_run.hpp"
#include "machine/undo_rollback.hpp"
#include "support/log.hpp"
#include "titles/runtime/title_machine.hpp"

namespace psx::game {

namespace {

constexpr std::size_t kGeneralRegisters = 32;
constexpr std::size_t kArgumentRegisters = 4;
constexpr GuestBudget kBudget{kRedrawRunBudget, kRedrawRunBudget};

BiosPort* biosOf(Core& core) { return core.game != nullptr ? core.game->bios : nullptr; }

// Used as a stack: the first g_openJournals entries are taken, so scopes must close in the reverse
// order of opening. Holding the journals by pointer keeps references to them valid when the vector
// grows.
std::vector<std::unique_ptr<cpu::SideEffectJournal>> g_journals;
std::size_t g_openJournals = 0;

cpu::SideEffectJournal& takeJournal() {
    if (g_openJournals == g_journals.size())
        g_journals.push_back(std::make_unique<cpu::SideEffectJournal>(cpu::SideEffectJournal::Mode::Discarded));
    cpu::SideEffectJournal& journal = *g_journals[g_openJournals++];
    // A pooled journal may still hold an earlier scope's records, so it is restarted before reuse.
    journal.restart();
    return journal;
}

}  // namespace

RedrawJournal::RedrawJournal() : journal_(takeJournal()) {}

RedrawJournal::~RedrawJournal() { --g_openJournals; }

GuestRedraw::GuestRedraw(Core& core)
    : core_(core),
      gte_(core),
      registers_(core.regs),
      cop0_(core.cop0),
      ring_(core.dispatchRing),
      callStack_(core.callStack),
      dispatchPc_(core.dispatchPc),
      journalScope_(core, journal_.get()) {
    // Skipped when the core has no BIOS port; the destructor makes the same check before
    // restoring.
    if (BiosPort* bios = biosOf(core)) interruptsEnabled_ = bios->interruptsEnabled();
    core.undoLog.push();
    // The index of the level just pushed, kept so that dropKeptSpans still names this scope's
    // level if deeper ones are opened.
    level_ = core.undoLog.levelCount() - 1;
    packets_ = core.hostPackets.mark();
}

GuestRedraw::~GuestRedraw() {
    core_.hostPackets.restore(packets_);
    rollBackUndoLevel(core_);
    std::copy_n(registers_.begin(), kGeneralRegisters, core_.regs.begin());
    core_.cop0 = cop0_;
    if (BiosPort* bios = biosOf(core_)) bios->setInterruptsEnabled(interruptsEnabled_);
    core_.regs[kRegHi] = registers_[kRegHi];
    core_.regs[kRegLo] = registers_[kRegLo];
    core_.regs[kRegPc] = registers_[kRegPc];
    core_.dispatchRing = ring_;
    core_.callStack = callStack_;
    core_.dispatchPc = dispatchPc_;
}

void GuestRedraw::writeWord(std::uint32_t address, std::uint32_t value) {
    core_.write32(address, value, InvalidationSource::MappedStore);
}

void GuestRedraw::writeWords(std::uint32_t address, std::span<const std::uint32_t> words) {
    // Several words are first tried as one store; when storeRun declines, they go one at a time,
    // as a single word does.
    if (words.size() > 1 && storeRun(core_, address, words, InvalidationSource::MappedStore)) return;
    for (std::uint32_t i = 0; i < words.size(); ++i) writeWord(address + 4 * i, words[i]);
}

void GuestRedraw::writeHalf(std::uint32_t address, std::uint16_t value) {
    core_.write16(address, value, InvalidationSource::MappedStore);
}

void GuestRedraw::writeByte(std::uint32_t address, std::uint8_t value) {
    core_.write8(address, value, InvalidationSource::MappedStore);
}

void GuestRedraw::writeMatrix(std::uint32_t address, const std::array<std::int16_t, 9>& matrix) {
    // Nine halves take 18 bytes, the last at address + 16; the half after them is not written.
    for (std::uint32_t i = 0; i < matrix.size(); ++i)
        writeHalf(address + 2 * i, static_cast<std::uint16_t>(matrix[i]));
}

void GuestRedraw::keepSpan(std::uint32_t address, std::uint32_t length) {
    // The address goes in the low 32 bits and the length in the high 32.
    psx::keepSpan(core_, address | (std::uint64_t{length} << 32));
}

void GuestRedraw::dropKeptSpans() { core_.undoLog.dropKept(level_); }

bool GuestRedraw::callGuest(std::uint32_t entry, std::span<const std::uint32_t> args) {
    return runGuest(entry, args, RedrawRunKind::Dispatch, 0, 0);
}

bool GuestRedraw::callOriginal(std::uint32_t entry, std::span<const std::uint32_t> args) {
    return runGuest(entry, args, RedrawRunKind::Original, 0, 0);
}

bool GuestRedraw::runRanges(std::uint32_t entry, std::uint32_t end, std::span<const std::uint32_t> args,
                            std::span<const RedrawBreak> breaks) {
    const std::uint32_t sp = core_.regs[kRegSp];
    const std::uint32_t ra = core_.regs[kRegRa];
    const auto stopOf = [&](std::size_t i) { return i < breaks.size() ? breaks[i].stop : end; };
    // Two breaks make three runs: entry to the first stop, the first resume to the second stop,
    // and the second resume to end. Only this first run loads arguments; later ones go on with the
    // registers as the guest and the actions left them.
    bool ok = runGuest(entry, args, RedrawRunKind::Segment, stopOf(0), entry);
    for (std::size_t i = 0; ok && i < breaks.size(); ++i) {
        const RedrawBreak& at = breaks[i];
        // Settled before the action runs, so an action that changes ra does not move the resume
        // point.
        const std::uint32_t resume = at.resume != 0 ? at.resume : core_.regs[kRegRa];
        if (at.action != nullptr) at.action(at.context);
        ok = runGuest(entry, {}, RedrawRunKind::Segment, stopOf(i + 1), resume);
    }
    // Put back on failure too, since a run cut short can leave both changed.
    core_.regs[kRegSp] = sp;
    core_.regs[kRegRa] = ra;
    return ok;
}

bool GuestRedraw::runGuest(std::uint32_t entry, std::span<const std::uint32_t> args, RedrawRunKind kind,
                           std::uint32_t stop, std::uint32_t start) {
    if (args.size() > kArgumentRegisters) {
        log::logf(log::kWarn, "redraw", "the redraw of 0x{:08X} refused {} arguments; a guest call takes four",
                  entry, args.size());
        return false;
    }
    for (std::size_t i = 0; i < args.size(); ++i) core_.regs[kRegA0 + i] = args[i];
    // Cleared so that settleRun judges this run alone, not an earlier one in the same scope.
    journal_.get().clearTouch();
    ExecutionResult result;
    try {
        ScopedGuestBudget budget(core_.runStop(), kBudget);
        switch (kind) {
            case RedrawRunKind::Original: result = hle::runOriginalChecked(core_, entry, kBudget); break;
            case RedrawRunKind::Dispatch: result = hle::dispatchGuest(core_, entry, kBudget, "redraw"); break;
            case RedrawRunKind::Segment: result = resumeGuestAt(core_, entry, stop, start, kBudget); break;
        }
    } catch (const cpu::DiscardedRunTouchedDevice&) {
        // The throw cut the run off; settleRun builds the report from what the journal recorded.
        return settleRun(entry);
    }
    if (result.kind != ExitKind::GuestReturn) {
        log::logf(log::kWarn, "redraw", "the redraw of 0x{:08X} stopped: {} at 0x{:08X}", entry,
                  exitKindName(result.kind), result.pc);
        // Memory the stopped run wrote is not undone here; that waits for the destructor's
        // rollback.
        noteStopped(entry, result.pc);
        return false;
    }
    return settleRun(entry);
}

bool GuestRedraw::settleRun(std::uint32_t entry) {
    const cpu::SideEffectJournal::TouchRecord& touch = journal_.get().touch();
    // This also decides runs that returned normally: a recorded touch makes them fail as well.
    if (!touch.present) return true;
    std::string returns;
    for (const std::uint32_t address : journal_.get().touchReturns()) returns += std::format(" 0x{:08X}", address);
    const std::uint32_t pc = core_.regs[kRegPc];
    log::logf(log::kWarn, "redraw", "the redraw of 0x{:08X} reached {} (stopped at pc 0x{:08X}, ra 0x{:08X}; returns{})",
              entry, cpu::describeEffect(touch.effect), pc, core_.regs[kRegRa], returns);
    noteStopped(entry, pc);
    return false;
}

bool GuestRedraw::step(std::uint32_t entry, std::span<const std::uint32_t> args) {
    const bool returned = callGuest(entry, args);
    log::logf(log::kDebug, "replay", "section step 0x{:08X}: {}", entry, returned ? "returned" : "refused");
    return returned;
}

void GuestRedraw::applyHostService(std::span<const std::uint32_t> callees) {
    // Each callee is checked before the journal performs them. A null registry counts as guest
    // code too, and one such callee ends the program.
    for (const std::uint32_t callee : callees) {
        const bool hostService = core_.overrideRegistry != nullptr && core_.overrideRegistry->classifyCached(callee) != 0;
        if (!hostService) {
            log::logf(log::kError, "redraw", "applied callee 0x{:08X} is guest code, not a host service", callee);
            std::abort();
        }
    }
    journal_.get().perform(callees);
}

void GuestRedraw::noteStopped(std::uint32_t entry, std::uint32_t pc) {
    // Without a title machine the stop leaves no trace but the caller's log line.
    if (game::TitleMachine* machine = game::TitleMachine::of(core_)) machine->noteStoppedRedraw(entry, pc);
}

}  // namespace psx::game
