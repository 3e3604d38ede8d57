#pragma once
// A Game's debug server: the loopback command channel a developer or a script drives a session
// through. This build has no channel yet, so the server only keeps the state the session reads
// (the quit request) and tells a developer who asked for a port that none is opened.

#include <atomic>
#include <cstdint>

namespace psx {
class Core;
}

class DbgServer {
public:
    DbgServer() = default;
    DbgServer(const DbgServer&) = delete;
    DbgServer& operator=(const DbgServer&) = delete;
    // Gives the debug endpoint back when this server holds it.
    ~DbgServer();

    // Opens the channel on the configured port; with no port configured, nothing.
    void listen();
    // Holds the machine while a developer paused it; until the channel brings the loop, a pause
    // is recorded but does not hold the machine.
    void pauseLoop() {}
    // Runs the one pending command; there are none without a channel.
    void serve() {}

    // Written by the channel's side, taken by the session's end check with an exchange.
    std::atomic<std::uint8_t> quitRequest{0};
    // The pause the keys P and period ask for through the pad service; the pause loop that
    // honours them comes with the channel.
    bool paused = false;
    std::int32_t stepBudget = 0;
    // Set on the title selector's server: commands that need a machine run on the focused panel's
    // Core, which is null until that panel has booted.
    struct PanelTarget {
        bool set = false;
        psx::Core* core = nullptr;
    };
    PanelTarget panelTarget;
};
