#include "support/http_reader.hpp"

#include <algorithm>

namespace vantor::http::detail {

namespace {

constexpr std::size_t kReadStep = 2048;

const Answer kTimedOut{408, "Request Timeout", "request timed out"};
const Answer kCutShort{.detail = "request ended before it was complete"};

}  // namespace

RequestReader::RequestReader(const ServerOptions& options, std::uint16_t boundPort, ThinnedLog& refusals)
    : options_(options), boundPort_(boundPort), refusals_(refusals) {}

RequestReader::~RequestReader() {
    for (const Incoming& connection : incoming_) platform::close_socket(connection.socket);
}

void RequestReader::add(platform::SocketHandle socket, Clock::time_point now) {
    if (!incoming_.empty() && incoming_.size() >= options_.maxIncoming)
        refuse(incoming_.begin(), Answer{503, "Service Unavailable", "server is busy"});
    platform::set_blocking(socket, false);
    Incoming& connection = incoming_.emplace_back(
        Incoming{socket, now + options_.requestDeadline, now + options_.idleDeadline, {}, std::nullopt});
    connection.buffer.reserve(std::min<std::uint64_t>(options_.maxHeaderBytes, kReadStep));
}

std::optional<CompleteRequest> RequestReader::receive(platform::SocketHandle socket, Clock::time_point now) {
    const Iterator connection = std::ranges::find(incoming_, socket, &Incoming::socket);
    if (connection == incoming_.end()) return std::nullopt;
    if (now >= deadline_of(*connection)) {
        refuse(connection, kTimedOut);
        return std::nullopt;
    }
    char chunk[kReadStep];
    const platform::SocketTransfer received = platform::receive_some(socket, chunk, sizeof chunk);
    switch (received.status) {
    case platform::SocketStatus::Done: break;
    // Nothing after all (a signal, or the readiness went stale): the next wait tells.
    case platform::SocketStatus::Interrupted:
    case platform::SocketStatus::TimedOut: return std::nullopt;
    case platform::SocketStatus::PeerClosed:
    case platform::SocketStatus::Failed: refuse(connection, kCutShort); return std::nullopt;
    }
    connection->buffer.append(chunk, received.bytes);
    connection->idleDeadline = now + options_.idleDeadline;
    return advance(connection);
}

std::optional<CompleteRequest> RequestReader::advance(Iterator connection) {
    if (!connection->head) {
        HeadResult parsed = parse_request_head(connection->buffer, options_);
        if (!parsed) {
            refuse(connection, parsed.error());
            return std::nullopt;
        }
        if (!parsed->has_value()) return std::nullopt;
        // Refused before the body is awaited: a page gets nothing out of a slow or large post.
        if (std::optional<std::string_view> reason = browser_refusal((*parsed)->request, boundPort_)) {
            const std::string detail = "refused: " + std::string(*reason);
            refusals_.record(detail);
            refuse(connection, Answer{403, "Forbidden", detail});
            return std::nullopt;
        }
        // The body's room grows with the bytes that come, not with what the head promises.
        connection->head = std::move(**parsed);
    }
    RequestHead& head = *connection->head;
    if (connection->buffer.size() - head.bodyOffset < head.contentLength) return std::nullopt;
    head.request.body = connection->buffer.substr(head.bodyOffset, head.contentLength);
    CompleteRequest complete{connection->socket, std::move(head.request)};
    incoming_.erase(connection);
    return complete;
}

void RequestReader::expire(Clock::time_point now) {
    for (std::size_t at = 0; at < incoming_.size();) {
        if (now < deadline_of(incoming_[at])) ++at;
        else refuse(incoming_.begin() + static_cast<std::ptrdiff_t>(at), kTimedOut);
    }
}

std::optional<Clock::time_point> RequestReader::nextDeadline() const {
    if (incoming_.empty()) return std::nullopt;
    return deadline_of(*std::ranges::min_element(incoming_, {}, deadline_of));
}

void RequestReader::appendWaits(std::vector<platform::SocketWait>& waits) const {
    for (const Incoming& connection : incoming_) waits.push_back({connection.socket, true, false});
}

void RequestReader::refuse(Iterator connection, const Answer& answer) {
    // The answer is small and nothing was sent before it, so it fits the socket's empty send
    // buffer; a peer that reads nothing cannot hold the reader.
    write_response(connection->socket, error_response(answer.status, answer.reason, answer.detail));
    platform::close_socket(connection->socket);
    incoming_.erase(connection);
}

}  // namespace vantor::http::detail
