#pragma once
// One debug command line run through a DebugCommands table, its reply lines collected.

#include <string>
#include <string_view>
#include <vector>

#include "config/command_line.hpp"
#include "debug/commands/debug_commands.hpp"

namespace debug_test {

inline std::vector<std::string> run(psx::debug::DebugCommands& commands, psx::Core& core, std::string_view line) {
    std::vector<std::string> lines;
    const psx::debug::ReplySink sink = [&lines](std::string_view reply) { lines.emplace_back(reply); };
    const std::string text(line);
    commands.dispatch(core, CommandLine::tokenize(text), sink);
    return lines;
}

}  // namespace debug_test
