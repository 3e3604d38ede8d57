/*
 * Converts settings between "name = value" lines and entries. Reading trims names and values and
 * hands them to the caller's handler as views into the text; fits_one_line tells beforehand
 * whether a value would survive that trip, since writing escapes and checks nothing.
 */
#include "support/cvar_settings_text.hpp"

#include "support/cvar_text.hpp"

namespace vantor::cvar {

void read_settings_text(std::string_view text, const SettingsTextHandler& handler) {
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = trimSpace(text.substr(0, newline));
        // The last line may lack a newline; then everything is consumed, which ends the loop.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

        if (line.empty() || line.front() == '#') continue;
        // Only the first '=' splits: "a = b=c" gives the name "a" and the value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            handler.line_without_equals(line);
            continue;
        }
        const std::string_view name = trimSpace(line.substr(0, equals));
        if (!name.empty()) handler.entry(name, trimSpace(line.substr(equals + 1)));
    }
}

bool fits_one_line(std::string_view value) {
    // Reading trims white space from both ends of a value.
    if (trimSpace(value).size() != value.size()) return false;
    for (const char c : value) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not turn negative and count
        // as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) return false;
    }
    return true;
}

std::string write_settings_text(const SettingsEntries& entries) {
    std::string text(kSettingsHeader);
    text += '\n';
    for (const auto& [name, value] : entries) {
        text += name;
        text += " = ";
        text += value;
        text += '\n';
    }
    return text;
}

}  // namespace vantor::cvar
