/*
 * Connects the persisted video knobs with the plain fields of VideoSettings. load reads the
 * settings file once, puts the title's own settings on their steps and calls refresh, which copies
 * the knobs into the fields and replaces values out of range. After the fields are edited, save
 * stores those that differ from their knobs in the settings layer and writes the file. Whether the
 * title declares interpolation is recorded by load, and both refresh and save depend on it for
 * fps60.
 */
#include "config/video_settings.hpp"

#include <algorithm>
#include <string>

#include "config/settings_file.hpp"
#include "support/cvar_registry.hpp"
#include "support/log.hpp"

namespace psx::config {

namespace {

using vantor::cvar::Layer;
template <class T>
using Var = vantor::cvar::Var<T>;

constexpr vantor::cvar::VarOptions persisted_as(std::string_view envName) {
    return {.runOnly = false, .envName = envName};
}

struct VideoKnobs {
    VideoKnobs() {
        vantor::cvar::VarBase* const all[] = {
            &aspect, &widescreen, &ires, &fps60, &depth, &pickerSelectedShare, &pickerSlant, &pickerWidthResponse,
        };
        vantor::cvar::register_all(all);
    }

    Var<std::int32_t> aspect{"aspect", persisted_as("TANDREL_ASPECT"), 0};
    Var<std::int32_t> widescreen{"widescreen", persisted_as("TANDREL_WIDESCREEN"), 0};
    Var<std::int32_t> ires{"ires", persisted_as("TANDREL_IRES"), 1};
    Var<bool> fps60{"fps60", persisted_as("TANDREL_FPS60"), false};
    Var<bool> depth{"depth", persisted_as("TANDREL_DEPTH"), true};
    Var<double> pickerSelectedShare{"picker_selected_share", persisted_as("TANDREL_PICKER_SELECTED_SHARE"), 0.6};
    Var<double> pickerSlant{"picker_slant", persisted_as("TANDREL_PICKER_SLANT"), 0.1};
    Var<double> pickerWidthResponse{"picker_width_response", persisted_as("TANDREL_PICKER_WIDTH_RESPONSE"), 0.25};
};

VideoKnobs g_knobs;

// The largest step point not above max.
std::int32_t last_step_point(const TitleSetting& s) {
    // Needs a positive step and max above min, which snap_to_step checks first. For min 0, max 10,
    // step 4 the remainder is 2 and the result 8. The difference is taken in 64 bits because it
    // can exceed 32.
    return static_cast<std::int32_t>(s.max - (static_cast<std::int64_t>(s.max) - s.min) % s.step);
}

template <class T>
void store_if_changed(Var<T>& variable, T value) {
    // Compares with the active value, so one that came from the environment and was left alone is
    // not copied into the settings. A value that refresh corrected does count as changed: a stored
    // ires of 9 becomes 4 and is saved as 4.
    if (value != variable.get()) variable.set(Layer::Settings, value);
}

// Also when either is not a number: a NaN compares unequal to everything.
void store_factor_if_changed(Var<double>& variable, float value) {
    // Compared as float, since a double such as 0.6 changes when narrowed and would otherwise look
    // edited at every save.
    if (value != static_cast<float>(variable.get())) variable.set(Layer::Settings, static_cast<double>(value));
}

}  // namespace

std::int32_t snap_to_step(std::int32_t value, const TitleSetting& s) {
    // Also keeps a zero step away from the remainders below.
    if (s.step <= 0 || value <= s.min || s.max <= s.min) return s.min;
    if (value >= s.max) return last_step_point(s);
    // Within (min, max), so neither sum leaves 64 bits.
    const std::int64_t r = static_cast<std::int64_t>(value) + s.step / 2 - s.min;
    // Rounds to the nearest step, halves upwards: with min 0 and step 4, 5 gives 4 and 6 gives 8.
    const std::int64_t snapped = s.min + r - r % s.step;
    // Rounding up can pass max when max is off the steps: with min 0, max 11, step 4, the value 10
    // rounds to 12 and ends at 8.
    return snapped > s.max ? last_step_point(s) : static_cast<std::int32_t>(snapped);
}

void VideoSettings::load(bool titleDeclaresInterpolation) {
    // Later calls do nothing, even with a different argument.
    if (loaded) return;
    loaded = true;
    declaresInterpolation = titleDeclaresInterpolation;

    load_settings();
    for (const TitleSetting& setting : titleSettings) {
        Var<std::int32_t>& variable = *setting.variable;
        // Only a value in the settings layer is moved onto a step; environment and runtime values
        // stay as given.
        if (variable.isSet(Layer::Settings)) {
            variable.set(Layer::Settings, snap_to_step(variable.valueAt(Layer::Settings), setting));
        }
    }
    // Must follow both the file load and the interpolation flag, as it reads the results of both.
    refresh();

    const char* source = g_knobs.fps60.isSet(Layer::Env) ? "TANDREL_FPS60" : "settings";
    if (g_knobs.fps60.get() && !declaresInterpolation) {
        vantor::log::logf(vantor::log::kWarn, "fps60",
                          "interpolated 60fps refused: this title declares no temporal interpolation (source: {})",
                          source);
    }
    if (fps60 != 0) {
        vantor::log::logf(vantor::log::kInfo, "fps60", "per-object interpolated 60fps on (source: {})", source);
    }
}

void VideoSettings::refresh() {
    const std::int32_t stored_aspect = g_knobs.aspect.get();
    // An unknown aspect returns to 0, whereas ires moves to the nearest limit: 7 becomes 0 for
    // aspect but 4 for ires.
    aspect = stored_aspect >= 0 && stored_aspect <= 3 ? stored_aspect : 0;
    widescreen = g_knobs.widescreen.get() == 1 ? 1 : 0;
    ires = std::clamp(g_knobs.ires.get(), 0, 4);
    fps60 = declaresInterpolation && g_knobs.fps60.get() ? 1 : 0;
    depth = g_knobs.depth.get() ? 1 : 0;
    picker_selected_share = static_cast<float>(g_knobs.pickerSelectedShare.get());
    picker_slant = static_cast<float>(g_knobs.pickerSlant.get());
    picker_width_response = static_cast<float>(g_knobs.pickerWidthResponse.get());
}

bool VideoSettings::save() {
    store_if_changed(g_knobs.aspect, aspect);
    store_if_changed(g_knobs.widescreen, widescreen);
    store_if_changed(g_knobs.ires, ires);
    store_if_changed(g_knobs.depth, depth != 0);
    store_factor_if_changed(g_knobs.pickerSelectedShare, picker_selected_share);
    store_factor_if_changed(g_knobs.pickerSlant, picker_slant);
    store_factor_if_changed(g_knobs.pickerWidthResponse, picker_width_response);
    // Without interpolation refresh forces the field to 0; storing that would overwrite a saved
    // choice of true that the title merely cannot use.
    if (declaresInterpolation) store_if_changed(g_knobs.fps60, fps60 != 0);
    return save_settings();
}

}  // namespace psx::config
