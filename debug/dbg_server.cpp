/*
 * Runs debug command lines against a machine and holds the game while it is paused. runCommand
 * handles pause, step, play, frame and help itself and dispatches other names to a command table.
 * It shares paused and stepBudget with pauseLoop, which keeps taking host turns until a step is
 * available, the pause ends or a quit is requested. Listening, claiming and serving are left to
 * the debug channel, and commands must be set before a line runs.
 */
#include "debug/dbg_server.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <format>
#include <limits>
#include <thread>

#include "config/command_line.hpp"
#include "config/knobs.hpp"
#include "debug/commands/debug_commands.hpp"
#include "debug/commands/session_command_host.hpp"
#include "debug/debug_channel.hpp"
#include "machine/executor/ports.hpp"
#include "support/log.hpp"
#include "titles/runtime/title_debug_menu.hpp"

namespace {

using psx::debug::DebugCommands;
using psx::debug::ReplySink;
using psx::debug::SessionCommandHost;

constexpr std::chrono::milliseconds kTurn{15};

constexpr std::array<DebugCommands::BuiltinRow, 5> kBuiltins = {{
    {"pause", "freeze the game; the window holds the last frame"},
    {"step [n]", "advance n frames, then freeze again (default 1)"},
    {"play | resume", "unfreeze"},
    {"frame", "present counters, pause state and display origin"},
    {"quit | q | exit", "end the run"},
}};

// Without a session or a menu no name is a title verb.
bool isVerbOf(SessionCommandHost* session, std::string_view name) {
    psx::game::TitleDebugMenu* menu = session != nullptr ? session->debugMenu() : nullptr;
    return menu != nullptr &&
           std::ranges::any_of(menu->verbs, [name](const psx::game::DebugVerb& verb) { return verb.name == name; });
}

}  // namespace

DbgServer::DbgServer() : DbgServer(DebugChannel::process()) {}

// The channel is kept by pointer and used again in the destructor, so it must outlive the server.
DbgServer::DbgServer(DebugChannel& channel) : channel_(&channel) {}

DbgServer::~DbgServer() { channel_->release(*this); }

void DbgServer::listen() { channel_->listen(*this, psx::config::debug_server_port()); }

bool DbgServer::claim() { return channel_->claim(*this); }

void DbgServer::serve(psx::Core& core) { channel_->serve(*this, core); }

void DbgServer::runCommand(psx::Core& core, const char* text, std::string& reply) {
    if (commands == nullptr) {
        vantor::log::logf(vantor::log::kError, "dbgsrv", "a command server ran a line without its Game's commands");
        std::abort();
    }
    const std::string_view whole(text);
    const CommandLine line = CommandLine::tokenize(whole);
    // Each piece sent to the sink becomes one line of the reply.
    const ReplySink sink = [&reply](std::string_view piece) {
        reply.append(piece);
        reply.push_back('\n');
    };
    SessionCommandHost* session = commands->session;
    const std::uint64_t frames = session != nullptr ? session->presentedFrames() : 0;
    const std::string_view name = line.token(0);
    if (name == "pause") {
        paused = true;
        // Steps not yet taken are dropped, so the pause holds at once.
        stepBudget = 0;
        return sink(std::format("paused at frame {}", frames));
    }
    if (name == "step") {
        const std::optional<std::uint32_t> count = line.intArg(1);
        // A missing, unreadable, 0 or 1 count gives 1, and a large one is cut to fit: "step
        // 4000000000" gives 2147483647.
        const std::int32_t n = count && *count >= 2 ? static_cast<std::int32_t>(std::min<std::uint32_t>(
                                                          *count, std::numeric_limits<std::int32_t>::max()))
                                                    : 1;
        // Stepping a running game also pauses it. Repeated steps add up: two "step 3" lines sent
        // before any frame runs leave a budget of 6.
        paused = true;
        // The budget saturates: a count that would carry it past the 32-bit limit keeps it there.
        stepBudget = stepBudget > std::numeric_limits<std::int32_t>::max() - n ? std::numeric_limits<std::int32_t>::max()
                                                                              : stepBudget + n;
        return sink(std::format("step +{} (frame {})", n, frames));
    }
    if (name == "play" || name == "resume") {
        paused = false;
        stepBudget = 0;
        return sink("resumed");
    }
    if (name == "frame") {
        const std::uint64_t interpolated = session != nullptr ? session->interpolatedFrames() : 0;
        const SessionCommandHost::DisplayOrigin origin =
            session != nullptr ? session->displayOrigin() : SessionCommandHost::DisplayOrigin{};
        return sink(std::format("frame={} interp={} total={} paused={} disp=({},{})", frames, interpolated,
                                frames + interpolated, paused ? 1 : 0, origin.x, origin.y));
    }
    if (name == "help") return commands->help(core, kBuiltins, sink);

    psx::Core* machine = &core;
    DebugCommands* table = commands;
    // In mode 1 a command that needs a machine goes to the focused one with its own table. The
    // title's verbs and commands that need no machine stay with the core passed in, as do the
    // names handled above.
    if (mode == 1 && !isVerbOf(session, name) && DebugCommands::needsMachine(name)) {
        if (focused.core == nullptr || focused.commands == nullptr)
            return sink(std::format("focused panel not booted; '{}' has no machine to read yet", name));
        machine = focused.core;
        table = focused.commands;
    }
    // The reply quotes the line as it was received, not only its name.
    if (!table->dispatch(*machine, line, sink)) sink(std::format("? {}  (try 'help')", whole));
}

void DbgServer::hostTurn(psx::Core& core) {
    // Polling and redrawing keep the window responsive while no frame runs; without a host the
    // turn only serves and sleeps.
    if (host != nullptr) {
        host->pollInput();
        host->flushThenRedraw();
    }
    serve(core);
    // Keeps the pause loop from spinning.
    std::this_thread::sleep_for(kTurn);
}

void DbgServer::pauseLoop(psx::Core& core) {
    if (!paused) return;
    // A long pause is a person at work, not a stuck run.
    if (psx::ProcessGuardPort* guards = psx::processGuards()) guards->pause();
    while (!quitRequested.load()) {
        // One step is spent to let the caller go on, with paused still set, so the next call holds
        // again. After "step 2" two calls return without a host turn and the third one waits.
        if (stepBudget > 0) {
            --stepBudget;
            break;
        }
        hostTurn(core);
        // paused may have been cleared during the turn; leaving here resumes without waiting for
        // another.
        if (!paused) break;
    }
    // Reached by both breaks and by a quit, so the guards' pause is matched by a resume.
    if (psx::ProcessGuardPort* guards = psx::processGuards()) guards->resume();
}

// Takes one turn whether or not the game is paused.
void DbgServer::serviceTurn(psx::Core& core) { hostTurn(core); }
