#pragma once
// The handlers of the debug commands on the pad and the host's input.

#include "debug/commands/debug_commands.hpp"

namespace psx::debug::commands {

void pressButton(const DebugCommands::Call& call);
void releaseButton(const DebugCommands::Call& call);
void holdMask(const DebugCommands::Call& call);
void tapButton(const DebugCommands::Call& call);
void padRecording(const DebugCommands::Call& call);
void injectKey(const DebugCommands::Call& call);
void injectText(const DebugCommands::Call& call);
void injectMouse(const DebugCommands::Call& call);
void injectGamepad(const DebugCommands::Call& call);
void injectTouch(const DebugCommands::Call& call);

}  // namespace psx::debug::commands
