#pragma once
// Native code calling guest routines that stay emulated: a one-shot call that must return
// within one run, and the resumable GuestCall, which may take several host turns, keeps the
// guest registers of a suspended turn and is saved with the machine state.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/core.hpp"
#include "machine/execution_result.hpp"
#include "machine/executor/ports.hpp"
#include "machine/run_stop.hpp"

namespace psx {

// The scoped budget of the run-stop slot, else one display field of cycles for both limits.
GuestBudget defaultGuestCallBudget(Core& core);

// At most four arguments, in a0-a3; registers not covered keep their values.
ExecutionResult dispatchGuestWithArguments(Core& core, std::uint32_t entry, std::span<const std::uint32_t> arguments,
                                           GuestBudget budget);
// Aborts the process unless the call returns.
void guestCall(Core& core, std::uint32_t entry, std::span<const std::uint32_t> arguments, GuestBudget budget,
               std::string_view label);
// Plain guest code from resumePc until returnAddress, as a part of the routine at entry.
ExecutionResult resumeGuestAt(Core& core, std::uint32_t entry, std::uint32_t returnAddress, std::uint32_t resumePc,
                              GuestBudget budget);
// True for guest-return; otherwise logs why the label's call did not complete.
bool requireReturn(const ExecutionResult& result, std::string_view label);

struct GuestCallTurn {
    enum class State : std::uint8_t { Returned = 0, Suspended = 1, Failed = 2 };
    State state = State::Failed;
    std::uint32_t pc = 0;
    std::uint32_t turns = 0;
    std::uint64_t cycles = 0;       // all turns
    std::uint32_t returnValue = 0;  // v0 when returned
    std::string text;               // empty unless failed
    ExitKind kind = ExitKind::BudgetExhausted;
};

class GuestCall {
public:
    // Misuse (a second call while one is pending, an entry outside every loaded code image) aborts.
    std::uint32_t begin(Core& core, std::string label, std::uint32_t entry, std::uint32_t returnAddress,
                        std::uint32_t turnCap);
    // With a routine, its guest body runs with its native override suppressed.
    GuestCallTurn turn(std::optional<OverriddenRoutine> routine = std::nullopt,
                       std::optional<GuestBudget> budget = std::nullopt);

    // A register (0-31) of the last suspended turn, which the next turn loads; anything else aborts.
    std::uint32_t suspendedRegister(std::uint32_t index) const;
    void setSuspendedRegister(std::uint32_t index, std::uint32_t value);

    // The "guest call" state section.
    std::vector<std::uint8_t> saveState() const;
    // Takes the section over, with the loading Core, only when all of it reads.
    std::expected<void, std::string> loadState(Core& core, std::span<const std::uint8_t> section);

    // Runs an overridden routine's guest body to its return, resuming while turns run out of budget.
    static ExecutionResult runToReturn(Core& core, std::string label, OverriddenRoutine routine);

    bool pending() const { return pending_; }
    std::uint32_t entry() const { return entry_; }
    std::uint32_t returnAddress() const { return returnAddress_; }
    std::uint32_t resumePc() const { return resumePc_; }
    std::uint32_t turnCap() const { return turnCap_; }
    std::uint32_t turns() const { return turns_; }
    std::uint64_t cycles() const { return cycles_; }
    const std::string& label() const { return label_; }

private:
    static constexpr std::uint32_t kSnapshotBytes = kRegisterCount * 4;

    void checkSuspendedRegister(std::uint32_t index) const;
    ExecutionResult runTurn(const std::optional<OverriddenRoutine>& routine, GuestBudget budget);

    Core* core_ = nullptr;
    std::string label_;
    std::uint32_t entry_ = 0;
    std::uint32_t returnAddress_ = 0;
    std::uint32_t resumePc_ = 0;
    std::uint32_t turnCap_ = 0;  // 0: no cap
    std::uint32_t turns_ = 0;
    std::uint64_t cycles_ = 0;
    std::array<std::uint32_t, kRegisterCount> snapshot_{};
    bool pending_ = false;
};

}  // namespace psx
