#pragma once
// The cap on product steps of an unattended run. One budget serves the whole process: the
// selector's frames and every session's steps count against it.

#include <cstdint>

namespace psx::host {

struct RunBudget {
    std::uint64_t budget = 0;  // product steps; 0 = uncapped
    std::uint64_t stepsTaken = 0;
};

// TANDREL_NATIVE_FRAMES when positive; else uncapped when a person or a script drives the run
// (debug server, pad replay or resume, the frame-stepping console, a shown window); else 120.
void configure_run_budget(RunBudget& budget, bool frameSteppingConsole);

}  // namespace psx::host
