/*
 * Reads the environment through getenv and environ, returning copies that stay valid when the
 * environment later changes.
 */
#include "platform/environment.hpp"

#include <cstdlib>

extern char** environ;

namespace platform {

std::optional<std::string> env_lookup(std::string_view name) {
    // getenv needs a terminating zero, which a string_view does not guarantee.
    std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::vector<std::string> env_block() {
    std::vector<std::string> entries;
    if (environ == nullptr) return entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

}  // namespace platform
