#pragma once
// A small HTTP/1.x server on the loopback interface, one request and one response per connection
// ("Connection: close"). One listener thread accepts connections and reads their requests, all
// of them at once; only a complete request gets a worker thread, which runs the handler and
// writes the response. A client that sends nothing, or a byte now and then, holds no worker.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tcp_socket.hpp"

namespace vantor::http {

struct ServerOptions {
    std::uint16_t port = 0;                 // on 127.0.0.1; 0 lets the system pick
    std::uint64_t maxHeaderBytes = 16384;   // request line and header block, terminator included
    std::uint64_t maxBodyBytes = 1048576;
    std::uint64_t maxWorkers = 8;           // complete requests served at the same time
    std::int32_t backlog = 8;
    // Head and body together, however the client spreads its bytes: a client that sends a byte
    // now and then must not keep its connection for as long as it likes.
    std::chrono::milliseconds requestDeadline{10000};
    // The longest a request being read may go without a byte arriving.
    std::chrono::milliseconds idleDeadline{2000};
    // Connections whose requests are being read at the same time. A new one beyond them pushes
    // out the one that has been read for the longest, so that clients that never finish cannot
    // keep a client with a whole request out.
    std::uint64_t maxIncoming = 64;
};

struct Header {
    std::string name;   // as the request spelled it
    std::string value;
};

struct Request {
    std::string method;
    std::string target;            // not decoded
    std::vector<Header> headers;   // in arrival order, names and values trimmed
    std::string body;              // exactly Content-Length bytes

    // The target up to its first "?".
    std::string_view path() const;
};

struct Response {
    std::int32_t status = 200;
    std::string reason;
    std::string contentType;
    std::string body;
};

// Runs on worker threads, several at once; must not call Server::stop.
using Handler = std::function<Response(const Request&)>;

// A Response with the content type "text/plain; charset=utf-8".
Response text_response(std::int32_t status, std::string reason, std::string body);

// Sends the fixed header block and the body; true when all of it went out.
bool write_response(platform::SocketHandle socket, const Response& response);

namespace detail {
struct ServerState;
}

class Server {
public:
    Server(ServerOptions options, Handler handler);
    ~Server();  // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the listener and starts serving; true also when already running. A failure is
    // logged on channel "http" and leaves the server stopped.
    bool start();
    // Closes the listener, ends the connections being served and returns when every worker
    // has finished. Does nothing when not running.
    void stop();
    // The port actually bound, 0 while stopped.
    std::uint16_t boundPort() const;

private:
    std::shared_ptr<detail::ServerState> state_;
};

}  // namespace vantor::http
