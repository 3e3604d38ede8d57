#pragma once
// The run-stop slot: a host service deep inside a slice posts the result that ends the run;
// the first poster wins. The slot also carries a scoped guest-call budget.

#include <cstdint>
#include <optional>

#include "machine/execution_result.hpp"

namespace psx {

class Core;

struct GuestBudget {
    std::uint64_t cycles = 0;
    std::uint64_t hostDispatches = 0;
};

class RunStop {
public:
    // Moves the posted result out: its cycles grow by the run's cycles so far, and a pc of 0
    // becomes the given pc.
    std::optional<ExecutionResult> take(std::uint32_t pc, std::uint64_t cycles);
    const RunStop& peek() const { return *this; }

    bool posted() const { return posted_; }
    const ExecutionResult& result() const { return result_; }
    const std::optional<GuestBudget>& scopedBudget() const { return scopedBudget_; }

private:
    friend bool post(Core& core, ExecutionResult&& result);
    friend class ScopedGuestBudget;

    ExecutionResult result_;
    bool posted_ = false;
    std::optional<GuestBudget> scopedBudget_;
};

// Posts a stop of a kind with no pc, cycles or text.
void postStop(Core& core, ExitKind kind);
// Guest-return posts nothing and answers true; any other result is posted (false).
bool postResult(Core& core, ExecutionResult result);
void postResultAlways(Core& core, ExecutionResult result);

class ScopedGuestBudget {
public:
    ScopedGuestBudget(RunStop& slot, GuestBudget budget);
    ~ScopedGuestBudget();
    ScopedGuestBudget(const ScopedGuestBudget&) = delete;
    ScopedGuestBudget& operator=(const ScopedGuestBudget&) = delete;

private:
    RunStop& slot_;
    std::optional<GuestBudget> previous_;
};

}  // namespace psx
