#pragma once
// The few TCP socket services the loopback HTTP server needs, under our own names so that a
// Winsock side can stand beside the POSIX one. Every call reports failure through its result;
// the cause is then last_socket_error(). No call raises SIGPIPE.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform {

// Wide enough for a Winsock SOCKET; INVALID_SOCKET and POSIX's -1 both read as kNoSocket.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// How one accept, receive or send call ended.
enum class SocketStatus {
    Done,         // a connection was accepted, or bytes moved
    PeerClosed,   // receive only: the peer ended its side (0 bytes)
    TimedOut,     // the socket's time-out passed (or the call would block)
    Interrupted,  // a signal broke the call off: try again
    Failed,       // any other error, see last_socket_error()
};

struct SocketTransfer {
    SocketStatus status = SocketStatus::Failed;
    std::size_t bytes = 0;  // meaningful with Done
};

struct AcceptedSocket {
    SocketStatus status = SocketStatus::Failed;
    SocketHandle socket = kNoSocket;  // set with Done
};

// Starts the process's socket runtime the first time it is called and gives the remembered
// result afterwards; the runtime is never shut down. Safe from any thread.
bool start_socket_runtime();

// A new IPv4 stream socket, or kNoSocket.
SocketHandle create_tcp_socket();
bool set_reuse_address(SocketHandle socket);
// Binds to 127.0.0.1 on `port` (0: the system picks one) and starts listening.
bool bind_and_listen_loopback(SocketHandle socket, std::uint16_t port, int backlog);
// The port the socket is bound to.
std::optional<std::uint16_t> bound_port(SocketHandle socket);

AcceptedSocket accept_connection(SocketHandle listener);
// Sockets block by default. A call on a non-blocking socket that would have to wait reports
// TimedOut at once.
bool set_blocking(SocketHandle socket, bool blocking);
// Time-outs for blocking receives and sends on the socket.
bool set_timeouts(SocketHandle socket, std::chrono::milliseconds receive, std::chrono::milliseconds send);

// One receive of at most `capacity` bytes into `data`.
SocketTransfer receive_some(SocketHandle socket, char* data, std::size_t capacity);
// One send of at most `size` bytes (a short send is not an error).
SocketTransfer send_some(SocketHandle socket, const char* data, std::size_t size);

// One socket of a wait_for_sockets call.
struct SocketWait {
    SocketHandle socket = kNoSocket;
    // False: bytes and connections waiting on the socket do not end the wait, only an error or
    // the socket's shutdown does.
    bool forReading = true;
    // Set by the wait: something to read (bytes, the peer's end, a connection to accept), an
    // error, or the socket was shut down.
    bool ready = false;
};

// Waits until at least one of the sockets is ready or the time-out has passed (a negative one
// waits without end). The number of ready sockets, 0 when the time ran out or a signal broke the
// wait off, -1 on failure.
int wait_for_sockets(std::span<SocketWait> sockets, std::chrono::milliseconds timeout);

// Ends both directions: a blocked accept, receive or send on the socket returns.
void shutdown_both(SocketHandle socket);
void close_socket(SocketHandle socket);

// The error of the calling thread's last failed socket call, as the system numbers it.
int last_socket_error();

}  // namespace platform
