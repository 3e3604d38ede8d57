#pragma once
// Every TANDREL_ variable of the process environment, matched against the declared knobs and the
// names the titles asked for, and the knob report built on it: logged at start-up and at exit.

#include <span>
#include <string>
#include <vector>

namespace psx::config {

// All four lists in the order of the environment given (the process's is sorted by name).
struct EnvAudit {
    std::vector<std::string> set;            // "NAME=value" of every TANDREL_ entry
    std::vector<std::string> declared;       // names some registered variable reads
    std::vector<std::string> titleSupplied;  // the rest that a title asked for
    std::vector<std::string> unknown;        // the rest
};

// Over the process environment, or over the "NAME=value" entries given.
EnvAudit audit_environment();
EnvAudit audit_environment(std::span<const std::string> environment);

// With knobs: one line per registered variable, sorted, before the audit's lines.
std::vector<std::string> cvar_report_lines(bool withKnobs);
std::vector<std::string> cvar_report_lines(bool withKnobs, std::span<const std::string> environment);

// The start-up report (an "UNKNOWN" line as a warning) and the exit report, over the entries
// given.
void log_startup_report(std::span<const std::string> environment);
void log_exit_report(std::span<const std::string> environment);

// The first call logs the start-up report and arranges the exit report; later calls do nothing.
void report_environment_once();

}  // namespace psx::config
