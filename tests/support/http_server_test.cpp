#include "support/http.hpp"

#include <gtest/gtest.h>

#include "support/http_internal.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <format>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using vantor::http::Request;
using vantor::http::Response;
using vantor::http::Server;
using vantor::http::ServerOptions;
using vantor::http::text_response;

// The far end of a connection: plain POSIX, so that it shares no code with the server.
class Client {
public:
    explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        timeval limit{15, 0};  // a server that never answers fails the test instead of hanging it
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "connect failed: errno " << errno;
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;  // the server may refuse before reading everything
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void finish_sending() { ::shutdown(fd_, SHUT_WR); }

    // Whether the server has sent something (or closed) by now, without waiting.
    bool answered() {
        char byte;
        return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

    // Everything the server sends until it closes the connection.
    std::string receive_all() {
        std::string received;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EAGAIN) ADD_FAILURE() << "server neither answered nor closed";
            if (n <= 0) return received;
            received.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
};

std::string plain_response(int status, std::string_view reason, std::string_view body) {
    return std::format(
        "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n"
        "Cache-Control: no-store\r\nConnection: close\r\n\r\n{}",
        status, reason, body.size(), body);
}

// Lets handlers block until the test opens it, and tells the test how many are waiting.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    bool await_waiting(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

class HttpServerTest : public testing::Test {
protected:
    ~HttpServerTest() override { gate_.open(); }  // before the server stops

    void start(ServerOptions options = {}) {
        server_ = std::make_unique<Server>(options, [this](const Request& request) {
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(request);
            }
            return reply_(request);
        });
        ASSERT_TRUE(server_->start());
        port_ = server_->boundPort();
        ASSERT_NE(port_, 0);
    }

    std::string host_line() const { return std::format("Host: 127.0.0.1:{}\r\n", port_); }

    std::string exchange(std::string_view request) {
        Client client(port_);
        client.send(request);
        return client.receive_all();
    }

    std::vector<Request> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    std::function<Response(const Request&)> reply_ = [](const Request&) { return text_response(200, "OK", "ok"); };
    Gate gate_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<Request> seen_;
    std::unique_ptr<Server> server_;  // last: stopped before the members its handler uses
};

TEST_F(HttpServerTest, ResponseCarriesTheFixedHeaderBlock) {
    using namespace std::string_literals;
    reply_ = [](const Request&) { return Response{201, "Created", "application/octet-stream", "a\0b"s}; };
    start();
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\n" + host_line() + "\r\n"),
              "HTTP/1.1 201 Created\r\nContent-Type: application/octet-stream\r\nContent-Length: 3\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\na\0b"s);

    reply_ = [](const Request&) { return text_response(200, "OK", "done\n"); };
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\n" + host_line() + "\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\ndone\n");
}

TEST_F(HttpServerTest, HandlerSeesTheRequestAsSentWithTheBodyFromManyReads) {
    reply_ = [](const Request& request) { return text_response(200, "OK", std::to_string(request.body.size())); };
    start();
    std::string body;
    for (int i = 0; body.size() < 5000; ++i) body += std::to_string(i) + ",";
    body.resize(5000);

    Client client(port_);
    client.send(std::format("POST /run?now=1 HTTP/1.0\r\n{}content-length: {}\r\nX-Mixed-Case: Value \r\n\r\n",
                            host_line(), body.size()));
    client.send(std::string_view(body).substr(0, 1000));
    client.send(std::string_view(body).substr(1000));
    client.send("BYTES AFTER THE BODY");
    EXPECT_EQ(client.receive_all(), plain_response(200, "OK", "5000"));

    std::vector<Request> requests = seen();
    ASSERT_EQ(requests.size(), 1u);
    const Request& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/run?now=1");
    EXPECT_EQ(request.path(), "/run");
    ASSERT_EQ(request.headers.size(), 3u);
    EXPECT_EQ(request.headers[1].name, "content-length");
    EXPECT_EQ(request.headers[2].name, "X-Mixed-Case");
    EXPECT_EQ(request.headers[2].value, "Value");
    EXPECT_EQ(request.body, body);
}

