#include "debug/commands/input_commands.hpp"

// Not in this build yet: every command of the family says so.
namespace psx::debug::commands {

void pressButton(const DebugCommands::Call& call) { replyUnavailable(call); }
void releaseButton(const DebugCommands::Call& call) { replyUnavailable(call); }
void holdMask(const DebugCommands::Call& call) { replyUnavailable(call); }
void tapButton(const DebugCommands::Call& call) { replyUnavailable(call); }
void padRecording(const DebugCommands::Call& call) { replyUnavailable(call); }
void injectKey(const DebugCommands::Call& call) { replyUnavailable(call); }
void injectText(const DebugCommands::Call& call) { replyUnavailable(call); }
void injectMouse(const DebugCommands::Call& call) { replyUnavailable(call); }
void injectGamepad(const DebugCommands::Call& call) { replyUnavailable(call); }
void injectTouch(const DebugCommands::Call& call) { replyUnavailable(call); }

}  // namespace psx::debug::commands
