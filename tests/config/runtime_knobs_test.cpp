#include "config/runtime_knobs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/env_audit.hpp"
#include "config/knob_table.hpp"
#include "support/cvar_registry.hpp"
#include "tests/config/knob_test_support.hpp"

namespace {

using knob_test::logged_lines;
using testing::Contains;
using testing::ElementsAre;
using vantor::cvar::Layer;
namespace config = psx::config;

// Knob commands sent while the block lives, and each named knob's runtime layer cleared at its end.
class RuntimeKnobs : public testing::Test {
protected:
    void TearDown() override {
        for (const char* name : touched_) {
            if (vantor::cvar::VarBase* variable = vantor::cvar::find(name)) variable->clearLayer(Layer::Runtime);
        }
    }
    std::vector<std::string> set_logged(const char* name, const char* value, bool expected) {
        touched_.push_back(name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(config::set_runtime_knob(name, value), expected) << name << " = " << value;
        return logged_lines(testing::internal::GetCapturedStderr());
    }

private:
    std::vector<const char*> touched_;
};

TEST_F(RuntimeKnobs, ValueHoldsForTheRunAndBadTextChangesNothing) {
    EXPECT_THAT(set_logged("TANDREL_WATCHDOG", " 0x10 ", true),
                ElementsAre("[cfg] runtime: TANDREL_WATCHDOG = 16 (this run only)"));
    vantor::cvar::VarBase& watchdog = config::shell_knobs().watchdog;
    EXPECT_EQ(watchdog.activeLayer(), Layer::Runtime);

    EXPECT_THAT(set_logged("TANDREL_WATCHDOG", "soon", false),
                ElementsAre("[cfg:warn] runtime: \"soon\" is not a valid value for TANDREL_WATCHDOG; ignored"));
    EXPECT_EQ(config::shell_knobs().watchdog.get(), 16);
    EXPECT_EQ(watchdog.text(Layer::Runtime), "16");

    // Never written to the settings file: a persisted knob's runtime value stays in layer 3.
    set_logged("fullscreen", "1", true);
    EXPECT_FALSE(config::shell_knobs().fullscreen.isSet(Layer::Settings));

    EXPECT_THAT(set_logged("TANDREL_NO_SUCH_KNOB", "1", false),
                ElementsAre("[cfg:warn] runtime: TANDREL_NO_SUCH_KNOB is not a knob this registry resolves; ignored"));
    // Names are exact: the environment name of fullscreen is not its registry name.
    EXPECT_THAT(set_logged("TANDREL_FULLSCREEN", "1", false),
                ElementsAre("[cfg:warn] runtime: TANDREL_FULLSCREEN is not a knob this registry resolves; ignored"));
}

// The logger's two variables, and every knob that names a file or directory the program reads or
// writes: a debug-server client must not redirect dumps, captures, reports, recordings, the card
// or the settings. They stay settable from the environment.
TEST_F(RuntimeKnobs, LoggerAndFileKnobsAreRefused) {
    const char* refused[] = {
        "TANDREL_DEBUG",          "TANDREL_LOG_FILE",   "TANDREL_RAMDUMP",    "TANDREL_LOAD_STATE",
        "TANDREL_BUG_REPORT_DIR", "TANDREL_PAD_RECORD", "TANDREL_PAD_REPLAY", "TANDREL_PAD_RESUME",
        "TANDREL_ASSET_DIR",      "TANDREL_SETTINGS",   "TANDREL_OVERRIDE_DIFF_REPORT",
        "TANDREL_REACH_REPORT",   "TANDREL_OWNERS_DIR", "TANDREL_CARD",       "TANDREL_GPU_DUMP",
        "TANDREL_WAV",            "TANDREL_MEMCENSUS_OUT",
    };
    for (const char* name : refused) {
        vantor::cvar::VarBase* variable = vantor::cvar::find(name);
        ASSERT_NE(variable, nullptr) << name;
        const std::string before = variable->activeText();
        EXPECT_THAT(set_logged(name, "/tmp/elsewhere", false),
                    ElementsAre(std::string("[cfg:warn] runtime: ") + name +
                                " is not a knob this registry resolves; ignored"));
        EXPECT_FALSE(variable->isSet(Layer::Runtime)) << name;
        EXPECT_EQ(variable->activeText(), before) << name;
    }
}

TEST_F(RuntimeKnobs, ClearingFallsBackToTheLayerBelow) {
    set_logged("TANDREL_SPIN_RUNS", "5", true);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(config::clear_runtime_knob("TANDREL_SPIN_RUNS"));
    // Clearing has no exception for the logger's variables.
    EXPECT_TRUE(config::clear_runtime_knob("TANDREL_LOG_FILE"));
    EXPECT_FALSE(config::clear_runtime_knob("TANDREL_NO_SUCH_KNOB"));
    const std::string log_file = config::shell_knobs().logFile.activeText();
    const std::string log_file_layer{vantor::cvar::layer_name(config::shell_knobs().logFile.activeLayer())};
    EXPECT_THAT(logged_lines(testing::internal::GetCapturedStderr()),
                ElementsAre("[cfg] runtime: TANDREL_SPIN_RUNS cleared -> 48 [default]",
                            "[cfg] runtime: TANDREL_LOG_FILE cleared -> " + log_file + " [" + log_file_layer + "]",
                            "[cfg:warn] runtime: TANDREL_NO_SUCH_KNOB is not a knob; ignored"));
    EXPECT_EQ(config::shell_knobs().spinRuns.get(), 48);
}

TEST_F(RuntimeKnobs, RememberedDebugChannelsShowInTheReport) {
    config::remember_debug_channels("gpu, spu");  // kept as given, not parsed
    EXPECT_THAT(config::cvar_report_lines(true, {}), Contains(testing::StartsWith("TANDREL_DEBUG = gpu, spu [runtime]")));
    config::shell_knobs().debug.clearLayer(Layer::Runtime);
}

}  // namespace
