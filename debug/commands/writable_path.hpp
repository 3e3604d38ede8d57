#pragma once
// The one way a command that writes a file takes its path: inside the scratch directory, or a
// refusal line in the command's reply.

#include "debug/commands/debug_commands.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace psx::debug {

// The path to write to; none after replying "{head} REFUSED: {why}".
std::optional<std::string> writable_path(const ReplySink& reply, std::string_view head, std::string_view given);

}  // namespace psx::debug
