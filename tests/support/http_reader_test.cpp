// The reader of incoming requests apart from the listener: its deadlines driven by time points
// the test chooses, its far ends plain POSIX socket pairs.

#include "support/http_reader.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <format>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vantor::http::ServerOptions;
using vantor::http::detail::Clock;
using vantor::http::detail::CompleteRequest;
using vantor::http::detail::RequestReader;
using vantor::http::detail::ThinnedLog;

constexpr std::uint16_t kPort = 8080;
const std::string kHost = std::format("Host: 127.0.0.1:{}\r\n", kPort);

std::string error_answer(int status, std::string_view reason, std::string_view detail) {
    return std::format(
        "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n"
        "Cache-Control: no-store\r\nConnection: close\r\n\r\n{}\n",
        status, reason, detail.size() + 1, detail);
}

// The client's end of a connection the reader reads.
class Peer {
public:
    Peer() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        client_ = ends[0];
        server = ends[1];
    }
    ~Peer() { ::close(client_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void send(std::string_view bytes) { EXPECT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                                                static_cast<ssize_t>(bytes.size())); }

    // What the reader has written so far, without waiting; `closed` once it closed its end.
    std::string received() {
        char chunk[4096];
        for (ssize_t n; (n = ::recv(client_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
            received_.append(chunk, static_cast<std::size_t>(n));
        char byte;
        closed = ::recv(client_, &byte, 1, MSG_DONTWAIT) == 0;
        return received_;
    }

    platform::SocketHandle server = platform::kNoSocket;  // the reader's, or the test's once handed over
    bool closed = false;

private:
    int client_ = -1;
    std::string received_;
};

class HttpReaderTest : public testing::Test {
protected:
    RequestReader& reader(ServerOptions options = {}) {
        reader_.emplace(options, kPort, refusals_);
        return *reader_;
    }

    const Clock::time_point t0 = Clock::time_point{} + 1000h;
    ThinnedLog refusals_;
    std::optional<RequestReader> reader_;
};

// A connection is answered 408 at the earlier of two deadlines: the idle one, which every
// arriving byte moves, and the request's, which nothing moves.
TEST_F(HttpReaderTest, AConnectionTimesOutWhenIdleOrAtTheRequestDeadline) {
    struct Step {
        std::chrono::milliseconds at;
        std::string bytes;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::chrono::milliseconds timesOutAt;
    };
    const std::string head = "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 20\r\n\r\n";
    const auto aByteASecond = [](std::string_view text) {
        std::vector<Step> steps;
        for (std::size_t i = 0; i < text.size(); ++i)
            steps.push_back({std::chrono::seconds(i + 1), std::string(1, text[i])});
        return steps;
    };
    const Case cases[] = {
        {"silent", {}, 2000ms},
        {"silent after a few bytes", {{1500ms, "GET / HT"}}, 3500ms},
        {"a byte a second", aByteASecond(head.substr(0, 9)), 10000ms},
        {"whole head, then the body a byte every 1.5 s",
         {{100ms, head}, {1600ms, "x"}, {3100ms, "x"}, {4600ms, "x"}, {6100ms, "x"}, {7600ms, "x"}, {9100ms, "x"}},
         10000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestReader& r = reader(ServerOptions{.requestDeadline = 10s, .idleDeadline = 2s});
        Peer peer;
        r.add(peer.server, t0);
        for (const Step& step : c.steps) {
            ASSERT_LT(step.at, c.timesOutAt);
            r.expire(t0 + step.at);
            peer.send(step.bytes);
            EXPECT_FALSE(r.receive(peer.server, t0 + step.at).has_value());
        }
        EXPECT_EQ(r.nextDeadline(), t0 + c.timesOutAt);
        r.expire(t0 + c.timesOutAt - 1ns);
        EXPECT_EQ(peer.received(), "");
        EXPECT_FALSE(peer.closed);
        r.expire(t0 + c.timesOutAt);
        EXPECT_EQ(peer.received(), error_answer(408, "Request Timeout", "request timed out"));
        EXPECT_TRUE(peer.closed);
        EXPECT_EQ(r.size(), 0u);
        EXPECT_EQ(r.nextDeadline(), std::nullopt);
    }
}

TEST_F(HttpReaderTest, BytesReadAfterADeadlineDoNotSaveTheRequest) {
    RequestReader& r = reader(ServerOptions{.idleDeadline = 2s});
    Peer peer;
    r.add(peer.server, t0);
    peer.send("GET / HTTP/1.1\r\n" + kHost + "\r\n");
    EXPECT_FALSE(r.receive(peer.server, t0 + 2s).has_value());
    EXPECT_EQ(peer.received(), error_answer(408, "Request Timeout", "request timed out"));
    EXPECT_TRUE(peer.closed);
}

TEST_F(HttpReaderTest, OnlyAWholeRequestLeavesTheReaderAndItsConnectionIsLeftOpen) {
    RequestReader& r = reader();
    Peer peer;
    Peer other;
    r.add(peer.server, t0);
    r.add(other.server, t0);
    const std::string pieces[] = {"POST /run HTTP/1.1\r\n" + kHost, "Content-Length: 10\r\n\r\n", "abc"};
    for (const std::string& piece : pieces) {
        peer.send(piece);
        EXPECT_FALSE(r.receive(peer.server, t0 + 1ms).has_value()) << piece;
    }
    peer.send("defghijAFTER");
    std::optional<CompleteRequest> complete = r.receive(peer.server, t0 + 2ms);
    ASSERT_TRUE(complete.has_value());
    EXPECT_EQ(complete->socket, peer.server);
    EXPECT_EQ(complete->request.target, "/run");
    EXPECT_EQ(complete->request.body, "abcdefghij");
    EXPECT_EQ(r.size(), 1u) << "the other connection is still being read";
    EXPECT_EQ(peer.received(), "");
    EXPECT_FALSE(peer.closed) << "the answer is the worker's to write";
    ::close(static_cast<int>(complete->socket));
}

TEST_F(HttpReaderTest, ANewConnectionBeyondTheLimitPushesOutTheOneReadLongest) {
    RequestReader& r = reader(ServerOptions{.maxIncoming = 3});
    Peer peers[4];
    for (int i = 0; i < 4; ++i) r.add(peers[i].server, t0 + std::chrono::milliseconds(i));
    EXPECT_EQ(peers[0].received(), error_answer(503, "Service Unavailable", "server is busy"));
    EXPECT_TRUE(peers[0].closed);
    EXPECT_EQ(r.size(), 3u);
    EXPECT_EQ(r.nextDeadline(), t0 + 1ms + ServerOptions{}.idleDeadline) << "the oldest left is the second";

    peers[3].send("GET / HTTP/1.1\r\n" + kHost + "\r\n");
    std::optional<CompleteRequest> complete = r.receive(peers[3].server, t0 + 5ms);
    ASSERT_TRUE(complete.has_value());
    ::close(static_cast<int>(complete->socket));

    reader_.reset();  // the connections still being read are closed without an answer
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(peers[i].received(), "") << i;
        EXPECT_TRUE(peers[i].closed) << i;
    }
}

}  // namespace
