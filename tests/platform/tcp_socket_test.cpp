/*
 * Runs the socket layer over real loopback connections and checks how each outcome is reported:
 * bytes moved, peer closed, timed out, interrupted or failed. A fixture opens a listener, connects
 * a plain POSIX client to it and accepts the server end through the layer, so one side stays
 * independent of the code being tested. Calls that block run on a second thread, while the first
 * ends them by shutdown or signal and bounds its wait for the result.
 */
#include "platform/tcp_socket.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using platform::SocketHandle;
using platform::SocketStatus;

// A listener on a loopback port the system picked.
struct Listener {
    Listener() {
        EXPECT_TRUE(platform::start_socket_runtime());
        EXPECT_NE(socket, platform::kNoSocket);
        EXPECT_TRUE(platform::set_reuse_address(socket));
        EXPECT_TRUE(platform::bind_and_listen_loopback(socket, 0, 4));
        // Port 0 was asked for, so the number actually assigned has to be read back before a
        // client can connect.
        port = platform::bound_port(socket).value_or(0);
        EXPECT_NE(port, 0);
    }
    ~Listener() { platform::close_socket(socket); }

    SocketHandle socket = platform::create_tcp_socket();
    std::uint16_t port = 0;
};

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A connection whose server side went through the layer and whose client side is plain POSIX.
struct Connection {
    // One thread can do both halves because the system completes the connection in the listener's
    // queue; connect returns before anything has been accepted.
    Connection() {
        sockaddr_in address = loopback(listener.port);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        platform::AcceptedSocket accepted = platform::accept_connection(listener.socket);
        EXPECT_EQ(accepted.status, SocketStatus::Done);
        server = accepted.socket;
    }
    ~Connection() {
        if (client >= 0) ::close(client);
        platform::close_socket(server);
    }
    void close_client() {
        ::close(client);
        // Marks the descriptor as closed, so the destructor does not close the same number again
        // after the system may have given it to another file.
        client = -1;
    }
    platform::SocketTransfer receive(char* data, std::size_t capacity) {
        return platform::receive_some(server, data, capacity);
    }

    // Declared first, so it is listening before the constructor body connects, and it is closed
    // after both ends of the connection.
    Listener listener;
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    SocketHandle server = platform::kNoSocket;
};

TEST(TcpSocket, ListenerIsBoundToTheLoopbackAddressOnly) {
    Listener listener;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(static_cast<int>(listener.socket), reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(address.sin_port), listener.port);
}

TEST(TcpSocket, SecondListenerOnAPortInUseFailsWithTheSystemError) {
    Listener first;
    SocketHandle second = platform::create_tcp_socket();
    ASSERT_TRUE(platform::set_reuse_address(second));
    // Address reuse is set on both sockets, yet a port with an active listener still cannot be
    // bound again.
    EXPECT_FALSE(platform::bind_and_listen_loopback(second, first.port, 4));
    // Read before close_socket, since a later system call may overwrite the error.
    EXPECT_EQ(platform::last_socket_error(), EADDRINUSE);
    platform::close_socket(second);
}

TEST(TcpSocket, ReceiveGivesBytesThenThePeersClose) {
    Connection connection;
    ASSERT_EQ(::send(connection.client, "abcdef", 6, 0), 6);
    // Closing does not discard what was already sent. The six bytes arrive as 4 and then 2, and
    // only the third receive sees the close.
    connection.close_client();
    char data[4] = {};
    platform::SocketTransfer first = connection.receive(data, sizeof data);
    EXPECT_EQ(first.status, SocketStatus::Done);
    ASSERT_EQ(first.bytes, 4u);
    EXPECT_EQ(std::string_view(data, 4), "abcd");
    EXPECT_EQ(connection.receive(data, sizeof data).bytes, 2u);
    EXPECT_EQ(connection.receive(data, sizeof data).status, SocketStatus::PeerClosed);
}

TEST(TcpSocket, TimeOutsAreSetInMilliseconds) {
    Connection connection;
    // Both are whole numbers of scheduler ticks at every usual tick rate, so none gets rounded.
    ASSERT_TRUE(platform::set_timeouts(connection.server, 1500ms, 1200ms));
    timeval receive{}, send{};
    socklen_t length = sizeof receive;
    ::getsockopt(static_cast<int>(connection.server), SOL_SOCKET, SO_RCVTIMEO, &receive, &length);
    ::getsockopt(static_cast<int>(connection.server), SOL_SOCKET, SO_SNDTIMEO, &send, &length);
    // 1500 ms splits into 1 s and 500,000 µs, and 1200 ms into 1 s and 200,000 µs.
    EXPECT_EQ(receive.tv_sec, 1);
    EXPECT_EQ(receive.tv_usec, 500000);
    EXPECT_EQ(send.tv_sec, 1);
    EXPECT_EQ(send.tv_usec, 200000);
}

TEST(TcpSocket, ReceiveReportsTheTimeOut) {
    Connection connection;
    ASSERT_TRUE(platform::set_timeouts(connection.server, 50ms, 50ms));
    char data[8];
    // The client stays open and silent, so only the 50 ms limit can end this receive.
    EXPECT_EQ(connection.receive(data, sizeof data).status, SocketStatus::TimedOut);
}

