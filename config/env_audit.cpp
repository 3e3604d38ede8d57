/*
 * Sorts the TANDREL_ entries of an environment by who claims them and turns the result into report
 * lines. audit_environment does the matching, cvar_report_lines formats it, with the knobs' own
 * lines on request, and the two log functions choose levels and wording. The overloads without an
 * environment take a snapshot of the process's. Declared and title-supplied names are gathered
 * anew for each audit, so a name unknown at start-up can be accounted for at exit.
 */
#include "config/env_audit.hpp"

#include <algorithm>
#include <cstdlib>
#include <format>
#include <mutex>
#include <set>
#include <string_view>

#include "config/dotenv.hpp"
#include "support/cvar_registry.hpp"
#include "support/env.hpp"
#include "support/log.hpp"

namespace psx::config {

namespace {

using vantor::cvar::Layer;
namespace log = vantor::log;

constexpr std::string_view kChannel = "cfg";
constexpr std::string_view kPrefix = "TANDREL_";
constexpr std::string_view kUnknownPrefix = "UNKNOWN";

std::string knob_line(vantor::cvar::VarBase& variable) {
    std::string line = std::format("{} = {} [{}]", variable.name(), variable.activeText(),
                                   vantor::cvar::layer_name(variable.activeLayer()));
    // Lists the layers that hold a value but lost to the active one, so a reader can see what an
    // override hides.
    for (Layer layer : {Layer::Settings, Layer::Env, Layer::Runtime}) {
        if (variable.isSet(layer) && layer != variable.activeLayer()) {
            line += std::format(" ({}={})", vantor::cvar::layer_name(layer), variable.text(layer));
        }
    }
    return line;
}

// std::atexit takes a function without parameters, so the snapshot is taken here, when the process
// ends.
void log_exit_report_of_process() { log_exit_report(vantor::env::snapshot()); }

}  // namespace

EnvAudit audit_environment() { return audit_environment(vantor::env::snapshot()); }

EnvAudit audit_environment(std::span<const std::string> environment) {
    std::set<std::string, std::less<>> declared;
    vantor::cvar::for_each([&](vantor::cvar::VarBase& variable) { declared.insert(variable.envName()); });
    const std::set<std::string, std::less<>> title_supplied = title_supplied_names();

    EnvAudit audit;
    for (const std::string& entry : environment) {
        if (!entry.starts_with(kPrefix)) continue;
        audit.set.push_back(entry);
        // Cuts at the first "=", so a value may contain more of them; an entry without one is
        // taken whole as the name.
        std::string name = entry.substr(0, entry.find('='));
        // Declared is tested first, so a name claimed both ways counts as declared. Each entry
        // lands in exactly one of the three lists, and their sizes add up to that of set: 5 set
        // may be 3 declared, 1 title-supplied and 1 unknown.
        if (declared.contains(name)) audit.declared.push_back(std::move(name));
        else if (title_supplied.contains(name)) audit.titleSupplied.push_back(std::move(name));
        else audit.unknown.push_back(std::move(name));
    }
    return audit;
}

std::vector<std::string> cvar_report_lines(bool withKnobs) {
    return cvar_report_lines(withKnobs, vantor::env::snapshot());
}

std::vector<std::string> cvar_report_lines(bool withKnobs, std::span<const std::string> environment) {
    std::vector<std::string> lines;
    if (withKnobs) {
        vantor::cvar::for_each([&](vantor::cvar::VarBase& variable) { lines.push_back(knob_line(variable)); });
        // Sorted before the audit's lines are added, which keeps the summary and the unknown names
        // at the end.
        std::ranges::sort(lines);
    }
    const EnvAudit audit = audit_environment(environment);
    lines.push_back(std::format("env audit: {} TANDREL_* set -> {} declared, {} title-supplied, {} unknown",
                                audit.set.size(), audit.declared.size(), audit.titleSupplied.size(),
                                audit.unknown.size()));
    for (const std::string& name : audit.unknown) {
        lines.push_back(std::format("{} {} is set and matched nothing", kUnknownPrefix, name));
    }
    return lines;
}

void log_startup_report(std::span<const std::string> environment) {
    for (const std::string& line : cvar_report_lines(true, environment)) {
        // The level is chosen from the line's text, so the unknown lines must keep starting with
        // kUnknownPrefix or they would drop to info.
        log::logf(line.starts_with(kUnknownPrefix) ? log::kWarn : log::kInfo, kChannel, "{}", line);
    }
}

void log_exit_report(std::span<const std::string> environment) {
    for (const std::string& line : cvar_report_lines(false, environment)) {
        log::logf(log::kInfo, kChannel, "at exit: {}", line);
    }
}

void report_environment_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        log_startup_report(vantor::env::snapshot());
        // Static objects completed before this registration are destroyed after the handler has
        // run, so knobs built during static initialisation can still be read by it. A process that
        // ends through abort skips the exit report.
        std::atexit(log_exit_report_of_process);
    });
}

}  // namespace psx::config
