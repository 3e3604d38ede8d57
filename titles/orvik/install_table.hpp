#pragma once
// A title's install sequence as a table of named steps in their fixed order. A step whose body is
// not built yet is absent and skipped; the closing line that names everything installed is
// written only when no step was skipped, else a line names the skipped steps.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/log.hpp"

namespace psx::game {
class TitleMachine;
}

namespace orvik {

template <class Runtime>
struct InstallStep {
    std::string_view name;
    void (*body)(Runtime& runtime, psx::game::TitleMachine& machine) = nullptr;  // null: absent

    bool present() const { return body != nullptr; }
};

// Runs the present steps in order and answers the names of those it ran.
template <class Runtime>
std::vector<std::string_view> runInstallSteps(std::span<const InstallStep<Runtime>> steps, Runtime& runtime,
                                              psx::game::TitleMachine& machine, std::string_view displayName,
                                              std::string_view closingLine) {
    std::vector<std::string_view> ran;
    std::string skipped;
    for (const InstallStep<Runtime>& step : steps) {
        if (!step.present()) {
            if (!skipped.empty()) skipped += ", ";
            skipped += step.name;
            continue;
        }
        step.body(runtime, machine);
        ran.push_back(step.name);
    }
    if (skipped.empty()) vantor::log::logf(vantor::log::kInfo, "boot", "{}", closingLine);
    else
        vantor::log::logf(vantor::log::kInfo, "boot", "installed {}'s present install steps; not built yet: {}",
                          displayName, skipped);
    return ran;
}

}  // namespace orvik
