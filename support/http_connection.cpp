#include <exception>
#include <string>

#include "support/http_internal.hpp"
#include "support/http_parse.hpp"
#include "support/log.hpp"

namespace vantor::http::detail {

namespace {

// An exception that escapes the response's write is contained like one of the handler, after
// whatever part of the response already went out.
void serve_request(const Handler& handler, platform::SocketHandle socket, const Request& request) {
    try {
        if (!write_response(socket, handler(request))) log::logf(log::kWarn, "http", "response could not be sent");
        return;
    } catch (const std::exception& e) {
        log::logf(log::kError, "http", "request handler threw: {}", e.what());
    } catch (...) {
        log::logf(log::kError, "http", "request handler threw an unknown exception");
    }
    write_response(socket, error_response(500, "Internal Server Error", "request handler failed"));
}

}  // namespace

void serveConnection(std::shared_ptr<ServerState> state, platform::SocketHandle socket, Request request) {
    // The reader left the connection non-blocking; the response is written with a time-out.
    platform::set_blocking(socket, true);
    platform::set_timeouts(socket, kConnectionTimeout, kConnectionTimeout);
    serve_request(state->handler, socket, request);
    finish_connection(*state, socket);
}

void finish_connection(ServerState& state, platform::SocketHandle socket) {
    {
        // Closed under the mutex, so stop() never shuts down a handle number that was
        // already handed back to the system.
        std::lock_guard lock(state.mutex);
        state.active.erase(socket);
        platform::close_socket(socket);
    }
    state.idle.notify_all();
}

}  // namespace vantor::http::detail
