#pragma once
// The one way a command that writes files takes its path: inside the scratch directory, or a
// refusal line in the command's reply. The writer is given the place's path; the reply names the
// path as the line gave it.

#include "debug/commands/debug_commands.hpp"
#include "debug/commands/scratch_path.hpp"

#include <optional>
#include <string_view>

namespace psx::debug {

// The file to write to; none after replying "{head} REFUSED: {why}".
std::optional<ScratchPlace> writable_file(const ReplySink& reply, std::string_view head, std::string_view given);
// The directory to write files into, likewise.
std::optional<ScratchPlace> writable_directory(const ReplySink& reply, std::string_view head, std::string_view given);

}  // namespace psx::debug
