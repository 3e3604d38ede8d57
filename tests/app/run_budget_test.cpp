// The run budget: which settings cap an unattended run, and the line that says so.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/run_budget.hpp"
#include "tests/config/knob_test_support.hpp"

namespace {

using knob_test::RuntimeKnob;

// One row of the table: the settings in force, and the cap and log line they must give. A budget
// of 0 means no cap, which the line spells as "uncapped".
struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> knobs;
    bool frameSteppingConsole;
    std::uint64_t budget;
    const char* line;
};

// Only a positive native frame count decides the cap: "5" beats the debug server, the window and
// the console, while "0" beside a debug server gives 0 and "-3" alone falls back to 120.
TEST(RunBudget, TheCapFollowsTheSettingsInOrder) {
    const Case cases[] = {
        {"nothing set", {}, false, 120, "run budget: 120 fence step(s)"},
        {"native frames win over everything",
         {{"TANDREL_NATIVE_FRAMES", "5"}, {"TANDREL_DEBUG_SERVER", "1"}, {"TANDREL_SHOW_WINDOW", "1"}},
         true, 5, "run budget: 5 fence step(s)"},
        {"debug server", {{"TANDREL_NATIVE_FRAMES", "0"}, {"TANDREL_DEBUG_SERVER", "1"}}, false, 0,
         "run budget: uncapped fence step(s)"},
        {"debug server out of range is off", {{"TANDREL_DEBUG_SERVER", "70000"}}, false, 120,
         "run budget: 120 fence step(s)"},
        {"pad replay", {{"TANDREL_PAD_REPLAY", "run.pad"}}, false, 0, "run budget: uncapped fence step(s)"},
        {"pad resume", {{"TANDREL_PAD_RESUME", "run.pad"}}, false, 0, "run budget: uncapped fence step(s)"},
        {"frame-stepping console", {}, true, 0, "run budget: uncapped fence step(s)"},
        {"shown window", {{"TANDREL_SHOW_WINDOW", "1"}}, false, 0, "run budget: uncapped fence step(s)"},
        {"negative native frames", {{"TANDREL_NATIVE_FRAMES", "-3"}}, false, 120, "run budget: 120 fence step(s)"},
    };
    for (const Case& c : cases) {
        // Sized up front so that each knob is built in its final slot; all of them stay alive
        // through the call below.
        std::vector<std::optional<RuntimeKnob>> knobs(c.knobs.size());
        for (std::size_t i = 0; i < c.knobs.size(); ++i) knobs[i].emplace(c.knobs[i].first, c.knobs[i].second);
        // No row expects 9 or 7, so a call that leaves either field untouched fails.
        psx::host::RunBudget budget{.budget = 9, .stepsTaken = 7};
        testing::internal::CaptureStderr();
        psx::host::configure_run_budget(budget, c.frameSteppingConsole);
        const std::vector<std::string> lines = knob_test::logged_lines(testing::internal::GetCapturedStderr());
        EXPECT_EQ(budget.budget, c.budget) << c.name;
        EXPECT_EQ(budget.stepsTaken, 0u) << c.name;
        // Comparing the whole list also fails on a second line.
        EXPECT_EQ(lines, std::vector<std::string>{std::string("[run] ") + c.line}) << c.name;
    }
}

}  // namespace