TEST_F(HttpServerTest, RefusedRequestsNeverReachTheHandler) {
    start();
    struct Case {
        const char* name;
        std::string request;  // "{host}" stands for this server's Host line
        bool finishSending;
        int status;
        const char* reason;
        const char* detail;
    };
    const std::string longHead = "GET / HTTP/1.1\r\n{host}X-Pad: " + std::string(17000, 'p');
    const Case cases[] = {
        {"HTTP/2.0", "GET / HTTP/2.0\r\n{host}\r\n", false, 505, "HTTP Version Not Supported",
         "only HTTP/1.0 and HTTP/1.1 are supported"},
        {"two blanks", "GET  / HTTP/1.1\r\n{host}\r\n", false, 400, "Bad Request", "malformed request line"},
        {"header without colon", "GET / HTTP/1.1\r\n{host}Broken\r\n\r\n", false, 400, "Bad Request",
         "malformed request header"},
        {"differing Content-Length", "POST / HTTP/1.1\r\n{host}Content-Length: 5\r\nContent-Length: 6\r\n\r\n",
         false, 400, "Bad Request", "invalid Content-Length"},
        {"chunked", "POST / HTTP/1.1\r\n{host}transfer-encoding: chunked\r\n\r\n", false, 501, "Not Implemented",
         "Transfer-Encoding is not supported"},
        // No body is sent: awaiting it would end in 408 after five seconds.
        {"body too large", "POST / HTTP/1.1\r\n{host}Content-Length: 1048577\r\n\r\n", false, 413,
         "Content Too Large", "request body is too large"},
        {"terminated head too large", longHead + "\r\n\r\n", false, 431, "Request Header Fields Too Large",
         "request headers are too large"},
        {"unterminated head too large", longHead, false, 431, "Request Header Fields Too Large",
         "request headers are too large"},
        {"head cut short", "GET / HTTP/1.1\r\n{host}", true, 400, "Bad Request",
         "request ended before it was complete"},
        {"body cut short", "POST / HTTP/1.1\r\n{host}Content-Length: 10\r\n\r\nabc", true, 400, "Bad Request",
         "request ended before it was complete"},
        {"Origin header", "POST / HTTP/1.1\r\n{host}Origin: http://page.example\r\nContent-Length: 1\r\n\r\nx",
         false, 403, "Forbidden", "refused: request carries an Origin header"},
        {"foreign Host", "POST / HTTP/1.1\r\nHost: page.example\r\nContent-Length: 1\r\n\r\nx", false, 403,
         "Forbidden", "refused: Host is not this loopback server"},
        {"no Host", "GET / HTTP/1.1\r\n\r\n", false, 403, "Forbidden", "refused: Host is not this loopback server"},
        // Refused before the body is awaited, like the size limit.
        {"refused without its body", "POST / HTTP/1.1\r\n{host}Origin: null\r\nContent-Length: 100\r\n\r\n", false,
         403, "Forbidden", "refused: request carries an Origin header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string request = c.request;
        if (std::size_t at = request.find("{host}"); at != std::string::npos) request.replace(at, 6, host_line());
        Client client(port_);
        client.send(request);
        if (c.finishSending) client.finish_sending();
        EXPECT_EQ(client.receive_all(), plain_response(c.status, c.reason, std::string(c.detail) + "\n"));
    }
    EXPECT_TRUE(seen().empty());
}

TEST_F(HttpServerTest, RefusalIsLoggedAsAWarning) {
    start();
    testing::internal::CaptureStderr();
    exchange("GET / HTTP/1.1\r\nHost: page.example\r\n\r\n");
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[http:warn] refused: Host is not this loopback server\n"), std::string::npos) << log;
}

TEST_F(HttpServerTest, LocalhostNameIsServed) {
    start();
    EXPECT_EQ(exchange(std::format("GET / HTTP/1.1\r\nhost: LOCALHOST:{}\r\n\r\n", port_)),
              plain_response(200, "OK", "ok"));
}

TEST_F(HttpServerTest, HandlerExceptionsBecome500AndAreLogged) {
    struct Case {
        const char* name;
        std::function<Response(const Request&)> reply;
        const char* logLine;
    };
    const Case cases[] = {
        {"standard exception", [](const Request&) -> Response { throw std::runtime_error("boom"); },
         "[http:error] request handler threw: boom\n"},
        {"other thrown value", [](const Request&) -> Response { throw 42; },
         "[http:error] request handler threw an unknown exception\n"},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reply_ = c.reply;
        testing::internal::CaptureStderr();
        std::string response = exchange("GET / HTTP/1.1\r\n" + host_line() + "\r\n");
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(response, plain_response(500, "Internal Server Error", "request handler failed\n"));
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    }
}

TEST_F(HttpServerTest, FullServerAnswers503WithoutReading) {
    reply_ = [this](const Request&) {
        gate_.pass();
        return text_response(200, "OK", "served");
    };
    start();  // eight workers at most
    std::vector<std::unique_ptr<Client>> served;
    for (int i = 0; i < 8; ++i) {
        served.push_back(std::make_unique<Client>(port_));
        served.back()->send("GET / HTTP/1.1\r\n" + host_line() + "\r\n");
    }
    ASSERT_TRUE(gate_.await_waiting(8));

    Client ninth(port_);  // sends nothing at all
    EXPECT_EQ(ninth.receive_all(), plain_response(503, "Service Unavailable", "server is busy\n"));

    gate_.open();
    for (auto& client : served) EXPECT_EQ(client->receive_all(), plain_response(200, "OK", "served"));
    // Each of them saw the close only after its worker gave its place back.
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\n" + host_line() + "\r\n"), plain_response(200, "OK", "served"));
}

TEST_F(HttpServerTest, StopEndsAConnectionStillBeingRead) {
    start();
    Client slow(port_);
    slow.send("POST / HTTP/1.1\r\n" + host_line());
    // Connections are accepted in order: once a later one is answered, the slow one is being read.
    ASSERT_EQ(exchange("GET / HTTP/1.1\r\n" + host_line() + "\r\n"), plain_response(200, "OK", "ok"));

    server_->stop();
    // Had stop waited for the idle deadline instead, the slow client would get a 408.
    EXPECT_EQ(slow.receive_all(), "");
    EXPECT_EQ(server_->boundPort(), 0);
    server_->stop();
    EXPECT_EQ(server_->boundPort(), 0);
}

// Clients that send nothing, or a byte now and then, take no worker: a client with a whole request
// is served while every one of them is still connected and unanswered. Their deadlines are long,
// so that none of them can have been answered by the time the valid client is.
TEST_F(HttpServerTest, IdleAndTricklingClientsHoldNoWorker) {
    start(ServerOptions{.requestDeadline = std::chrono::seconds(60), .idleDeadline = std::chrono::seconds(60)});
    std::vector<std::unique_ptr<Client>> idle, trickling;
    for (int i = 0; i < 16; ++i) idle.push_back(std::make_unique<Client>(port_));
    const std::string head = "POST / HTTP/1.1\r\n" + host_line() + "Content-Length: 4\r\n\r\n";
    std::size_t sent = 0;
    const auto trickle = [&] {
        for (auto& client : trickling) client->send(head.substr(sent, 1));
        ++sent;
    };
    for (int i = 0; i < 8; ++i) trickling.push_back(std::make_unique<Client>(port_));
    trickle();

    EXPECT_EQ(exchange("GET /valid HTTP/1.1\r\n" + host_line() + "\r\n"), plain_response(200, "OK", "ok"));
    trickle();
    EXPECT_EQ(exchange("GET /again HTTP/1.1\r\n" + host_line() + "\r\n"), plain_response(200, "OK", "ok"));

    for (auto& client : idle) EXPECT_FALSE(client->answered());
    for (auto& client : trickling) EXPECT_FALSE(client->answered());
    std::vector<Request> requests = seen();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/valid");
    EXPECT_EQ(requests[1].target, "/again");
}

// The oldest of the connections being read makes room for a new one, so that clients that never
// finish cannot keep one with a whole request out however many of them there are.
TEST_F(HttpServerTest, ANewConnectionPushesOutTheOneReadLongestWhenTheReaderIsFull) {
    start(ServerOptions{
        .requestDeadline = std::chrono::seconds(60), .idleDeadline = std::chrono::seconds(60), .maxIncoming = 4});
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<Client>(port_));
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\n" + host_line() + "\r\n"), plain_response(200, "OK", "ok"));
    EXPECT_EQ(idle[0]->receive_all(), plain_response(503, "Service Unavailable", "server is busy\n"));
    for (std::size_t i = 1; i < idle.size(); ++i) EXPECT_FALSE(idle[i]->answered()) << i;
}

