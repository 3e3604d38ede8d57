#pragma once
// What the listener and the connection workers of one server share.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/tcp_socket.hpp"
#include "support/http.hpp"
#include "support/http_guard.hpp"

namespace vantor::http::detail {

// A worker's connection gets these for writing the answer; the handler's reply may be large.
inline constexpr std::chrono::milliseconds kConnectionTimeout{5000};
// While accept keeps failing (no descriptors left, say), the listener stops accepting for a
// while before it tries again, from the first to the last of these, doubling; it keeps reading
// the connections it has meanwhile. While its wait on the sockets keeps failing, it sleeps as
// long before each new wait.
inline constexpr std::chrono::milliseconds kFirstBackOff{10};
inline constexpr std::chrono::milliseconds kLastBackOff{1000};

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
    std::unordered_set<platform::SocketHandle> active; // connections with a worker
    ThinnedLog refusals;
    ThinnedLog acceptFailures;
    ThinnedLog waitFailures;
};

// The listener thread's body: accepts connections and reads their requests, all of them at once,
// until stop() shuts the listening socket down.
void listenLoop(std::shared_ptr<ServerState> state);
// The worker thread's body: the handler's response to the complete request, then
// finish_connection.
void serveConnection(std::shared_ptr<ServerState> state, platform::SocketHandle socket, Request request);
// Unregisters and closes a connection the listener gave a worker, and wakes stop().
void finish_connection(ServerState& state, platform::SocketHandle socket);

}  // namespace vantor::http::detail
