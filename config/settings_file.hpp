#pragma once
// Where this run's settings file lives, reading it into the settings layer and writing the
// user's choices back. A hidden run without TANDREL_SETTINGS has no file and keeps its settings
// in memory.

#include <filesystem>
#include <optional>

namespace psx::config {

// TANDREL_SETTINGS when set; else, with the window shown, "settings.ini" in the per-user
// configuration directory named after the program.
std::optional<std::filesystem::path> settings_path();
// The same for a program at `executable` (unknown: no per-user file).
std::optional<std::filesystem::path> settings_path_for(const std::optional<std::filesystem::path>& executable);

void load_settings();
// False, with the reason logged, when there is no file or it could not be written.
bool save_settings();

// The user's fullscreen choice: it outranks TANDREL_FULLSCREEN for the rest of the run and is
// saved at once; returns whether the file was saved.
bool set_fullscreen(bool on);

}  // namespace psx::config
