/*
 * Allows or refuses an enhancement according to the kind of run, and logs the outcome the first
 * time a name meets it. One mutex guards the name lists and the empty-name flag. enhancementValue
 * is a layer on top that turns a refusal into the value 0.
 */
#include "config/enhancement_gate.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/diagnostic_run.hpp"
#include "config/knob_options.hpp"
#include "support/cvar_registry.hpp"
#include "support/log.hpp"

namespace psx::config {

namespace {

namespace log = vantor::log;

constexpr std::string_view kChannel = "cfg";

// Declared so that a settings file or an environment naming it keeps a known, saved entry; no
// part of the program reads it.
struct EnhancementKnob {
    EnhancementKnob() { vantor::cvar::register_var(variable); }
    vantor::cvar::Var<std::string> variable{"TANDREL_ENH", kPersisted, ""};
};

EnhancementKnob g_knob;

// One list per outcome, so a name whose outcome changes during the process is logged once for each
// outcome.
struct GateState {
    std::mutex mutex;
    std::vector<std::string> suppressed;
    std::vector<std::string> refused;
    std::vector<std::string> active;
    bool emptyNameLogged = false;
};

GateState& gate_state() {
    static GateState state;
    return state;
}

// True the first time the name is seen in the list.
bool first_time(std::vector<std::string>& names, std::string_view name) {
    if (std::ranges::find(names, name) != names.end()) return false;
    names.emplace_back(name);
    return true;
}

}  // namespace

bool enhancementGate(const char* name, bool wanted) {
    GateState& state = gate_state();
    // Checked before wanted, so a nameless call is reported even when it asks for nothing.
    if (name == nullptr || *name == '\0') {
        const std::scoped_lock lock(state.mutex);
        if (!state.emptyNameLogged) {
            state.emptyNameLogged = true;
            log::logf(log::kError, kChannel, "enhancement gate called with an empty name; refused");
        }
        return false;
    }
    // Read before the lock is taken, so the gate's mutex is not held during the knob read.
    const DiagnosticRun run = diagnosticRun();
    const std::scoped_lock lock(state.mutex);
    // Leaves before the lists are touched: an unwanted request logs nothing and does not use up
    // the message of a later wanted one.
    if (!wanted) return false;
    if (isComparisonRun(run)) {
        if (first_time(state.suppressed, name))
            log::logf(log::kWarn, kChannel, "{} enhancement suppressed: diagnostic run '{}' must remain enhancement-free",
                      name, diagnosticRunName(run));
        return false;
    }
    if (run == DiagnosticRun::Invalid) {
        if (first_time(state.refused, name))
            log::logf(log::kError, kChannel,
                      "{} enhancement refused: TANDREL_DIAGNOSTIC_RUN is invalid; expected product, compare-candidate, "
                      "or compare-reference",
                      name);
        return false;
    }
    if (first_time(state.active, name)) log::logf(log::kInfo, kChannel, "{} enhancement active in product run", name);
    return true;
}

std::int32_t enhancementValue(const vantor::cvar::Var<std::int32_t>& variable) {
    // Read once, so the value tested is the value returned. A setting of 3 gives 3 in a product
    // run and 0 in a comparison run; a negative setting counts as wanted too.
    const std::int32_t value = variable.get();
    return enhancementGate(variable.name().c_str(), value != 0) ? value : 0;
}

}  // namespace psx::config
