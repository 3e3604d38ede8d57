#pragma once
// The handlers of the debug commands on the display list, the ordering table and the owner journal.

#include "debug/commands/debug_commands.hpp"

namespace psx::debug::commands {

void ownerJournal(const DebugCommands::Call& call);
void showScene(const DebugCommands::Call& call);
void showDisplay(const DebugCommands::Call& call);
void otAttribution(const DebugCommands::Call& call);
void otWhere(const DebugCommands::Call& call);

}  // namespace psx::debug::commands
