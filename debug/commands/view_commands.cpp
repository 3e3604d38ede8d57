#include "debug/commands/view_commands.hpp"

// The owner journal, the scene dump with its display view, the ordering-table attribution and
// the ordering-table cursor with the host's packet inserts that "otwhere" walks are not in this
// build: every command of the family says so.
namespace psx::debug::commands {

void ownerJournal(const DebugCommands::Call& call) { replyUnavailable(call); }
void showScene(const DebugCommands::Call& call) { replyUnavailable(call); }
void showDisplay(const DebugCommands::Call& call) { replyUnavailable(call); }
void otAttribution(const DebugCommands::Call& call) { replyUnavailable(call); }
void otWhere(const DebugCommands::Call& call) { replyUnavailable(call); }

}  // namespace psx::debug::commands
