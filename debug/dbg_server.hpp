#pragma once
// A Game's command server: the built-in commands that freeze and step the machine, the routing
// of every other line to the command table, and the loops that keep the window alive while the
// machine is frozen. Lines reach it through the debug channel (debug_channel.hpp), on the
// machine's own thread, between frames.

#include <atomic>
#include <cstdint>
#include <string>

class DebugChannel;

namespace psx {
class Core;
}

namespace psx::debug {
class DebugCommands;
}

// What the frozen machine's loops need of the shell around it, once per turn.
class DbgServerHost {
public:
    virtual ~DbgServerHost() = default;
    // Polls the host controllers, keyboard and window, so the window and the overlay stay live.
    virtual void pollInput() = 0;
    // Commits a due present and redraws the overlay over the held picture.
    virtual void flushThenRedraw() = 0;
};

class DbgServer {
public:
    // The machine that lines needing one go to in the selector, and that machine's commands.
    struct FocusedMachine {
        psx::Core* core = nullptr;  // null while the focused panel has not booted
        psx::debug::DebugCommands* commands = nullptr;
    };

    // On the process's channel.
    DbgServer();
    explicit DbgServer(DebugChannel& channel);
    // Gives the channel back when this server owns it.
    ~DbgServer();
    DbgServer(const DbgServer&) = delete;
    DbgServer& operator=(const DbgServer&) = delete;

    // Starts the channel on the TANDREL_DEBUG_SERVER port, for this server.
    void listen();
    // Takes the channel when no other server owns it; false when one does.
    bool claim();
    // Runs one waiting line, when this server owns the channel.
    void serve(psx::Core& core);
    // Runs one line; every reply line is appended with a line feed.
    void runCommand(psx::Core& core, const char* line, std::string& reply);
    // Once per field turn, before the frame: holds the machine while it is paused and no step
    // is left, serving lines and the window every 15 ms.
    void pauseLoop(psx::Core& core);
    // One turn of a loop that holds the machine for the host (the bug-report form).
    void serviceTurn(psx::Core& core);

    std::uint8_t mode = 0;  // 1: the title selector's server, lines needing a machine go to `focused`
    FocusedMachine focused;
    bool paused = false;
    std::int32_t stepBudget = 0;  // frames still allowed to run while paused
    // Set by a worker on a quit word, taken with an exchange by the session's end check.
    std::atomic<bool> quitRequested{false};
    // The Game's command table and shell turn, set when the Game is set up.
    psx::debug::DebugCommands* commands = nullptr;
    DbgServerHost* host = nullptr;

private:
    void hostTurn(psx::Core& core);

    DebugChannel* channel_;
};