TEST(TcpSocket, ShutdownEndsABlockedAcceptAndABlockedReceive) {
    Connection connection;
    auto accept = std::async(std::launch::async, [&] { return platform::accept_connection(connection.listener.socket); });
    auto receive = std::async(std::launch::async, [&] {
        char data[8];
        return connection.receive(data, sizeof data);
    });
    // It does not matter whether the other threads are blocked yet: a call made after the shutdown
    // returns at once as well.
    platform::shutdown_both(connection.listener.socket);
    platform::shutdown_both(connection.server);
    ASSERT_EQ(accept.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(receive.wait_for(10s), std::future_status::ready);
    // The same shutdown shows up differently: a listener has no stream to end, so accept fails,
    // while receive sees an end of stream although the client is still open.
    EXPECT_EQ(accept.get().status, SocketStatus::Failed);
    EXPECT_EQ(receive.get().status, SocketStatus::PeerClosed);
}

TEST(TcpSocket, BlockingIsSwitchedOffAndOnAgain) {
    Connection connection;
    const auto nonBlocking = [&] { return (::fcntl(static_cast<int>(connection.server), F_GETFL) & O_NONBLOCK) != 0; };
    ASSERT_TRUE(platform::set_blocking(connection.server, false));
    EXPECT_TRUE(nonBlocking());
    char data[8];
    // With nothing to read, a non-blocking receive returns at once with the same status as an
    // expired time-out.
    EXPECT_EQ(connection.receive(data, sizeof data).status, SocketStatus::TimedOut);
    ASSERT_TRUE(platform::set_blocking(connection.server, true));
    EXPECT_FALSE(nonBlocking());
}

TEST(TcpSocket, WaitReportsBytesConnectionsAndTheListenersShutdown) {
    Connection connection;
    platform::SocketWait waits[] = {{connection.listener.socket, true, false}, {connection.server, true, false}};
    // A zero time-out only polls; nothing is pending yet, so the count of ready sockets is 0.
    EXPECT_EQ(platform::wait_for_sockets(waits, 0ms), 0);
    EXPECT_FALSE(waits[0].ready || waits[1].ready);

    ASSERT_EQ(::send(connection.client, "x", 1, 0), 1);
    EXPECT_EQ(platform::wait_for_sockets(waits, 10s), 1);
    EXPECT_FALSE(waits[0].ready);
    EXPECT_TRUE(waits[1].ready);

    const int second = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(connection.listener.port);
    ASSERT_EQ(::connect(second, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The byte is still unread and would keep this entry ready, so interest in reading is switched
    // off. The next wait must also clear the ready flag left from the last one.
    waits[1].forReading = false;
    EXPECT_EQ(platform::wait_for_sockets(waits, 10s), 1);
    EXPECT_TRUE(waits[0].ready) << "a connection waits to be accepted";
    EXPECT_FALSE(waits[1].ready) << "bytes do not count for a socket that is not waited on for reading";

    // Neither the waiting connection nor the byte ends this wait; the listener's shutdown does.
    waits[0].forReading = false;
    // A negative time-out waits without limit. The other thread uses waits by reference, so the
    // array is left alone here until get has returned.
    auto wait = std::async(std::launch::async, [&] { return platform::wait_for_sockets(waits, -1ms); });
    EXPECT_EQ(wait.wait_for(50ms), std::future_status::timeout);
    platform::shutdown_both(connection.listener.socket);
    ASSERT_EQ(wait.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(wait.get(), 1);
    EXPECT_TRUE(waits[0].ready);
    EXPECT_FALSE(waits[1].ready);
    ::close(second);
}

TEST(TcpSocket, SendingToAClosedPeerFailsWithoutSigpipe) {
    std::signal(SIGPIPE, SIG_DFL);  // a raised SIGPIPE would end the test process
    Connection connection;
    connection.close_client();
    const char data[1024] = {};
    SocketStatus status = SocketStatus::Done;
    // The first sends may still be taken; the peer's reset makes a later one fail.
    for (int attempt = 0; attempt < 100 && status == SocketStatus::Done; ++attempt)
        status = platform::send_some(connection.server, data, sizeof data).status;
    EXPECT_EQ(status, SocketStatus::Failed);
    // Which of the two errors appears depends on whether the send itself met the reset or came
    // after it had been noted.
    int error = platform::last_socket_error();
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
}

// Atomic because the handler adds to it on the receiving thread while the test reads it from its
// own.
std::atomic<int> g_signals{0};

TEST(TcpSocket, SignalDuringReceiveIsReportedAsInterrupted) {
    struct sigaction action{}, previous{};
    action.sa_handler = [](int) { ++g_signals; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the receive must come back
    // Keeps the earlier handler so that it can be put back at the end for the tests that follow.
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    Connection connection;
    std::promise<platform::SocketTransfer> result;
    std::future<platform::SocketTransfer> done = result.get_future();
    std::thread receiver([&] {
        char data[8];
        result.set_value(connection.receive(data, sizeof data));
    });
    // A signal that comes before the receive blocks is lost on it, so keep knocking.
    for (int attempt = 0; attempt < 500 && done.wait_for(10ms) != std::future_status::ready; ++attempt)
        ::pthread_kill(receiver.native_handle(), SIGUSR1);
    // After 500 tries of 10 ms, about 5 s, the receive is ended by a shutdown instead. The join
    // below then cannot hang, and the status check reports the failure.
    if (done.wait_for(0s) != std::future_status::ready) platform::shutdown_both(connection.server);
    receiver.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(done.get().status, SocketStatus::Interrupted);
    EXPECT_GT(g_signals.load(), 0);
}

}  // namespace
