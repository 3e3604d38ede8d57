#pragma once
// The handlers of the debug commands on the machine: guest memory, a guest call, the registers, the store watch, the executor's counters.

#include "debug/commands/debug_commands.hpp"

namespace psx::debug::commands {

void readBytes(const DebugCommands::Call& call);
void readWords(const DebugCommands::Call& call);
void writeByte(const DebugCommands::Call& call);
void writeHalfword(const DebugCommands::Call& call);
void writeWord(const DebugCommands::Call& call);
void callGuest(const DebugCommands::Call& call);
void showRegisters(const DebugCommands::Call& call);
void watchStores(const DebugCommands::Call& call);
void unwatchStores(const DebugCommands::Call& call);
void watchHits(const DebugCommands::Call& call);
void executorCounters(const DebugCommands::Call& call);

}  // namespace psx::debug::commands
