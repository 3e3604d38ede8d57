#include "debug/commands/capture_commands.hpp"

// Not in this build yet: every command of the family says so.
namespace psx::debug::commands {

void gpuShot(const DebugCommands::Call& call) { replyUnavailable(call); }
void deviceShot(const DebugCommands::Call& call) { replyUnavailable(call); }
void presentShot(const DebugCommands::Call& call) { replyUnavailable(call); }
void presentSequence(const DebugCommands::Call& call) { replyUnavailable(call); }
void vramCapture(const DebugCommands::Call& call) { replyUnavailable(call); }
void vramRawCapture(const DebugCommands::Call& call) { replyUnavailable(call); }
void vramPixels(const DebugCommands::Call& call) { replyUnavailable(call); }
void dumpRam(const DebugCommands::Call& call) { replyUnavailable(call); }
void wavCapture(const DebugCommands::Call& call) { replyUnavailable(call); }
void spuSection(const DebugCommands::Call& call) { replyUnavailable(call); }
void xaDump(const DebugCommands::Call& call) { replyUnavailable(call); }

}  // namespace psx::debug::commands
