/*
 * Holds the one set of shell knobs and turns stored values into the form callers want.
 * Constructing g_knobs passes its members to the registry; after that each accessor reads the knob
 * anew, so a value changed in any layer shows at the next call. Plain texts, counts and flags pass
 * through unchanged, while the debug port, store pcs, card path and fallback limit are converted
 * here.
 */
#include "config/knobs.hpp"

#include "config/knob_table.hpp"
#include "config/number_text.hpp"
#include "support/cvar_registry.hpp"
#include "support/cvar_text.hpp"

namespace psx::config {

namespace {

using vantor::cvar::Layer;

constexpr std::uint16_t kDefaultDebugServerPort = 5959;

// Initialisation order between source files is not fixed, so another file's static initialiser
// must not call these accessors: the knobs may not be constructed yet.
ShellKnobs g_knobs;

}  // namespace

ShellKnobs::ShellKnobs() {
    // Keep this list in step with the struct: a knob declared there but left out here would still
    // read its default, yet not be registered by this call.
    vantor::cvar::VarBase* const all[] = {
        &noAudio, &debugServer, &storeObserve, &ramdump, &loadState, &bugReportDir, &padRecord,
        &padReplay, &padResume, &watchdog, &spinTicks, &spinRuns, &watchdogBoot, &nativeFrames,
        &assetDir, &showWindow, &settings, &renderPath, &fallbackBlockLimit, &overrideDiff,
        &overrideDiffFirst, &overrideDiffEvery, &overrideDiffDeadStack, &overrideDiffReport,
        &reachReport, &ownersDir, &card, &bugReportClip, &fullscreen, &pickerTitles, &nopace,
        &repl, &debug, &logFile,
    };
    vantor::cvar::register_all(all);
}

ShellKnobs& shell_knobs() { return g_knobs; }

bool no_audio() { return g_knobs.noAudio.get(); }

std::uint16_t debug_server_port() {
    const std::int32_t value = g_knobs.debugServer.get();
    if (value == 1) return kDefaultDebugServerPort;
    // Checked before the cast, since 65537 narrowed to 16 bits would become port 1.
    if (value >= 2 && value <= 65535) return static_cast<std::uint16_t>(value);
    return 0;
}

std::optional<std::vector<std::uint32_t>> store_observe_pcs() {
    // The "0x" prefix is optional here: "1F0, 0x200" gives 0x1F0 and 0x200.
    return host::parse_u32_list(g_knobs.storeObserve.get(), 16);
}

std::string ramdump_path() { return g_knobs.ramdump.get(); }
std::string load_state_path() { return g_knobs.loadState.get(); }
std::string bug_report_dir() { return g_knobs.bugReportDir.get(); }
std::string pad_record_path() { return g_knobs.padRecord.get(); }
std::string pad_replay_path() { return g_knobs.padReplay.get(); }
std::string pad_resume_path() { return g_knobs.padResume.get(); }
std::string asset_dir() { return g_knobs.assetDir.get(); }
std::string picker_titles() { return g_knobs.pickerTitles.get(); }
std::string reach_report_path() { return g_knobs.reachReport.get(); }
std::string owners_dir() { return g_knobs.ownersDir.get(); }

std::string card_path() { return std::string(vantor::cvar::trimSpace(g_knobs.card.get())); }

std::int32_t watchdog_seconds() { return g_knobs.watchdog.get(); }
std::int32_t spin_ticks() { return g_knobs.spinTicks.get(); }
std::int32_t spin_runs() { return g_knobs.spinRuns.get(); }
std::int32_t watchdog_boot_seconds() { return g_knobs.watchdogBoot.get(); }
std::int32_t native_frames() { return g_knobs.nativeFrames.get(); }

bool show_window() { return g_knobs.showWindow.get(); }
bool bug_report_clip() { return g_knobs.bugReportClip.get(); }
bool fullscreen() { return g_knobs.fullscreen.get(); }

FallbackBlockLimit fallback_block_limit() {
    const std::int32_t raw = g_knobs.fallbackBlockLimit.get();
    // Zero is an enabled limit of 0, not "off". For -1 the limit is 0 and raw stays -1; casting it
    // unguarded would give 2^64 - 1.
    const bool enabled = raw >= 0;
    return {.enabled = enabled, .limit = enabled ? static_cast<std::uint64_t>(raw) : 0, .raw = raw};
}

OverrideDiffKnobs override_diff_knobs() {
    return {
        .selectors = g_knobs.overrideDiff.get(),
        .first = g_knobs.overrideDiffFirst.get(),
        .every = g_knobs.overrideDiffEvery.get(),
        .deadStack = g_knobs.overrideDiffDeadStack.get(),
        .reportPath = g_knobs.overrideDiffReport.get(),
    };
}

// Call this before load_settings: with showWindow on by default, settings_path_for can choose the
// per-user file.
void apply_package_defaults(const std::filesystem::path& package_assets) {
    const std::u8string utf8 = package_assets.u8string();
    g_knobs.showWindow.set(Layer::Default, true);
    g_knobs.fullscreen.set(Layer::Default, true);
    g_knobs.assetDir.set(Layer::Default, std::string(utf8.begin(), utf8.end()));
}

}  // namespace psx::config