// A connection is read while workers are free; when its request is complete and every worker has
// been taken meanwhile, it gets the busy answer.
TEST_F(HttpServerTest, ARequestCompletedWhileEveryWorkerIsTakenGets503) {
    reply_ = [this](const Request&) {
        gate_.pass();
        return text_response(200, "OK", "served");
    };
    start();
    Client late(port_);
    late.send("GET / HTTP/1.1\r\n");
    std::vector<std::unique_ptr<Client>> served;
    for (int i = 0; i < 8; ++i) {
        served.push_back(std::make_unique<Client>(port_));
        served.back()->send("GET / HTTP/1.1\r\n" + host_line() + "\r\n");
    }
    ASSERT_TRUE(gate_.await_waiting(8));
    late.send(host_line() + "\r\n");
    EXPECT_EQ(late.receive_all(), plain_response(503, "Service Unavailable", "server is busy\n"));
    gate_.open();
    for (auto& client : served) EXPECT_EQ(client->receive_all(), plain_response(200, "OK", "served"));
}

TEST_F(HttpServerTest, StartsOnceAndCanStartAgainAfterStop) {
    start();
    EXPECT_TRUE(server_->start());
    EXPECT_EQ(server_->boundPort(), port_);
    server_->stop();
    ASSERT_TRUE(server_->start());
    port_ = server_->boundPort();
    EXPECT_NE(port_, 0);
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\n" + host_line() + "\r\n"), plain_response(200, "OK", "ok"));
}

