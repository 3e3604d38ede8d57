#include "config/diagnostic_run.hpp"

#include <array>
#include <string>

#include "config/knob_options.hpp"
#include "support/cvar_registry.hpp"

namespace psx::config {

namespace {

constexpr std::array<std::string_view, 3> kRunNames = {"product", "compare-candidate", "compare-reference"};

// Run-only: a comparison is set up by whoever starts the two runs, never by a settings file
// left behind by an earlier one.
struct DiagnosticRunKnob {
    DiagnosticRunKnob() { vantor::cvar::register_var(variable); }
    vantor::cvar::Var<std::string> variable{"TANDREL_DIAGNOSTIC_RUN", kRunOnly, std::string(kRunNames[0])};
};

DiagnosticRunKnob g_knob;

}  // namespace

DiagnosticRun diagnosticRun() {
    const std::string value = g_knob.variable.get();
    for (std::size_t kind = 0; kind < kRunNames.size(); ++kind) {
        if (value == kRunNames[kind]) return static_cast<DiagnosticRun>(kind);
    }
    return DiagnosticRun::Invalid;
}

std::string_view diagnosticRunName(DiagnosticRun kind) {
    const auto index = static_cast<std::size_t>(kind);
    return index < kRunNames.size() ? kRunNames[index] : "invalid";
}

bool isComparisonRun(DiagnosticRun kind) {
    return kind == DiagnosticRun::CompareCandidate || kind == DiagnosticRun::CompareReference;
}

}  // namespace psx::config
