// Drives the settings-file reader with arbitrary bytes. Besides not crashing, whatever it reads
// must survive a write and a second read unchanged, since saving reloads through the same path.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/cvar_settings_text.hpp"

namespace {

vantor::cvar::SettingsEntries read_entries(std::string_view text) {
    vantor::cvar::SettingsEntries entries;
    vantor::cvar::read_settings_text(text, {
        .entry =
            [&](std::string_view name, std::string_view value) {
                entries.insert_or_assign(std::string(name), std::string(value));
            },
        .line_without_equals = [](std::string_view) {},
    });
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vantor::cvar::SettingsEntries first = read_entries(text);
    if (read_entries(vantor::cvar::write_settings_text(first)) != first) std::abort();
    return 0;
}