TEST_F(HttpServerTest, PortInUseFailsTheStartWithALogLine) {
    start();
    Server second(ServerOptions{.port = port_}, [](const Request&) { return text_response(200, "OK", ""); });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(second.start());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(second.boundPort(), 0);
    EXPECT_NE(log.find(std::format("[http:error] could not bind loopback listener on port {} (socket error {})\n",
                                   port_, EADDRINUSE)),
              std::string::npos)
        << log;
}

TEST_F(HttpServerTest, OneRequestPerConnectionEvenWhenKeepAliveIsAsked) {
    reply_ = [](const Request& request) { return text_response(200, "OK", std::string(request.path())); };
    start();
    Client client(port_);
    client.send("GET /first HTTP/1.1\r\n" + host_line() + "Connection: keep-alive\r\n\r\n" +
                "GET /second HTTP/1.1\r\n" + host_line() + "\r\n");
    EXPECT_EQ(client.receive_all(), plain_response(200, "OK", "/first"));
    std::vector<Request> requests = seen();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/first");
}

TEST_F(HttpServerTest, SilentClientGets408AfterTheIdleDeadline) {
    start();
    Client client(port_);
    client.send("GET / HTTP/1.1\r\n" + host_line());
    EXPECT_EQ(client.receive_all(), plain_response(408, "Request Timeout", "request timed out\n"));
    EXPECT_TRUE(seen().empty());
}

