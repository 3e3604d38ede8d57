/*
 * Looks a setting up under several names, first in the process environment and then in a ".env"
 * file in the working directory. Each name asked for is also remembered in a process-wide set
 * behind a mutex, which title_supplied_names copies out.
 */
#include "app/config/dotenv.hpp"

#include <fstream>
#include <mutex>
#include <vector>

#include "support/cvar_text.hpp"
#include "support/env.hpp"

namespace psx::config {

namespace {

struct TitleSuppliedNames {
    std::mutex mutex;
    std::set<std::string, std::less<>> names;
};

// Never destroyed: the exit report reads it.
TitleSuppliedNames& title_supplied() {
    static TitleSuppliedNames* const instance = new TitleSuppliedNames;
    return *instance;
}

// The value of the file's first line that sets the name, or empty.
std::string dotenv_value(std::string_view name) {
    std::ifstream file(".env");
    for (std::string line; std::getline(file, line);) {
        const std::string_view trimmed = vantor::cvar::trimSpace(line);
        // The size test keeps the index in range, and the '=' must follow at once: asking for "AB"
        // does not match "ABC=1".
        if (trimmed.size() > name.size() && trimmed.starts_with(name) && trimmed[name.size()] == '=') {
            return std::string(vantor::cvar::trimSpace(trimmed.substr(name.size() + 1)));
        }
    }
    return {};
}

}  // namespace

std::string read_dotenv(std::initializer_list<const char*> names) {
    std::vector<std::string_view> asked;
    for (const char* name : names) {
        if (name != nullptr && *name != '\0') asked.emplace_back(name);
    }
    {
        // Names are recorded before the search, found or not, and the block releases the lock
        // before any file is read.
        TitleSuppliedNames& supplied = title_supplied();
        std::lock_guard lock(supplied.mutex);
        supplied.names.insert(asked.begin(), asked.end());
    }
    // The environment is tried for all names first, so a later name set there beats an earlier one
    // in the file.
    for (std::string_view name : asked) {
        const std::string_view value = vantor::cvar::trimSpace(vantor::env::get(name));
        if (!value.empty()) return std::string(value);
    }
    for (std::string_view name : asked) {
        if (std::string value = dotenv_value(name); !value.empty()) return value;
    }
    return {};
}

std::set<std::string, std::less<>> title_supplied_names() {
    TitleSuppliedNames& supplied = title_supplied();
    std::lock_guard lock(supplied.mutex);
    return supplied.names;
}

}  // namespace psx::config
