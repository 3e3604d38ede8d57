#pragma once
// The process environment as the platform keeps it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The variable's value, or nothing when it is not set (an empty value is set).
std::optional<std::string> env_lookup(std::string_view name);
// Every entry of the environment block in its own "NAME=value" form, unsorted.
std::vector<std::string> env_block();

}  // namespace platform
