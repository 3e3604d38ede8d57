#include "config/runtime_knobs.hpp"

#include <algorithm>
#include <string>

#include "config/knob_table.hpp"
#include "support/cvar_registry.hpp"
#include "support/log.hpp"

namespace psx::config {

namespace {

using vantor::cvar::Layer;
namespace log = vantor::log;

constexpr std::string_view kChannel = "cfg";

// Knobs the debug server may not set. The logger takes TANDREL_DEBUG and TANDREL_LOG_FILE from
// the environment, so a runtime value would not reach it. The others name files or directories
// the program reads or writes: a client of the loopback server must not be able to point the
// program's dumps, captures, reports, recordings, card or settings at files of its choosing.
// They stay settable from the environment.
constexpr std::string_view kNotSetAtRuntime[] = {
    "TANDREL_DEBUG",
    "TANDREL_LOG_FILE",
    "TANDREL_RAMDUMP",
    "TANDREL_LOAD_STATE",
    "TANDREL_BUG_REPORT_DIR",
    "TANDREL_PAD_RECORD",
    "TANDREL_PAD_REPLAY",
    "TANDREL_PAD_RESUME",
    "TANDREL_ASSET_DIR",
    "TANDREL_SETTINGS",
    "TANDREL_OVERRIDE_DIFF_REPORT",
    "TANDREL_REACH_REPORT",
    "TANDREL_OWNERS_DIR",
    "TANDREL_CARD",
    "TANDREL_GPU_DUMP",
    "TANDREL_WAV",
    "TANDREL_MEMCENSUS_OUT",
};

}  // namespace

bool set_runtime_knob(std::string_view name, std::string_view value) {
    vantor::cvar::VarBase* variable = vantor::cvar::find(name);
    if (variable == nullptr || std::ranges::find(kNotSetAtRuntime, name) != std::end(kNotSetAtRuntime)) {
        log::logf(log::kWarn, kChannel, "runtime: {} is not a knob this registry resolves; ignored", name);
        return false;
    }
    if (!variable->parse(value, Layer::Runtime)) {
        log::logf(log::kWarn, kChannel, "runtime: \"{}\" is not a valid value for {}; ignored", value, name);
        return false;
    }
    log::logf(log::kInfo, kChannel, "runtime: {} = {} (this run only)", name, variable->activeText());
    return true;
}

bool clear_runtime_knob(std::string_view name) {
    vantor::cvar::VarBase* variable = vantor::cvar::find(name);
    if (variable == nullptr) {
        log::logf(log::kWarn, kChannel, "runtime: {} is not a knob; ignored", name);
        return false;
    }
    variable->clearLayer(Layer::Runtime);
    log::logf(log::kInfo, kChannel, "runtime: {} cleared -> {} [{}]", name, variable->activeText(),
              vantor::cvar::layer_name(variable->activeLayer()));
    return true;
}

void remember_debug_channels(std::string_view list) {
    shell_knobs().debug.set(Layer::Runtime, std::string(list));
}

}  // namespace psx::config
