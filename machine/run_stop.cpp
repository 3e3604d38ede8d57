/*
 * Carries the result that ends a run from deep inside a slice out to the caller of take. A post
 * fills the slot and asks the executor to exit; the slot then refuses further posts until take
 * empties it.
 */
#include "machine/run_stop.hpp"

#include "machine/core.hpp"
#include "machine/executor/executor.hpp"

namespace psx {

std::optional<ExecutionResult> RunStop::take(std::uint32_t pc, std::uint64_t cycles) {
    if (!posted_) return std::nullopt;
    posted_ = false;
    ExecutionResult result = std::move(result_);
    result_ = ExecutionResult{};
    // A result posted with 5 cycles and taken after 100 reports 105.
    result.cycles += cycles;
    if (result.pc == 0) result.pc = pc;
    return result;
}

bool post(Core& core, ExecutionResult&& result) {
    RunStop& slot = core.runStop();
    if (slot.posted_) return false;
    slot.result_ = std::move(result);
    slot.posted_ = true;
    core.executor().requestExit();
    return true;
}

void postStop(Core& core, ExitKind kind) {
    ExecutionResult result;
    result.kind = kind;
    post(core, std::move(result));
}

bool postResult(Core& core, ExecutionResult result) {
    if (result.kind == ExitKind::GuestReturn) return true;
    post(core, std::move(result));
    return false;
}

void postResultAlways(Core& core, ExecutionResult result) { post(core, std::move(result)); }

ScopedGuestBudget::ScopedGuestBudget(RunStop& slot, GuestBudget budget) : slot_(slot), previous_(slot.scopedBudget_) {
    slot_.scopedBudget_ = budget;
}

// Puts back the outer budget, or none, so nested scopes must close in reverse order.
ScopedGuestBudget::~ScopedGuestBudget() { slot_.scopedBudget_ = previous_; }

}  // namespace psx
