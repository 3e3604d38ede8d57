#include "debug/commands/view_commands.hpp"

// Not in this build yet: every command of the family says so.
namespace psx::debug::commands {

void ownerJournal(const DebugCommands::Call& call) { replyUnavailable(call); }
void showScene(const DebugCommands::Call& call) { replyUnavailable(call); }
void showDisplay(const DebugCommands::Call& call) { replyUnavailable(call); }
void otAttribution(const DebugCommands::Call& call) { replyUnavailable(call); }
void otWhere(const DebugCommands::Call& call) { replyUnavailable(call); }

}  // namespace psx::debug::commands
