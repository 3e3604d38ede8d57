#pragma once
// The process has one debug endpoint but may hold several machines at once (the selector's
// panels, then the chosen title). One process-wide slot names the debug server that serves the
// endpoint, so that a command always reaches exactly one machine.

#include <mutex>

class DbgServer;

namespace psx::host {

class DebugEndpointOwner {
public:
    // True when the slot was free (the server owns it now) or this server already owns it;
    // false, changing nothing, when another server owns it.
    static bool claim(DbgServer& server);
    // Frees the slot when this server owns it; another server's claim is left in place.
    static void release(DbgServer& server);

private:
    static std::mutex mutex_;
    static DbgServer* owner_;
};

}  // namespace psx::host
