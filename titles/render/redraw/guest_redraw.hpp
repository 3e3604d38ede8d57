#pragma once
// A scope on one Core inside which native code may write guest memory and run guest code, and
// after which the machine is as it was: registers, COP0, the GTE, guest RAM with the vertex
// shadow, host packets, the dispatch ring and the guest call stack. Guest runs inside it are
// discarded runs: a device touch stops the run there instead of moving any device state.
//
// Title state held in host memory (packet lists, glyph lists, pass counters) is not restored;
// title code that keeps such state must keep it safe across a redraw itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/core.hpp"
#include "machine/host_packets.hpp"
#include "machine/side_effect_journal.hpp"
#include "titles/render/redraw/gte_state_scope.hpp"

namespace psx::game {

// One emulated second of cycles and of host dispatches bounds every guest run of a redraw.
inline constexpr std::uint64_t kRedrawRunBudget = 33'868'800;

// A stop of runRanges: the segment ends at stop; the next one starts at resume (0: the ra the
// segment left), after the action when there is one.
struct RedrawBreak {
    std::uint32_t stop = 0;
    std::uint32_t resume = 0;
    void (*action)(void* context) = nullptr;
    void* context = nullptr;
};

enum class RedrawRunKind : std::uint8_t { Original = 0, Dispatch = 1, Segment = 2 };

// A scope's discarded-run journal, taken from those kept per nesting depth of the open scopes, so
// that a warm scope allocates nothing for it. Scopes open and close on the main thread in stack
// order, on whichever Core.
class RedrawJournal {
public:
    RedrawJournal();
    ~RedrawJournal();
    RedrawJournal(const RedrawJournal&) = delete;
    RedrawJournal& operator=(const RedrawJournal&) = delete;

    cpu::SideEffectJournal& get() { return journal_; }
    const cpu::SideEffectJournal& get() const { return journal_; }

private:
    cpu::SideEffectJournal& journal_;
};

class GuestRedraw {
public:
    explicit GuestRedraw(Core& core);
    ~GuestRedraw();
    GuestRedraw(const GuestRedraw&) = delete;
    GuestRedraw& operator=(const GuestRedraw&) = delete;

    Core& core() { return core_; }

    // Stores undone at the close like any other.
    void writeWord(std::uint32_t address, std::uint32_t value);
    void writeHalf(std::uint32_t address, std::uint16_t value);
    void writeByte(std::uint32_t address, std::uint8_t value);
    // Consecutive words, as one store where the Core allows it.
    void writeWords(std::uint32_t address, std::span<const std::uint32_t> words);
    // Nine elements, row by row, as halfwords from address.
    void writeMatrix(std::uint32_t address, const std::array<std::int16_t, 9>& matrix);

    // The span's stores outlive the close; it must be guest storage.
    void keepSpan(std::uint32_t address, std::uint32_t length);
    // The close undoes the kept spans too.
    void dropKeptSpans();

    // Guest runs; false when the run did not return or touched a device (one warning each).
    bool callGuest(std::uint32_t entry, std::span<const std::uint32_t> args = {});
    bool callOriginal(std::uint32_t entry, std::span<const std::uint32_t> args = {});
    bool runRanges(std::uint32_t entry, std::uint32_t end, std::span<const std::uint32_t> args,
                   std::span<const RedrawBreak> breaks);
    bool runGuest(std::uint32_t entry, std::span<const std::uint32_t> args, RedrawRunKind kind, std::uint32_t stop,
                  std::uint32_t start);
    bool settleRun(std::uint32_t entry);
    // callGuest with a debug line on "replay".
    bool step(std::uint32_t entry, std::span<const std::uint32_t> args = {});

    // Lets the scope's runs perform these host services instead of withholding them; a callee
    // that is guest code is a broken invariant.
    void applyHostService(std::span<const std::uint32_t> callees);

    const cpu::SideEffectJournal& journal() const { return journal_.get(); }

private:
    void noteStopped(std::uint32_t entry, std::uint32_t pc);

    Core& core_;
    GteStateScope gte_;
    std::array<std::uint32_t, kRegisterCount> registers_;
    std::array<std::uint32_t, 16> cop0_;
    bool interruptsEnabled_ = false;
    DispatchRing ring_;
    GuestCallStack callStack_;
    std::uint32_t dispatchPc_;
    std::size_t level_ = 0;
    HostPackets::Mark packets_;
    RedrawJournal journal_;
    cpu::SideEffectJournal::Scope journalScope_;
};

}  // namespace psx::game