// Every piece arrives well within the idle deadline; only one deadline over head and body
// together ends the request before the client is done: in the head when every byte comes alone,
// in the body when the head and the body each take less than the deadline but both take more.
TEST_F(HttpServerTest, TricklingClientGets408AtTheRequestDeadline) {
    start(ServerOptions{.requestDeadline = std::chrono::milliseconds(600)});
    const std::string head = "POST / HTTP/1.1\r\n" + host_line() + "Content-Length: 100\r\n\r\n";
    const std::string body(100, 'x');
    const auto split = [](std::string_view text, std::size_t count) {
        std::vector<std::string> pieces;
        const std::size_t size = (text.size() + count - 1) / count;
        for (std::size_t at = 0; at < text.size(); at += size) pieces.emplace_back(text.substr(at, size));
        return pieces;
    };
    const std::vector<std::string> byteByByte = split(head + body, head.size() + body.size());
    const std::vector<std::string> headThenBody = [&] {
        std::vector<std::string> pieces = split(head, 10);
        for (std::string& piece : split(body, 10)) pieces.push_back(std::move(piece));
        return pieces;
    }();

    for (const std::vector<std::string>* pieces : {&byteByByte, &headThenBody}) {
        Client client(port_);
        std::size_t sent = 0;
        while (sent < pieces->size() && !client.answered()) {
            client.send((*pieces)[sent++]);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        EXPECT_LT(sent, pieces->size()) << pieces->size() << " pieces";
        EXPECT_EQ(client.receive_all(), plain_response(408, "Request Timeout", "request timed out\n"));
    }
    EXPECT_TRUE(seen().empty());
}

// A child process's log as it comes: its standard error goes into a pipe that a thread reads.
class LiveLog {
public:
    LiveLog() : original_(::dup(STDERR_FILENO)) {
        int ends[2];
        if (original_ < 0 || ::pipe(ends) != 0 || ::dup2(ends[1], STDERR_FILENO) < 0) std::_Exit(3);
        ::close(ends[1]);
        std::thread([this, from = ends[0]] { read_lines(from); }).detach();
    }

    // Waits until `count` lines holding `text` have come, or the limit has passed; the lines.
    std::vector<std::string> await(std::string_view text, std::size_t count, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        std::vector<std::string> found;
        arrived_.wait_for(lock, limit, [&] {
            found.clear();
            for (const std::string& line : lines_)
                if (line.find(text) != std::string::npos) found.push_back(line);
            return found.size() >= count;
        });
        return found;
    }

    // Written where standard error went before, for the death test to show.
    void report(std::string_view text) const { (void)!::write(original_, text.data(), text.size()); }

private:
    void read_lines(int from) {
        std::string pending;
        char chunk[512];
        for (ssize_t n; (n = ::read(from, chunk, sizeof chunk)) > 0;) {
            pending.append(chunk, static_cast<std::size_t>(n));
            std::lock_guard lock(mutex_);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                lines_.push_back(pending.substr(0, end));
            arrived_.notify_all();
        }
    }

    const int original_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
};

// Milliseconds of the day of a log line's "[YYYY-MM-DDTHH:MM:SS.mmmZ]" stamp.
long long stamp_milliseconds(std::string_view line) {
    int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    if (line.size() < 25 || std::sscanf(std::string(line.substr(12, 12)).c_str(), "%2d:%2d:%2d.%3d", &hours, &minutes,
                                        &seconds, &milliseconds) != 4)
        return -1;
    return ((hours * 60LL + minutes) * 60 + seconds) * 1000 + milliseconds;
}

// The listener met the same failure again and again while a child process held its cause: the
// log keeps the 1st, 2nd, 4th and 8th report of it, and between the 1st and the 8th the listener
// must have paused its first seven back-offs, neither flooding the log nor spinning. Ends the
// child: 0 when that holds and the listener served a client once the cause was gone.
[[noreturn]] void judge_repeated_failure(const LiveLog& log, const std::vector<std::string>& lines, bool served) {
    std::chrono::milliseconds paused{0};
    std::chrono::milliseconds backOff = vantor::http::detail::kFirstBackOff;
    for (int failure = 1; failure < 8; ++failure) {
        paused += backOff;
        backOff = std::min(backOff * 2, vantor::http::detail::kLastBackOff);
    }
    long long gap = lines.size() < 4 ? -1 : stamp_milliseconds(lines[3]) - stamp_milliseconds(lines[0]);
    if (gap < -12 * 3600 * 1000LL) gap += 24 * 3600 * 1000LL;  // midnight came between them
    // The stamps are truncated to milliseconds and come from the wall clock, which may be slewed.
    if (!served || gap < paused.count() - 5) {
        log.report(std::format("served {}, {} failure lines, {} ms from the 1st to the 4th, {} ms of pauses\n", served,
                               lines.size(), gap, paused.count()));
        std::_Exit(1);
    }
    std::_Exit(0);
}

void set_descriptor_limit(rlim_t count) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = count;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

constexpr std::chrono::seconds kLongEnough{60};  // for a report that comes on a loaded machine

// Every descriptor is taken but the client's: the listener's accept fails until they are given
// back, once the 8th failure has been logged.
[[noreturn]] void exhaust_descriptors_while_a_client_waits() {
    Server server(ServerOptions{}, [](const Request&) { return text_response(200, "OK", "served"); });
    if (!server.start()) std::_Exit(2);
    const std::uint16_t port = server.boundPort();
    LiveLog log;

    set_descriptor_limit(128);
    std::vector<int> taken;
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken.push_back(fd);
    ::close(taken.back());  // the one descriptor left is the client's
    taken.pop_back();
    Client client(port);
    client.send(std::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port));
    const std::vector<std::string> lines = log.await("[http:warn] accept failed (socket error 24)", 4, kLongEnough);
    for (int fd : taken) ::close(fd);
    judge_repeated_failure(log, lines, client.receive_all() == plain_response(200, "OK", "served"));
}

