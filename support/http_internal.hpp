#pragma once
// What the listener and the connection workers of one server share.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "platform/tcp_socket.hpp"
#include "support/http.hpp"
#include "support/http_guard.hpp"
#include "support/http_parse.hpp"

namespace vantor::http::detail {

inline constexpr std::size_t kReadStep = 2048;
inline constexpr std::chrono::milliseconds kConnectionTimeout{5000};
// While accept keeps failing (no descriptors left, say), the listener waits before it tries
// again, from the first to the last of these, doubling.
inline constexpr std::chrono::milliseconds kFirstAcceptBackOff{10};
inline constexpr std::chrono::milliseconds kLastAcceptBackOff{1000};

// Held by the Server, the listener and every worker, so that it outlives the last of them.
struct ServerState {
    ServerState(ServerOptions options, Handler handler) : options(options), handler(std::move(handler)) {}

    const ServerOptions options;
    const Handler handler;
    std::atomic<bool> running{false};
    std::atomic<platform::SocketHandle> listenSocket{platform::kNoSocket};
    std::atomic<std::uint16_t> boundPort{0};
    std::thread listener;
    std::mutex mutex;                                  // guards active
    std::condition_variable idle;                      // notified after each removal from active
    std::condition_variable stopping;                  // notified by stop(), ends a back-off wait
    std::unordered_set<platform::SocketHandle> active; // connections being served
    ThinnedLog refusals;
    ThinnedLog acceptFailures;
};

// The worker thread's body: one request, one response, then finish_connection.
void serveConnection(std::shared_ptr<ServerState> state, platform::SocketHandle socket);
// Unregisters and closes a connection the listener registered, and wakes stop().
void finish_connection(ServerState& state, platform::SocketHandle socket);

using Deadline = std::chrono::steady_clock::time_point;

// One receive of at most kReadStep bytes appended to the buffer; false with the answer's
// parts filled in when the request cannot be completed. Each receive waits at most the
// receive time-out, and never past the request's deadline.
bool receive_more(platform::SocketHandle socket, std::string& buffer, Answer& answer, Deadline deadline);
// Receives until the head is complete (or refused); the buffer keeps every byte received.
std::expected<RequestHead, Answer> receive_head(platform::SocketHandle socket, std::string& buffer,
                                                const ServerOptions& options, Deadline deadline);
// Receives the rest of the body and moves it into the head's request.
std::expected<void, Answer> receive_body(platform::SocketHandle socket, std::string& buffer, RequestHead& head,
                                         Deadline deadline);

}  // namespace vantor::http::detail
