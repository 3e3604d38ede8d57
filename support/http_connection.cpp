#include <exception>
#include <string>

#include "support/http_internal.hpp"
#include "support/log.hpp"

namespace vantor::http::detail {

namespace {

void answer(platform::SocketHandle socket, const Answer& failure) {
    write_response(socket, error_response(failure.status, failure.reason, failure.detail));
}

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
    answer(socket, Answer{500, "Internal Server Error", "request handler failed"});
}

void respond(ServerState& state, platform::SocketHandle socket) {
    const Deadline deadline = std::chrono::steady_clock::now() + state.options.requestDeadline;
    std::string buffer;
    std::expected<RequestHead, Answer> head = receive_head(socket, buffer, state.options, deadline);
    if (!head) return answer(socket, head.error());
    // Refused before the body is awaited: a page gets nothing out of a slow or large post.
    if (std::optional<std::string_view> reason = browser_refusal(head->request, state.boundPort.load())) {
        std::string detail = "refused: " + std::string(*reason);
        state.refusals.record(detail);
        return answer(socket, Answer{403, "Forbidden", detail});
    }
    if (auto body = receive_body(socket, buffer, *head, deadline); !body) return answer(socket, body.error());
    serve_request(state.handler, socket, head->request);
}

}  // namespace

void serveConnection(std::shared_ptr<ServerState> state, platform::SocketHandle socket) {
    respond(*state, socket);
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
