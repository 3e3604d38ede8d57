#pragma once
// The listener's side of the connections: their requests are read here, all of them together and
// without blocking, until each is complete, refused or out of time. Only a complete request leaves
// for a worker. The time is passed in, so that the deadlines can be driven without waiting.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/tcp_socket.hpp"
#include "support/http.hpp"
#include "support/http_guard.hpp"
#include "support/http_parse.hpp"

namespace vantor::http::detail {

using Clock = std::chrono::steady_clock;

// A request whose head and body have arrived, and the connection that is to carry its answer.
struct CompleteRequest {
    platform::SocketHandle socket = platform::kNoSocket;
    Request request;
};

class RequestReader {
public:
    // Refused requests are logged, thinned, on `refusals`; `boundPort` is the one a local client
    // must name in its Host header.
    RequestReader(const ServerOptions& options, std::uint16_t boundPort, ThinnedLog& refusals);
    // Closes the connections still being read, without an answer.
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    // Reads the connection's request from now on, without blocking. When maxIncoming connections
    // are being read already, the one read for the longest is answered 503 and closed first.
    void add(platform::SocketHandle socket, Clock::time_point now);
    // One read of what waits on the connection. Gives its request once that is complete; the
    // connection is then the caller's. A refused request is answered and closed here, and so is
    // a connection that is past a deadline, whatever it sent.
    std::optional<CompleteRequest> receive(platform::SocketHandle socket, Clock::time_point now);
    // Answers 408 to every connection past its idle deadline or its request deadline, and closes it.
    void expire(Clock::time_point now);
    // The earliest deadline of the connections being read; nothing when there is none.
    std::optional<Clock::time_point> nextDeadline() const;
    // One entry per connection being read, in the order they came, to wait on.
    void appendWaits(std::vector<platform::SocketWait>& waits) const;
    std::size_t size() const { return incoming_.size(); }

private:
    struct Incoming {
        platform::SocketHandle socket;
        Clock::time_point requestDeadline;
        Clock::time_point idleDeadline;
        std::string buffer;
        std::optional<RequestHead> head;  // once the header block has ended
    };
    using Iterator = std::vector<Incoming>::iterator;

    static Clock::time_point deadline_of(const Incoming& connection) {
        return std::min(connection.requestDeadline, connection.idleDeadline);
    }

    // Answers the connection with the refusal and closes it.
    void refuse(Iterator connection, const Answer& answer);
    // Looks at what the connection has received: its request when complete, a refusal, or neither.
    std::optional<CompleteRequest> advance(Iterator connection);

    const ServerOptions options_;
    const std::uint16_t boundPort_;
    ThinnedLog& refusals_;
    std::vector<Incoming> incoming_;  // oldest first
};

}  // namespace vantor::http::detail
