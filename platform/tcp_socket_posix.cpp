/*
 * Puts Linux socket calls behind the neutral interface: a handle is a descriptor widened to
 * SocketHandle, and fd() narrows it again. Accept, receive and send turn errno into a
 * SocketStatus, while the other calls return a plain failure value. The cause stays in errno, so
 * last_socket_error() must be read before another call overwrites it.
 */
#include "platform/tcp_socket.hpp"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

int fd(SocketHandle socket) { return static_cast<int>(socket); }

SocketStatus status_of_errno() {
    switch (errno) {
    case EINTR: return SocketStatus::Interrupted;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, because a repeated case label is an error.
    case EWOULDBLOCK:
#endif
        return SocketStatus::TimedOut;
    default: return SocketStatus::Failed;
    }
}

// 1500 ms become 1 s and 500'000 µs. Zero gives a zero timeval, which the socket options take as
// no time-out.
timeval to_timeval(std::chrono::milliseconds duration) {
    auto count = duration.count();
    return timeval{static_cast<time_t>(count / 1000), static_cast<suseconds_t>((count % 1000) * 1000)};
}

}  // namespace

// POSIX sockets need no runtime; the once-only start is the Winsock side's concern.
bool start_socket_runtime() { return true; }

SocketHandle create_tcp_socket() {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return s < 0 ? kNoSocket : s;
}

// Must come before the bind to have its effect: the port can then be bound again while old
// connections on it sit in TIME_WAIT.
bool set_reuse_address(SocketHandle socket) {
    int on = 1;
    return ::setsockopt(fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

// On failure the socket stays open and remains the caller's to close.
bool bind_and_listen_loopback(SocketHandle socket, std::uint16_t port, int backlog) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    return ::listen(fd(socket), backlog) == 0;
}

std::optional<std::uint16_t> bound_port(SocketHandle socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    return ntohs(address.sin_port);
}

AcceptedSocket accept_connection(SocketHandle listener) {
    // The flag is set as the socket is made, so no fork and exec on another thread can inherit it
    // in between.
    int s = ::accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) return {status_of_errno(), kNoSocket};
    return {SocketStatus::Done, s};
}

bool set_blocking(SocketHandle socket, bool blocking) {
    int flags = ::fcntl(fd(socket), F_GETFL);
    if (flags < 0) return false;
    // Changes the one bit and keeps the other status flags.
    flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return ::fcntl(fd(socket), F_SETFL, flags) == 0;
}

int wait_for_sockets(std::span<SocketWait> sockets, std::chrono::milliseconds timeout) {
    // Kept by the thread so that its waits allocate only while the set grows.
    thread_local std::vector<pollfd> polls;
    polls.clear();
    // With no events asked for, poll still reports errors, hang-ups and invalid descriptors.
    for (const SocketWait& wait : sockets)
        polls.push_back(pollfd{fd(wait.socket), static_cast<short>(wait.forReading ? POLLIN : 0), 0});
    // Larger time-outs are cut to INT_MAX rather than wrapping to a negative number, which would
    // wait for ever.
    const int milliseconds =
        timeout.count() < 0 ? -1 : static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX));
    const int ready = ::poll(polls.data(), polls.size(), milliseconds);
    // Also clears the flags of an earlier wait when this one timed out or failed.
    for (std::size_t i = 0; i < sockets.size(); ++i) sockets[i].ready = ready > 0 && polls[i].revents != 0;
    if (ready < 0) return errno == EINTR ? 0 : -1;
    return ready;
}

bool set_timeouts(SocketHandle socket, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
    timeval receiveTime = to_timeval(receive);
    timeval sendTime = to_timeval(send);
    return ::setsockopt(fd(socket), SOL_SOCKET, SO_RCVTIMEO, &receiveTime, sizeof receiveTime) == 0 &&
           ::setsockopt(fd(socket), SOL_SOCKET, SO_SNDTIMEO, &sendTime, sizeof sendTime) == 0;
}

SocketTransfer receive_some(SocketHandle socket, char* data, std::size_t capacity) {
    ssize_t n = ::recv(fd(socket), data, capacity, 0);
    if (n > 0) return {SocketStatus::Done, static_cast<std::size_t>(n)};
    // The capacity must be above zero, or an empty receive would look like the peer's end.
    if (n == 0) return {SocketStatus::PeerClosed, 0};
    return {status_of_errno(), 0};
}

SocketTransfer send_some(SocketHandle socket, const char* data, std::size_t size) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, reported as Failed, instead of
    // raising SIGPIPE.
    ssize_t n = ::send(fd(socket), data, size, MSG_NOSIGNAL);
    if (n >= 0) return {SocketStatus::Done, static_cast<std::size_t>(n)};
    return {status_of_errno(), 0};
}

// The descriptor stays open, so its number cannot be reused under a thread still blocked on it;
// close_socket comes afterwards.
void shutdown_both(SocketHandle socket) { ::shutdown(fd(socket), SHUT_RDWR); }

void close_socket(SocketHandle socket) { ::close(fd(socket)); }

int last_socket_error() { return errno; }

}  // namespace platform
