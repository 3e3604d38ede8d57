#pragma once
// The video settings the menu's toggle rows cycle: five fields of the Game's video settings and
// the window's fullscreen setting, which is kept apart from them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/video_settings.hpp"

namespace psx::ui {

struct ModToggle {
    std::string_view name;
    std::int32_t config::VideoSettings::* field;
    std::span<const std::string_view> labels;  // by value
    std::int32_t defaultIndex;                 // shown for a value outside the labels
};

// The five table rows and fullscreen.
std::size_t mod_toggle_count();
bool is_mod_toggle(std::string_view name);
// Null for fullscreen, which has no field, and for every name that is no toggle.
const ModToggle* find_mod_toggle(std::string_view name);

// Whether the title offers the toggle.
bool mod_toggle_available(const config::VideoSettings& settings, std::string_view name);
// The label of the current value; false for a name that is no toggle.
bool mod_toggle_text(const config::VideoSettings& settings, std::string_view name, std::string& out);
// One step forward, wrapping after the last label, then saved; nothing for a toggle the title
// does not offer.
void mod_toggle_step(config::VideoSettings& settings, std::string_view name);

}  // namespace psx::ui
