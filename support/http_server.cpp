#include <exception>
#include <format>
#include <optional>

#include "support/http_internal.hpp"
#include "support/log.hpp"

namespace vantor::http {

namespace detail {

namespace {

// Logs a failed step of start() with the socket error and closes the half-made listener.
bool fail_start(platform::SocketHandle socket, std::string_view what) {
    int error = platform::last_socket_error();
    log::logf(log::kError, "http", "{} (socket error {})", what, error);
    if (socket != platform::kNoSocket) platform::close_socket(socket);
    return false;
}

}  // namespace

}  // namespace detail

Server::Server(ServerOptions options, Handler handler)
    : state_(std::make_shared<detail::ServerState>(options, std::move(handler))) {}

Server::~Server() { stop(); }

bool Server::start() {
    detail::ServerState& s = *state_;
    if (s.running.load()) return true;
    if (!platform::start_socket_runtime()) {
        log::logf(log::kError, "http", "could not initialize the socket runtime");
        return false;
    }
    platform::SocketHandle socket = platform::create_tcp_socket();
    if (socket == platform::kNoSocket) return detail::fail_start(socket, "could not create listener");
    if (!platform::set_reuse_address(socket) ||
        !platform::bind_and_listen_loopback(socket, s.options.port, s.options.backlog))
        return detail::fail_start(socket, std::format("could not bind loopback listener on port {}", s.options.port));
    // A connection that goes between the wait and the accept must not leave the listener blocked.
    if (!platform::set_blocking(socket, false)) return detail::fail_start(socket, "could not make the listener non-blocking");
    std::optional<std::uint16_t> port = platform::bound_port(socket);
    if (!port) return detail::fail_start(socket, "could not read bound listener address");

    s.listenSocket.store(socket);
    s.boundPort.store(*port);
    s.running.store(true);
    try {
        s.listener = std::thread(detail::listenLoop, state_);
    } catch (const std::exception& e) {
        s.running.store(false);
        s.listenSocket.store(platform::kNoSocket);
        s.boundPort.store(0);
        platform::close_socket(socket);
        log::logf(log::kError, "http", "could not start listener thread: {}", e.what());
        return false;
    }
    log::logf(log::kInfo, "http", "loopback server listening on http://127.0.0.1:{}", *port);
    return true;
}

void Server::stop() {
    detail::ServerState& s = *state_;
    if (!s.running.exchange(false)) return;
    {
        // Taken so that a listener about to wait sees running clear or gets the notification.
        std::lock_guard lock(s.mutex);
    }
    s.stopping.notify_all();
    // Shutting the listening socket down ends the listener's wait; it is closed only after the
    // join, so the listener never waits on or accepts from a handle number the system may have
    // reused.
    platform::SocketHandle listener = s.listenSocket.exchange(platform::kNoSocket);
    if (listener != platform::kNoSocket) platform::shutdown_both(listener);
    if (s.listener.joinable()) s.listener.join();
    if (listener != platform::kNoSocket) platform::close_socket(listener);

    std::unique_lock lock(s.mutex);
    for (platform::SocketHandle socket : s.active) platform::shutdown_both(socket);
    s.idle.wait(lock, [&] { return s.active.empty(); });
    s.boundPort.store(0);
}

std::uint16_t Server::boundPort() const { return state_->boundPort.load(); }

}  // namespace vantor::http
