/*
 * Declares functions of the one signature that a DebugCommands row stores as its handler. They
 * return nothing and answer through the call's reply sink, so a caller learns of a refusal only
 * from the text.
 */
#pragma once
// The handlers of the debug commands on captures and audio.

#include "debug/commands/debug_commands.hpp"

namespace psx::debug::commands {

void gpuShot(const DebugCommands::Call& call);
void deviceShot(const DebugCommands::Call& call);
void presentShot(const DebugCommands::Call& call);
void presentSequence(const DebugCommands::Call& call);
void vramCapture(const DebugCommands::Call& call);
void vramRawCapture(const DebugCommands::Call& call);
void vramPixels(const DebugCommands::Call& call);
void dumpRam(const DebugCommands::Call& call);
void wavCapture(const DebugCommands::Call& call);
void spuSection(const DebugCommands::Call& call);
void xaDump(const DebugCommands::Call& call);

}  // namespace psx::debug::commands
