/*
 * Chooses the step cap once from the settings, replacing the whole budget so that the steps taken
 * restart at 0, and logs the choice.
 */
#include "app/run_budget.hpp"

#include <string>

#include "config/knobs.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

constexpr std::uint64_t kUnattendedSteps = 120;

bool driven_from_outside(bool frameSteppingConsole) {
    return config::debug_server_port() != 0 || !config::pad_replay_path().empty() ||
           !config::pad_resume_path().empty() || frameSteppingConsole || config::show_window();
}

}  // namespace

// A positive frame count wins over everything else: 300 with a shown window still caps at 300.
// Zero or negative counts fall through, so the cast to unsigned never sees a negative value.
void configure_run_budget(RunBudget& budget, bool frameSteppingConsole) {
    const std::int32_t frames = config::native_frames();
    if (frames > 0) budget = {.budget = static_cast<std::uint64_t>(frames), .stepsTaken = 0};
    else if (driven_from_outside(frameSteppingConsole)) budget = {.budget = 0, .stepsTaken = 0};
    else budget = {.budget = kUnattendedSteps, .stepsTaken = 0};
    const std::string shown = budget.budget == 0 ? std::string("uncapped") : std::to_string(budget.budget);
    vantor::log::logf(vantor::log::kInfo, "run", "run budget: {} fence step(s)", shown);
}

}  // namespace psx::host
