/*
 * Maps the menu's toggle rows, by name, onto integer fields of the video settings and onto the
 * labels shown for them. A constant table gives each row a member pointer, a label list and a
 * fallback index, and both the text lookup and the step work through it. Fullscreen lives outside
 * the table, so those two functions test for it before they search. Stepping also asks first
 * whether the title offers the row.
 */
#include "ui/mod_toggles.hpp"

#include <array>

#include "config/knobs.hpp"
#include "config/settings_file.hpp"

namespace psx::ui {

namespace {

using config::VideoSettings;

constexpr std::string_view kFullscreen = "fullscreen";
constexpr std::string_view kAspectLabels[] = {"Vanilla", "16:9", "21:9", "Auto"};
constexpr std::string_view kWidescreenLabels[] = {"Extend", "Crop"};
constexpr std::string_view kIresLabels[] = {"Auto", "Vanilla", "X2", "X3", "X4"};
constexpr std::string_view kOffOn[] = {"Off", "On"};

constexpr std::array<ModToggle, 5> kToggles{{
    {"aspect", &VideoSettings::aspect, kAspectLabels, 0},
    {"widescreen", &VideoSettings::widescreen, kWidescreenLabels, 0},
    {"ires", &VideoSettings::ires, kIresLabels, 1},
    {"fps60", &VideoSettings::fps60, kOffOn, 0},
    {"depth", &VideoSettings::depth, kOffOn, 1},
}};

}  // namespace

std::size_t mod_toggle_count() { return kToggles.size() + 1; }

bool is_mod_toggle(std::string_view name) { return name == kFullscreen || find_mod_toggle(name) != nullptr; }

const ModToggle* find_mod_toggle(std::string_view name) {
    for (const ModToggle& toggle : kToggles) {
        if (toggle.name == name) return &toggle;
    }
    return nullptr;
}

bool mod_toggle_available(const VideoSettings& settings, std::string_view name) {
    if (name == "widescreen") return settings.widescreenCrop;
    if (name == "fps60") return settings.declaresInterpolation;
    if (name == "depth") return settings.depthAvailable;
    return true;
}

bool mod_toggle_text(const VideoSettings& settings, std::string_view name, std::string& out) {
    if (name == kFullscreen) {
        out = kOffOn[config::fullscreen() ? 1 : 0];
        return true;
    }
    const ModToggle* toggle = find_mod_toggle(name);
    if (toggle == nullptr) return false;
    const std::int32_t value = settings.*toggle->field;
    // The sign is tested before the cast, which would turn a negative value into a huge index. A
    // stored ires of 7 is outside the five labels and shows index 1, "Vanilla".
    std::size_t index = value >= 0 && static_cast<std::size_t>(value) < toggle->labels.size()
                            ? static_cast<std::size_t>(value)
                            : static_cast<std::size_t>(toggle->defaultIndex);
    // A title without the crop shows its picture extended whatever the field holds.
    if (name == "widescreen") index = value == 1 && settings.widescreenCrop ? 1 : 0;
    out = toggle->labels[index];
    return true;
}

void mod_toggle_step(VideoSettings& settings, std::string_view name) {
    // A name that is no toggle passes here, as availability is true for every name it does not
    // list; the null lookup further down stops it.
    if (!mod_toggle_available(settings, name)) return;
    if (name == kFullscreen) {
        config::set_fullscreen(!config::fullscreen());
        return;
    }
    const ModToggle* toggle = find_mod_toggle(name);
    if (toggle == nullptr) return;
    // A value outside the labels steps on from itself, as the labels' own values do.
    const auto count = static_cast<std::int64_t>(toggle->labels.size());
    std::int32_t& value = settings.*toggle->field;
    // Adding count between the two remainders brings a negative value into range: with four
    // labels, 3 gives 0 and -3 gives 2. The 64-bit sum keeps the largest 32-bit value from
    // overflowing.
    value = static_cast<std::int32_t>(((static_cast<std::int64_t>(value) + 1) % count + count) % count);
    settings.save();
}

}  // namespace psx::ui
