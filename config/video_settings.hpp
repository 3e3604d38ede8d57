#pragma once
// The user's picture settings and the title selector's layout factors, as one Game reads them:
// a typed snapshot of persisted variables that the overlay edits and saves back.

#include <cstdint>
#include <span>

#include "config/title_setting.hpp"
#include "support/cvar.hpp"

namespace psx::config {

using game::TitleSetting;

// A stored value moved onto the setting's steps: the nearest step point, a half step rounding
// up, never below min nor above the last step point at or under max.
std::int32_t snap_to_step(std::int32_t value, const TitleSetting& setting);

struct VideoSettings {
    std::int32_t aspect = 0;      // 0 native, 1 16:9, 2 21:9, 3 from the window
    std::int32_t widescreen = 0;  // 0 extend, 1 crop
    std::int32_t ires = 1;        // 0 automatic, 1 native, 2 to 4 that multiple
    std::int32_t fps60 = 0;
    std::int32_t depth = 0;
    float picker_selected_share = 0.6F;
    float picker_slant = 0.1F;
    float picker_width_response = 0.25F;
    std::span<const TitleSetting> titleSettings;
    bool loaded = false;
    bool declaresInterpolation = false;
    // What the title offers, set when it boots: the depth view, and the crop of a widened
    // picture (the title's runtime provides crop UI layers).
    bool depthAvailable = false;
    bool widescreenCrop = false;

    // Once per record: reads the settings file, snaps the title's stored settings, refreshes.
    void load(bool titleDeclaresInterpolation);
    // The active values, by the fields' rules.
    void refresh();
    // Writes the fields that differ from the active values into the settings layer and saves the
    // file; returns whether the file was saved.
    bool save();
};

}  // namespace psx::config
