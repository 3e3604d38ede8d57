#pragma once
// The shell's knob variables themselves, for psx::config's own files: the settings location,
// the launch configuration and the user's changes need the layers, not just the accessors'
// results. Everything else reads a knob through its accessor in knobs.hpp.

#include <cstdint>
#include <string>

#include "config/knob_options.hpp"
#include "support/cvar.hpp"

namespace psx::config {

// Members are in registration order; the environment name of each is its own name, except for
// fullscreen, whose name is the settings file's key.
struct ShellKnobs {
    template <class T>
    using Var = vantor::cvar::Var<T>;

    ShellKnobs();  // registers every member, in order

    Var<bool> noAudio{"TANDREL_NOAUDIO", kRunOnly, false};
    Var<std::int32_t> debugServer{"TANDREL_DEBUG_SERVER", kRunOnly, 0};
    Var<std::string> storeObserve{"TANDREL_STORE_OBSERVE", kRunOnly, ""};
    Var<std::string> ramdump{"TANDREL_RAMDUMP", kRunOnly, ""};
    Var<std::string> loadState{"TANDREL_LOAD_STATE", kRunOnly, ""};
    Var<std::string> bugReportDir{"TANDREL_BUG_REPORT_DIR", kRunOnly, ""};
    Var<std::string> padRecord{"TANDREL_PAD_RECORD", kRunOnly, ""};
    Var<std::string> padReplay{"TANDREL_PAD_REPLAY", kRunOnly, ""};
    Var<std::string> padResume{"TANDREL_PAD_RESUME", kRunOnly, ""};
    Var<std::int32_t> watchdog{"TANDREL_WATCHDOG", kRunOnly, 3};
    Var<std::int32_t> spinTicks{"TANDREL_SPIN_TICKS", kRunOnly, 8000000};
    Var<std::int32_t> spinRuns{"TANDREL_SPIN_RUNS", kRunOnly, 48};
    Var<std::int32_t> watchdogBoot{"TANDREL_WATCHDOG_BOOT", kRunOnly, -1};
    Var<std::int32_t> nativeFrames{"TANDREL_NATIVE_FRAMES", kRunOnly, 0};
    Var<std::string> assetDir{"TANDREL_ASSET_DIR", kRunOnly, ""};
    Var<bool> showWindow{"TANDREL_SHOW_WINDOW", kRunOnly, false};
    Var<std::string> settings{"TANDREL_SETTINGS", kRunOnly, ""};
    Var<std::string> renderPath{"TANDREL_RENDER_PATH", kPersisted, "record"};
    Var<std::int32_t> fallbackBlockLimit{"TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT", kRunOnly, 1};
    Var<std::string> overrideDiff{"TANDREL_OVERRIDE_DIFF", kRunOnly, ""};
    Var<std::int64_t> overrideDiffFirst{"TANDREL_OVERRIDE_DIFF_FIRST", kRunOnly, 16};
    Var<std::int64_t> overrideDiffEvery{"TANDREL_OVERRIDE_DIFF_EVERY", kRunOnly, 64};
    Var<std::int64_t> overrideDiffDeadStack{"TANDREL_OVERRIDE_DIFF_DEAD_STACK", kRunOnly, 8192};
    Var<std::string> overrideDiffReport{"TANDREL_OVERRIDE_DIFF_REPORT", kRunOnly,
                                        "scratch/override_differential.json"};
    Var<std::string> reachReport{"TANDREL_REACH_REPORT", kRunOnly, ""};
    Var<std::string> ownersDir{"TANDREL_OWNERS_DIR", kRunOnly, "scratch/owners"};
    Var<std::string> card{"TANDREL_CARD", kRunOnly, ""};
    Var<bool> bugReportClip{"TANDREL_BUG_REPORT_CLIP", kPersisted, true};
    Var<bool> fullscreen{"fullscreen", {.runOnly = false, .envName = "TANDREL_FULLSCREEN"}, false};
    Var<std::string> pickerTitles{"TANDREL_PICKER_TITLES", kRunOnly, ""};
    Var<bool> nopace{"TANDREL_NOPACE", kRunOnly, false};
    Var<bool> repl{"TANDREL_REPL", kRunOnly, false};
    // The logger reads these two from the environment itself; they are declared so that the
    // environment audit and the knob report know them.
    Var<std::string> debug{"TANDREL_DEBUG", kRunOnly, ""};
    Var<std::string> logFile{"TANDREL_LOG_FILE", kRunOnly, ""};
};

// Constructed and registered during static initialisation, before the program's entry.
ShellKnobs& shell_knobs();

}  // namespace psx::config