// The listener waits on more connections than the descriptor limit, lowered below them, allows:
// every wait fails until the limit is raised again, once the 8th failure has been logged.
[[noreturn]] void wait_on_more_connections_than_the_limit_allows() {
    Server server(ServerOptions{.requestDeadline = kLongEnough, .idleDeadline = kLongEnough},
                  [](const Request&) { return text_response(200, "OK", "served"); });
    if (!server.start()) std::_Exit(2);
    const std::uint16_t port = server.boundPort();
    const std::string request = std::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port);
    LiveLog log;

    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 12; ++i) idle.push_back(std::make_unique<Client>(port));
    {
        // Accepted in order: once this one is answered, the idle ones are being read.
        Client probe(port);
        probe.send(request);
        if (probe.receive_all() != plain_response(200, "OK", "served")) std::_Exit(4);
    }
    rlimit before{};
    ::getrlimit(RLIMIT_NOFILE, &before);
    set_descriptor_limit(8);
    idle[0]->send("G");  // wakes the listener, whose next wait fails
    const std::vector<std::string> lines =
        log.await("[http:warn] waiting for connections failed (socket error 22)", 4, kLongEnough);
    set_descriptor_limit(before.rlim_cur);

    Client client(port);
    client.send(request);
    judge_repeated_failure(log, lines, client.receive_all() == plain_response(200, "OK", "served"));
}

TEST(HttpServerDeathTest, FailingAcceptsAreLoggedSparselyAndRetriedAfterABackOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exhaust_descriptors_while_a_client_waits(), testing::ExitedWithCode(0), "");
}

TEST(HttpServerDeathTest, FailingWaitsAreLoggedSparselyAndRetriedAfterABackOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(wait_on_more_connections_than_the_limit_allows(), testing::ExitedWithCode(0), "");
}

}  // namespace
