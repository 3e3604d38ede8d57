#pragma once
// The bindings of the menu's own rows: a video toggle, a title's stepped setting, a command of
// the menu document.

#include <functional>
#include <memory>
#include <string>

#include "config/title_setting.hpp"
#include "config/video_settings.hpp"
#include "ui/row_binding.hpp"

namespace psx::ui {

// The name must be one is_mod_toggle accepts. Without settings (no machine) the row is
// unavailable.
std::unique_ptr<RowBinding> make_mod_toggle_binding(config::VideoSettings* settings, std::string name);
// Steps the setting's variable in its settings-file layer and, with the video settings, saves.
std::unique_ptr<RowBinding> make_title_setting_binding(const game::TitleSetting* setting,
                                                       config::VideoSettings* settings);
// Either function may be empty: no run does nothing, no test is always enabled.
std::unique_ptr<RowBinding> make_action_binding(std::function<void()> run, std::function<bool()> enabled);

// The value a title-setting row steps to from `value`: `delta` steps along the setting's grid,
// held at its ends.
std::int32_t title_setting_stepped(const game::TitleSetting& setting, std::int32_t value, int delta);
// The text a title-setting row shows for `value`: the label of its step point, else the number
// with the suffix.
std::string title_setting_text(const game::TitleSetting& setting, std::int32_t value);

}  // namespace psx::ui
