// Drives the ".env" reader with arbitrary bytes: the first line of the input is the name asked
// for, the rest the file. Whatever value it finds stands alone on one line of the file, after the
// name and "=", with no white space at its ends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "config/dotenv.hpp"
#include "support/cvar_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    if (split == std::string_view::npos) return 0;
    const std::string_view name = input.substr(0, split);
    const std::string_view text = input.substr(split + 1);

    const std::optional<std::string> value = psx::config::find_dotenv_value(text, name);
    if (!value) return 0;
    if (value->find('\n') != std::string::npos || vantor::cvar::trimSpace(*value) != *value) std::abort();
    if (text.find(std::string(name) + "=") == std::string_view::npos) std::abort();
    return 0;
}
