#pragma once
// The handlers of the debug commands on the pad and the host's input.

#include <cstdint>

#include "debug/commands/debug_commands.hpp"

namespace psx::debug {

// The action word at token 2 and the count at token 3 of a key, mouse or gamepad line: tap when
// the line has no token 2, any other word than down, up or tap is invalid; 6 when no count.
struct InputAction {
    bool valid = false;
    std::uint8_t action = 2;  // 0 down, 1 up, 2 tap
    std::int32_t frames = 6;
};
InputAction inputAction(const DebugCommands::Call& call);

// Token i as PSX pad bits: a pad button's name, else a hexadecimal mask, else 0.
std::uint32_t buttonMaskOf(const CommandLine& line, std::size_t i);

}  // namespace psx::debug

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
