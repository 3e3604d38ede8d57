#include "debug/commands/config_commands.hpp"

// Not in this build yet: every command of the family says so.
namespace psx::debug::commands {

void setDebugChannels(const DebugCommands::Call& call) { replyUnavailable(call); }
void listKnobs(const DebugCommands::Call& call) { replyUnavailable(call); }
void setKnob(const DebugCommands::Call& call) { replyUnavailable(call); }
void renderPath(const DebugCommands::Call& call) { replyUnavailable(call); }
void latchGpuFault(const DebugCommands::Call& call) { replyUnavailable(call); }
void setInternalResolution(const DebugCommands::Call& call) { replyUnavailable(call); }
void machineState(const DebugCommands::Call& call) { replyUnavailable(call); }
void sessionReturn(const DebugCommands::Call& call) { replyUnavailable(call); }
void menuDump(const DebugCommands::Call& call) { replyUnavailable(call); }

}  // namespace psx::debug::commands
