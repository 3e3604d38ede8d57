#pragma once
// The settings file's text: one "name = value" line per entry under a fixed header line.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace vantor::cvar {

inline constexpr std::string_view kSettingsHeader =
    "# vantor::cvar runtime configuration. Layers: default < this file < environment < --set.";

// Ordered by the bytes of the names, as the file lists them.
using SettingsEntries = std::map<std::string, std::string, std::less<>>;

struct SettingsTextHandler {
    // A line with a non-empty name; both texts trimmed, the value possibly empty.
    std::function<void(std::string_view name, std::string_view value)> entry;
    // A line that is neither empty, nor a comment, nor holds "="; the text trimmed.
    std::function<void(std::string_view line)> line_without_equals;
};

// Reads every line of a settings text; a value runs to the end of its line, "#" included.
void read_settings_text(std::string_view text, const SettingsTextHandler& handler);

// Whether a value reads back as it was written: no control character but the tab, and no white
// space at either end.
bool fits_one_line(std::string_view value);

// The header line and one line per entry, each ending in a newline.
std::string write_settings_text(const SettingsEntries& entries);

}  // namespace vantor::cvar
