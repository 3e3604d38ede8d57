#pragma once
// The debug command table and its dispatcher. Every handler writes its own reply lines, usage
// lines and refusals included; the dispatcher only finds the row, or hands the line to the
// running title's debug verbs when no row has its name.
//
// The handlers reach the session around their machine through the sides the shell gives the
// Game's DebugCommands: one side per command family, so that each family sees only what it
// needs. A family whose side is not set answers that it is not available in this build.

#include "config/command_line.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace psx {
class Core;
}

namespace psx::debug {

class SessionCommandHost;  // the built-ins' counters and the title's debug menu
class InputCommandHost;    // the pad service and the host's input injector
class ConfigCommandHost;   // configuration, machine state, the session's end, the overlay menu
class CaptureCommandHost;  // pictures, VRAM, RAM and sound out of the session
class ViewCommandHost;     // the display list, the ordering table and the owner journal
struct ScratchPlace;

// Each call adds one reply line, given without its line feed.
using ReplySink = std::function<void(std::string_view)>;

class DebugCommands {
public:
    struct Call {
        Core& core;
        const CommandLine& line;  // token 0 is the command name
        const ReplySink& reply;
        DebugCommands& owner;
    };

    struct Row {
        std::string_view name;
        std::string_view usage;
        std::string_view help;
        void (*handler)(const Call&);
        bool hostLevel;  // works on the host and needs no booted machine
    };

    // A command the caller serves itself but wants in the help text: (usage, help).
    struct BuiltinRow {
        std::string_view usage;
        std::string_view help;
    };

    // True when a table row or a title verb took the line.
    bool dispatch(Core& core, const CommandLine& line, const ReplySink& reply);
    void help(Core& core, std::span<const BuiltinRow> builtins, const ReplySink& reply);
    // False only for a host-level row; true for every other row and for names that are no row.
    static bool needsMachine(std::string_view name);
    static std::span<const Row> table();

    SessionCommandHost* session = nullptr;
    InputCommandHost* input = nullptr;
    ConfigCommandHost* config = nullptr;
    CaptureCommandHost* capture = nullptr;
    ViewCommandHost* view = nullptr;

    // The directory an armed present sequence writes into, held while the sink may write there.
    std::shared_ptr<const ScratchPlace> sequenceDirectory{};
};

// Token i of the call's line, or the fallback when the line has no token i.
std::string argOr(const DebugCommands::Call& call, std::size_t i, std::string_view fallback);
// Cuts the text at every line feed and sends each piece; the piece after the last line feed only
// when it is not empty, so an empty text sends nothing.
void replyLines(const ReplySink& reply, std::string_view text);
// The one line a command answers when its family's side is not in this build.
void replyUnavailable(const DebugCommands::Call& call);

}  // namespace psx::debug
