#include "debug/commands/machine_commands.hpp"

// Not in this build yet: every command of the family says so.
namespace psx::debug::commands {

void readBytes(const DebugCommands::Call& call) { replyUnavailable(call); }
void readWords(const DebugCommands::Call& call) { replyUnavailable(call); }
void writeByte(const DebugCommands::Call& call) { replyUnavailable(call); }
void writeHalfword(const DebugCommands::Call& call) { replyUnavailable(call); }
void writeWord(const DebugCommands::Call& call) { replyUnavailable(call); }
void callGuest(const DebugCommands::Call& call) { replyUnavailable(call); }
void showRegisters(const DebugCommands::Call& call) { replyUnavailable(call); }
void watchStores(const DebugCommands::Call& call) { replyUnavailable(call); }
void unwatchStores(const DebugCommands::Call& call) { replyUnavailable(call); }
void watchHits(const DebugCommands::Call& call) { replyUnavailable(call); }
void executorCounters(const DebugCommands::Call& call) { replyUnavailable(call); }

}  // namespace psx::debug::commands
