/*
 * Checks the knob registry's table and the psx::config accessors that read it. The knobs are
 * shared by the whole process, so a test that changes one must undo it: RuntimeKnob clears the
 * runtime layer when its scope ends, and PackageDefaults puts changed defaults back in TearDown.
 * An accessor is called while the knob's new value is in force, and its result is compared with
 * the expected one. Cases that depend on the environment run in a child process, because
 * registration has already read the environment by the time a test body starts.
 */
#include "config/knobs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>

#include "config/knob_table.hpp"
#include "support/cvar_registry.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/support/saved_env.hpp"

namespace {

using knob_test::RuntimeKnob;
using vantor::cvar::Layer;
namespace config = psx::config;

// The default layer is read, not the active value, so a TANDREL variable set in the shell that
// starts the tests cannot fail a row. The test does depend on other tests putting back any default
// they change.
TEST(ShellKnobs, TableOfNamesDefaultsAndPersistence) {
    struct Row {
        const char* name;
        const char* default_text;
        // False in three rows, TANDREL_RENDER_PATH, TANDREL_BUG_REPORT_CLIP and fullscreen; the
        // other knobs are declared for one run.
        bool run_only;
        // Equal to the registry name except for fullscreen, whose variable is TANDREL_FULLSCREEN.
        const char* env_name;
    } rows[] = {
        {"TANDREL_NOAUDIO", "false", true, "TANDREL_NOAUDIO"},
        {"TANDREL_DEBUG_SERVER", "0", true, "TANDREL_DEBUG_SERVER"},
        {"TANDREL_STORE_OBSERVE", "", true, "TANDREL_STORE_OBSERVE"},
        {"TANDREL_RAMDUMP", "", true, "TANDREL_RAMDUMP"},
        {"TANDREL_LOAD_STATE", "", true, "TANDREL_LOAD_STATE"},
        {"TANDREL_BUG_REPORT_DIR", "", true, "TANDREL_BUG_REPORT_DIR"},
        {"TANDREL_PAD_RECORD", "", true, "TANDREL_PAD_RECORD"},
        {"TANDREL_PAD_REPLAY", "", true, "TANDREL_PAD_REPLAY"},
        {"TANDREL_PAD_RESUME", "", true, "TANDREL_PAD_RESUME"},
        {"TANDREL_WATCHDOG", "3", true, "TANDREL_WATCHDOG"},
        {"TANDREL_SPIN_TICKS", "8000000", true, "TANDREL_SPIN_TICKS"},
        {"TANDREL_SPIN_RUNS", "48", true, "TANDREL_SPIN_RUNS"},
        {"TANDREL_WATCHDOG_BOOT", "-1", true, "TANDREL_WATCHDOG_BOOT"},
        {"TANDREL_NATIVE_FRAMES", "0", true, "TANDREL_NATIVE_FRAMES"},
        {"TANDREL_ASSET_DIR", "", true, "TANDREL_ASSET_DIR"},
        {"TANDREL_SHOW_WINDOW", "false", true, "TANDREL_SHOW_WINDOW"},
        {"TANDREL_SETTINGS", "", true, "TANDREL_SETTINGS"},
        {"TANDREL_RENDER_PATH", "record", false, "TANDREL_RENDER_PATH"},
        {"TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT", "1", true, "TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT"},
        {"TANDREL_OVERRIDE_DIFF", "", true, "TANDREL_OVERRIDE_DIFF"},
        {"TANDREL_OVERRIDE_DIFF_FIRST", "16", true, "TANDREL_OVERRIDE_DIFF_FIRST"},
        {"TANDREL_OVERRIDE_DIFF_EVERY", "64", true, "TANDREL_OVERRIDE_DIFF_EVERY"},
        {"TANDREL_OVERRIDE_DIFF_DEAD_STACK", "8192", true, "TANDREL_OVERRIDE_DIFF_DEAD_STACK"},
        {"TANDREL_OVERRIDE_DIFF_REPORT", "scratch/override_differential.json", true,
         "TANDREL_OVERRIDE_DIFF_REPORT"},
        {"TANDREL_REACH_REPORT", "", true, "TANDREL_REACH_REPORT"},
        {"TANDREL_OWNERS_DIR", "scratch/owners", true, "TANDREL_OWNERS_DIR"},
        {"TANDREL_CARD", "", true, "TANDREL_CARD"},
        {"TANDREL_BUG_REPORT_CLIP", "true", false, "TANDREL_BUG_REPORT_CLIP"},
        {"fullscreen", "false", false, "TANDREL_FULLSCREEN"},
        {"TANDREL_PICKER_TITLES", "", true, "TANDREL_PICKER_TITLES"},
        {"TANDREL_NOPACE", "false", true, "TANDREL_NOPACE"},
        {"TANDREL_REPL", "false", true, "TANDREL_REPL"},
        {"TANDREL_DEBUG", "", true, "TANDREL_DEBUG"},
        {"TANDREL_LOG_FILE", "", true, "TANDREL_LOG_FILE"},
    };
    for (const Row& row : rows) {
        const vantor::cvar::VarBase* knob = vantor::cvar::find(row.name);
        // Ends the test at the first missing name, since the lines below dereference the pointer.
        ASSERT_NE(knob, nullptr) << row.name;
        EXPECT_EQ(knob->text(Layer::Default), row.default_text) << row.name;
        EXPECT_EQ(knob->runOnly(), row.run_only) << row.name;
        EXPECT_EQ(knob->envName(), row.env_name) << row.name;
    }
    EXPECT_EQ(vantor::cvar::find("TANDREL_FULLSCREEN"), nullptr);  // the override names no knob
}

// Text 1 is a switch that selects port 5959, 2 to 65535 are taken as the port itself, and anything
// else gives 0. The range has to be checked before narrowing to 16 bits: -5 would otherwise become
// 65531, and the clamped 2147483647 would become 65535, both of which look like real ports.
TEST(ShellKnobs, DebugServerPort) {
    struct Case {
        const char* text;
        std::uint16_t port;
    } cases[] = {
        {"1", 5959}, {"2", 2}, {"5960", 5960}, {"65535", 65535}, {"65536", 0}, {"0", 0}, {"-5", 0},
        {"99999999999", 0},  // clamped to the 32-bit limit on parsing, still out of range
    };
    for (const Case& c : cases) {
        RuntimeKnob knob("TANDREL_DEBUG_SERVER", c.text);
        EXPECT_EQ(config::debug_server_port(), c.port) << c.text;
    }
}

// A negative setting disables the limit and reports it as 0, while a setting of 0 is enabled with
// a limit of 0, so callers must look at enabled and not at limit alone. The signed setting
// survives in raw; converting -1 straight to the unsigned field would give 18446744073709551615.
TEST(ShellKnobs, FallbackBlockLimit) {
    struct Case {
        const char* text;
        bool enabled;
        std::uint64_t limit;
        std::int64_t raw;
    } cases[] = {
        {"-1", false, 0, -1},
        {"0", true, 0, 0},
        {"1", true, 1, 1},
        {"0x7fffffff", true, 0x7fffffff, 0x7fffffff},
        {"-2147483648", false, 0, std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases) {
        RuntimeKnob knob("TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT", c.text);
        const config::FallbackBlockLimit limit = config::fallback_block_limit();
        EXPECT_EQ(limit.enabled, c.enabled) << c.text;
        EXPECT_EQ(limit.limit, c.limit) << c.text;
        EXPECT_EQ(limit.raw, c.raw) << c.text;
    }
}

TEST(ShellKnobs, StoreObservePcsAreHexadecimalOrNothing) {
    struct Case {
        const char* text;
        // An empty list means the text named no address; nullopt means some piece of it could not
        // be read. The two must stay distinct.
        std::optional<std::vector<std::uint32_t>> pcs;
    } cases[] = {
        {"", std::vector<std::uint32_t>{}},
        {"80012345, 0x80010000", std::vector<std::uint32_t>{0x80012345, 0x80010000}},
        {"1,,2\t3", std::vector<std::uint32_t>{1, 2, 3}},
        {"80012345 zz", std::nullopt},
        {"100000000", std::nullopt},  // beyond 32 bits
        {"-1", std::nullopt},
    };
    // One bad piece refuses the whole text: "80012345 zz" gives nullopt, not a list holding the
    // first address. Commas, spaces and tabs all separate, and the empty piece in "1,,2" is
    // skipped.
    for (const Case& c : cases) {
        RuntimeKnob knob("TANDREL_STORE_OBSERVE", c.text);
        EXPECT_EQ(config::store_observe_pcs(), c.pcs) << c.text;
    }
}

// Stands in for the differential tester's configuration record: keeps what its parser was given.
struct RecordedOverrideDiffConfig {
    std::string selectors;
    // Sixty-four bits wide, so that 4294967296 is recorded as it was passed; in 32 bits it would
    // wrap to 0.
    std::int64_t first, every, deadStack;
    std::string reportPath;
    // override_diff_config takes the record type as its template argument and calls this function
    // by name, so the name and the order of parameters are a contract. The three counts share one
    // type, and swapping two of them would still compile; the test therefore gives each a
    // different value.
    static RecordedOverrideDiffConfig parse(const std::string& selectors, std::int64_t first, std::int64_t every,
                                            std::int64_t deadStack, const std::string& reportPath) {
        return {selectors, first, every, deadStack, reportPath};
    }
};

TEST(ShellKnobs, OverrideDiffConfigIsParsedFromItsFiveKnobs) {
    // Read before the five RuntimeKnob objects exist, as they hold their values until the end of
    // the test.
    RecordedOverrideDiffConfig defaults = config::override_diff_config<RecordedOverrideDiffConfig>();
    EXPECT_EQ(defaults.selectors, "");
    EXPECT_EQ(defaults.first, 16);
    EXPECT_EQ(defaults.every, 64);
    EXPECT_EQ(defaults.deadStack, 8192);
    EXPECT_EQ(defaults.reportPath, "scratch/override_differential.json");

    RuntimeKnob selectors("TANDREL_OVERRIDE_DIFF", "draw*,hud");
    RuntimeKnob first("TANDREL_OVERRIDE_DIFF_FIRST", "-3");
    RuntimeKnob every("TANDREL_OVERRIDE_DIFF_EVERY", "4294967295");  // the largest count the parser takes
    RuntimeKnob dead_stack("TANDREL_OVERRIDE_DIFF_DEAD_STACK", "4294967296");  // the first it refuses
    RuntimeKnob report("TANDREL_OVERRIDE_DIFF_REPORT", "out.json");
    const RecordedOverrideDiffConfig set = config::override_diff_config<RecordedOverrideDiffConfig>();
    EXPECT_EQ(set.selectors, "draw*,hud");
    EXPECT_EQ(set.first, -3);  // a negative setting stays negative for the parser to refuse
    // This count and the next exceed 2147483647, so they arrive whole only if nothing between the
    // knob's text and the parser is 32 bits wide.
    EXPECT_EQ(set.every, 4294967295LL);
    EXPECT_EQ(set.deadStack, 4294967296LL);
    EXPECT_EQ(set.reportPath, "out.json");
}

// Blanks at both ends go, while the one inside "slot 1.mcd" stays, because a file name may contain
// spaces.
TEST(ShellKnobs, CardPathIsTrimmed) {
    config::shell_knobs().card.set(Layer::Runtime, " \t/cards/slot 1.mcd  \n");
    EXPECT_EQ(config::card_path(), "/cards/slot 1.mcd");
    // No RuntimeKnob guards this value, so it is cleared by hand. The check above is an EXPECT,
    // which lets the test go on to this line after a failure; an ASSERT would skip it.
    config::shell_knobs().card.clearLayer(Layer::Runtime);
}

// Each accessor that passes its knob's value through reads its own knob: every knob gets a
// value that no other row uses.
TEST(ShellKnobs, PassThroughAccessorsReadTheirOwnKnob) {
    // The values have the form "value of TANDREL_RAMDUMP". They have no blanks at either end,
    // which is why card_path, which trims its text, can be listed here too.
    const knob_test::AccessorRow<std::string> texts[] = {
        {"TANDREL_RAMDUMP", config::ramdump_path},
        {"TANDREL_LOAD_STATE", config::load_state_path},
        {"TANDREL_BUG_REPORT_DIR", config::bug_report_dir},
        {"TANDREL_PAD_RECORD", config::pad_record_path},
        {"TANDREL_PAD_REPLAY", config::pad_replay_path},
        {"TANDREL_PAD_RESUME", config::pad_resume_path},
        {"TANDREL_ASSET_DIR", config::asset_dir},
        {"TANDREL_PICKER_TITLES", config::picker_titles},
        {"TANDREL_REACH_REPORT", config::reach_report_path},
        {"TANDREL_OWNERS_DIR", config::owners_dir},
        {"TANDREL_CARD", config::card_path},
    };
    knob_test::expect_texts_pass_through(texts);

    // The helper hands out -40, -23, -6, 11 and 28 in this order, so an accessor that clamped
    // negative settings or read a neighbour's knob would fail.
    const knob_test::AccessorRow<std::int32_t> numbers[] = {
        {"TANDREL_WATCHDOG", config::watchdog_seconds},
        {"TANDREL_SPIN_TICKS", config::spin_ticks},
        {"TANDREL_SPIN_RUNS", config::spin_runs},
        {"TANDREL_WATCHDOG_BOOT", config::watchdog_boot_seconds},
        {"TANDREL_NATIVE_FRAMES", config::native_frames},
    };
    knob_test::expect_numbers_pass_through(numbers);

    // Both states are tried for each row. An accessor wired to another knob would return the same
    // answer twice and so fail one of them.
    const knob_test::AccessorRow<bool> flags[] = {
        {"TANDREL_NOAUDIO", config::no_audio},
        {"TANDREL_SHOW_WINDOW", config::show_window},
        {"TANDREL_BUG_REPORT_CLIP", config::bug_report_clip},
        {"fullscreen", config::fullscreen},
    };
    knob_test::expect_flags_pass_through(flags);
}

// Restores the three defaults that a packaged installation changes.
class PackageDefaults : public testing::Test {
protected:
    // RuntimeKnob clears the runtime layer but leaves the default layer alone, so these values
    // would last into later tests. They must agree with the rows of the table test, which compares
    // the default layer's text.
    void TearDown() override {
        config::ShellKnobs& knobs = config::shell_knobs();
        knobs.showWindow.set(Layer::Default, false);
        knobs.fullscreen.set(Layer::Default, false);
        knobs.assetDir.set(Layer::Default, "");
    }
};

TEST_F(PackageDefaults, OnlyTheDefaultLayerChanges) {
    config::apply_package_defaults(std::filesystem::path(u8"/opt/tändrel/assets"));
    const config::ShellKnobs& knobs = config::shell_knobs();
    EXPECT_EQ(knobs.showWindow.text(Layer::Default), "true");
    EXPECT_EQ(knobs.fullscreen.text(Layer::Default), "true");
    EXPECT_EQ(knobs.assetDir.text(Layer::Default), "/opt/t\xC3\xA4ndrel/assets");  // UTF-8
    // A packaged default must not look like a choice the user made, so the settings layer stays
    // unset.
    EXPECT_FALSE(knobs.showWindow.isSet(Layer::Settings));

    // A runtime value still wins over the new default of true.
    RuntimeKnob hidden("TANDREL_SHOW_WINDOW", "0");
    EXPECT_FALSE(config::show_window());
}

// The knobs take the environment when they register, before main: these tests start a fresh
// process whose environment is set beforehand.
class FreshProcess : public testing::Test {
protected:
    // In this style googletest runs the test binary again for the child, so the knobs register
    // anew and see the changed environment. The "fast" style just forks, and the child would keep
    // the knobs as the parent registered them. Googletest restores its flags after each test.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // The child inherits the environment at its start; it runs this again, harmlessly.
    void set_env(const char* name, const char* value) { env_.set(name, value); }

private:
    SavedEnv env_;
};

TEST_F(FreshProcess, EnvironmentHidesThePackagedWindow) {
    // Has to come before EXPECT_EXIT, which starts the child.
    set_env("TANDREL_SHOW_WINDOW", "0");
    // The child reports on stderr because that is the stream EXPECT_EXIT matches. Its environment
    // value 0 beats the packaged default of true, whereas fullscreen, which this test leaves
    // alone, shows the packaged 1. The changed defaults die with the child, so no TearDown has to
    // put them back.
    EXPECT_EXIT(
        {
            config::apply_package_defaults("/opt/tandrel/assets");
            std::fprintf(stderr, "show_window=%d fullscreen=%d asset_dir=%s\n", config::show_window(),
                         config::fullscreen(), config::asset_dir().c_str());
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "show_window=0 fullscreen=1 asset_dir=/opt/tandrel/assets");
}

TEST_F(FreshProcess, FullscreenEnvironmentOutranksTheSettingsFile) {
    // The process id in the name keeps test runs that share a temporary directory apart.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tandrel-knobs-" + std::to_string(getpid()) + ".ini");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything loads it.
    std::ofstream(file) << "fullscreen = false\n";
    set_env("TANDREL_FULLSCREEN", "1");
    // Both layers are printed beside the result: settings=false proves that the file was loaded,
    // without which fullscreen=1 would say nothing about precedence.
    EXPECT_EXIT(
        {
            vantor::cvar::load_file(file);
            const config::ShellKnobs& knobs = config::shell_knobs();
            std::fprintf(stderr, "fullscreen=%d settings=%s env=%s\n", config::fullscreen(),
                         knobs.fullscreen.text(Layer::Settings).c_str(), knobs.fullscreen.text(Layer::Env).c_str());
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "fullscreen=1 settings=false env=true");
    std::filesystem::remove(file);
}

}  // namespace
