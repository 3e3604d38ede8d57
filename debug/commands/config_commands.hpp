#pragma once
// The handlers of the debug commands on configuration, machine state, the session's end and the overlay menu.

#include "debug/commands/debug_commands.hpp"

namespace psx::debug::commands {

void setDebugChannels(const DebugCommands::Call& call);
void listKnobs(const DebugCommands::Call& call);
void setKnob(const DebugCommands::Call& call);
void renderPath(const DebugCommands::Call& call);
void latchGpuFault(const DebugCommands::Call& call);
void setInternalResolution(const DebugCommands::Call& call);
void machineState(const DebugCommands::Call& call);
void sessionReturn(const DebugCommands::Call& call);
void menuDump(const DebugCommands::Call& call);

}  // namespace psx::debug::commands
