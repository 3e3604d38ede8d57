/*
 * Checks the audit that sorts TANDREL_* environment entries into declared by a registered
 * variable, supplied by a title, or unknown, and the start-up and exit reports built on it. Apart
 * from the last test, the entries are passed in as lists, so the real environment is not audited.
 * Title names come from a memory shared by the whole process, which read_dotenv and
 * remember_title_variables fill. A name therefore has to be remembered before the audit that
 * should count it as a title's, and it stays known to later tests.
 */
#include "config/env_audit.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "config/dotenv.hpp"
#include "config/knob_table.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/support/saved_env.hpp"

namespace {

// The names as the disc locator hands them over.
std::string read_dotenv_of(std::initializer_list<std::string_view> names) {
    return psx::config::read_dotenv(std::span(names.begin(), names.size()));
}

using knob_test::logged_lines;
using knob_test::RuntimeKnob;
using testing::ElementsAre;
using testing::IsSupersetOf;
using vantor::cvar::Layer;
namespace config = psx::config;

// Sorted by name, as the process snapshot is. TANDREL_EA_TITLE is a title's disc variable.
const std::vector<std::string> kEnvironment = {
    "HOME=/root",
    "TANDREL_=bare prefix",
    "TANDREL_ASPECT=1",
    "TANDREL_EA_STRAY",
    "TANDREL_EA_TITLE=/discs/title.chd",
    "TANDREL_FULLSCREEN=1",
    "TANDREL_WATCHDOG=5",
    "TANDRELX=1",
};

TEST(EnvAudit, SortsEveryTandrelVariable) {
    // Without this lookup TANDREL_EA_TITLE would be listed as unknown.
    read_dotenv_of({"TANDREL_EA_TITLE"});
    const config::EnvAudit audit = config::audit_environment(kEnvironment);
    // The prefix includes the underscore, so TANDRELX is left out while the bare "TANDREL_"
    // counts. An entry without '=' is kept, its whole text being the name.
    EXPECT_THAT(audit.set, ElementsAre("TANDREL_=bare prefix", "TANDREL_ASPECT=1", "TANDREL_EA_STRAY",
                                       "TANDREL_EA_TITLE=/discs/title.chd", "TANDREL_FULLSCREEN=1",
                                       "TANDREL_WATCHDOG=5"));
    // Declared through any registered variable's environment name, overrides included.
    EXPECT_THAT(audit.declared, ElementsAre("TANDREL_ASPECT", "TANDREL_FULLSCREEN", "TANDREL_WATCHDOG"));
    EXPECT_THAT(audit.titleSupplied, ElementsAre("TANDREL_EA_TITLE"));
    EXPECT_THAT(audit.unknown, ElementsAre("TANDREL_", "TANDREL_EA_STRAY"));
}

// The host names its titles' disc variables before the first audit, long before any is read.
TEST(EnvAudit, NamesRememberedBeforeAnyLookupAreTheTitles) {
    const std::vector<std::string> environment = {"TANDREL_EA_EARLY=/discs/early.chd", "TANDREL_EA_NEVER=1"};
    const std::string_view names[] = {"", "TANDREL_EA_EARLY"};
    config::remember_title_variables(names);
    const config::EnvAudit audit = config::audit_environment(environment);
    EXPECT_THAT(audit.titleSupplied, ElementsAre("TANDREL_EA_EARLY"));
    EXPECT_THAT(audit.unknown, ElementsAre("TANDREL_EA_NEVER"));
    EXPECT_FALSE(config::title_supplied_names().contains(""));
}

TEST(EnvAudit, KnobLinesShowEveryLayerThatIsSet) {
    auto& watchdog = config::shell_knobs().watchdog;
    // Sets the Env layer directly, beneath the runtime 9, so the report has to show the winning
    // value and the covered one.
    watchdog.parse("4", Layer::Env);
    RuntimeKnob runtime("TANDREL_WATCHDOG", "9");
    RuntimeKnob fullscreen("fullscreen", "1");
    const std::vector<std::string> lines = config::cvar_report_lines(true, {});
    // Cleared before the assertions, since ASSERT_NE can return early and a leftover 4 would upset
    // the default of 3 expected by the start-up report test.
    watchdog.clearLayer(Layer::Env);

    EXPECT_THAT(lines, IsSupersetOf({"TANDREL_WATCHDOG = 9 [runtime] (env=4)", "fullscreen = true [runtime]",
                                     "TANDREL_SPIN_RUNS = 48 [default]"}));
    const auto audit_line = std::ranges::find(lines, "env audit: 0 TANDREL_* set -> 0 declared, 0 title-supplied, 0 unknown");
    ASSERT_NE(audit_line, lines.end());
    // With no unknown variables nothing follows the audit line; the knob lines before it are
    // sorted.
    EXPECT_EQ(audit_line, lines.end() - 1);
    EXPECT_TRUE(std::is_sorted(lines.begin(), audit_line));
}

TEST(EnvAudit, StartupAndExitReports) {
    read_dotenv_of({"TANDREL_EA_TITLE"});
    testing::internal::CaptureStderr();
    config::log_startup_report(kEnvironment);
    const std::vector<std::string> startup = logged_lines(testing::internal::GetCapturedStderr());
    EXPECT_THAT(startup, IsSupersetOf({"[cfg] TANDREL_WATCHDOG = 3 [default]",
                                       "[cfg] env audit: 6 TANDREL_* set -> 3 declared, 1 title-supplied, 2 unknown",
                                       "[cfg:warn] UNKNOWN TANDREL_ is set and matched nothing",
                                       "[cfg:warn] UNKNOWN TANDREL_EA_STRAY is set and matched nothing"}));
    // The warnings follow the audit line, in the order of the entries.
    EXPECT_EQ(startup.back(), "[cfg:warn] UNKNOWN TANDREL_EA_STRAY is set and matched nothing");

    // A disc variable first asked for after start-up counts as the title's at exit.
    read_dotenv_of({"TANDREL_EA_STRAY"});
    // The name just looked up stays remembered, so tests that expect TANDREL_EA_STRAY as unknown
    // have to run before this one.
    testing::internal::CaptureStderr();
    config::log_exit_report(kEnvironment);
    EXPECT_THAT(logged_lines(testing::internal::GetCapturedStderr()),
                ElementsAre("[cfg] at exit: env audit: 6 TANDREL_* set -> 3 declared, 2 title-supplied, 1 unknown",
                            "[cfg] at exit: UNKNOWN TANDREL_ is set and matched nothing"));
}

// The process's own environment, once at the first call and again at exit.
TEST(EnvAudit, ProcessReportsOnceAtStartAndAgainAtExit) {
    // In this style the child process runs the test binary afresh for this test alone, so reports
    // or names left by earlier tests cannot alter the counts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SavedEnv env;
    env.set("TANDREL_EA_LATE", "/late.chd");
    const auto reports = [](const std::string& log) {
        const auto count = [&](std::string_view text) {
            std::size_t n = 0;
            for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
            return n;
        };
        // The leading "] " keeps the exit line out of the second count, because there "at exit: "
        // stands between the tag and the words. TANDREL_EA_LATE is unknown at the start, but the
        // lookup in between makes it a title's name, so the exit report must not list it.
        return count("[cfg:warn] UNKNOWN TANDREL_EA_LATE is set") == 1 && count("] env audit: ") == 1 &&
               count("[cfg] at exit: env audit: ") == 1 && count("TANDREL_NOAUDIO = ") == 1 &&
               count("at exit: UNKNOWN TANDREL_EA_LATE") == 0;
    };
    // The statement runs in the child, whose stderr goes to the matcher. The second call must add
    // nothing, and the exit report has to come out of std::exit without being asked for.
    EXPECT_EXIT(
        {
            config::report_environment_once();
            config::report_environment_once();
            read_dotenv_of({"TANDREL_EA_LATE"});
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Truly(reports));
}

}  // namespace
