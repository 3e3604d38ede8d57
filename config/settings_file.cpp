/*
 * Locates the settings file, loads it into the registry and saves it again. Loading and saving
 * each work out the path afresh from the settings and showWindow knobs, so changing either knob
 * between the two can send the save to another file than the one read. Having no path is a normal
 * state: loading then only logs it, and saving returns false.
 */
#include "config/settings_file.hpp"

#include <string>

#include "config/knob_table.hpp"
#include "support/cvar_registry.hpp"
#include "support/log.hpp"
#include "support/user_dirs.hpp"

namespace psx::config {

namespace {

using vantor::cvar::Layer;
namespace log = vantor::log;

constexpr std::string_view kChannel = "cfg";

}  // namespace

std::optional<std::filesystem::path> settings_path() { return settings_path_for(psx::host::executable_path()); }

std::optional<std::filesystem::path> settings_path_for(const std::optional<std::filesystem::path>& executable) {
    const ShellKnobs& knobs = shell_knobs();
    // An explicit path wins even in a hidden run or when the program's own path is unknown.
    if (std::string explicit_path = knobs.settings.get(); !explicit_path.empty()) return explicit_path;
    if (!knobs.showWindow.get() || !executable) return std::nullopt;
    const std::optional<std::filesystem::path> directory =
        psx::host::user_config_dir(executable->stem().string());
    if (!directory) return std::nullopt;
    return *directory / "settings.ini";
}

void load_settings() {
    if (const std::optional<std::filesystem::path> path = settings_path()) {
        log::logf(log::kInfo, kChannel, "settings: {}", path->string());
        vantor::cvar::load_file(*path);
    } else {
        log::logf(log::kInfo, kChannel,
                  "settings: none; a hidden run without TANDREL_SETTINGS keeps its settings in memory");
    }
}

bool save_settings() {
    const std::optional<std::filesystem::path> path = settings_path();
    if (!path) {
        log::logf(log::kInfo, kChannel, "settings not saved: this run has no settings file");
        return false;
    }
    // Only the per-user location is ours to create; an explicit path is taken as given.
    if (shell_knobs().settings.get().empty()) {
        std::string error;
        const std::filesystem::path directory = path->parent_path();
        if (!psx::host::ensure_directory(directory, error)) {
            log::logf(log::kError, kChannel, "could not make the settings directory {}: {}", directory.string(),
                      error);
            return false;
        }
    }
    if (!vantor::cvar::save_file(*path)) {
        log::logf(log::kError, kChannel, "could not write settings file {}", path->string());
        return false;
    }
    return true;
}

// The environment layer outranks the settings layer, so its value is cleared first; otherwise it
// would hide the new choice. A value in the runtime layer still outranks both. The choice stays in
// memory even when saving fails, so false does not mean it was rejected.
bool set_fullscreen(bool on) {
    vantor::cvar::Var<bool>& fullscreen = shell_knobs().fullscreen;
    fullscreen.clearLayer(Layer::Env);
    fullscreen.set(Layer::Settings, on);
    return save_settings();
}

}  // namespace psx::config
