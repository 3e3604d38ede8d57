#include <algorithm>

#include "support/http_internal.hpp"

namespace vantor::http::detail {

namespace {

bool timed_out(Answer& answer) {
    answer.status = 408;
    answer.reason = "Request Timeout";
    answer.detail = "request timed out";
    return false;
}

}  // namespace

bool receive_more(platform::SocketHandle socket, std::string& buffer, Answer& answer, Deadline deadline) {
    char chunk[kReadStep];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) return timed_out(answer);
        platform::set_timeouts(socket, std::min(left, kConnectionTimeout), kConnectionTimeout);
        platform::SocketTransfer received = platform::receive_some(socket, chunk, sizeof chunk);
        switch (received.status) {
        case platform::SocketStatus::Done: buffer.append(chunk, received.bytes); return true;
        case platform::SocketStatus::Interrupted: continue;
        case platform::SocketStatus::TimedOut: return timed_out(answer);
        case platform::SocketStatus::PeerClosed:
        case platform::SocketStatus::Failed: answer.detail = "request ended before it was complete"; return false;
        }
    }
}

std::expected<RequestHead, Answer> receive_head(platform::SocketHandle socket, std::string& buffer,
                                                const ServerOptions& options, Deadline deadline) {
    buffer.reserve(std::min<std::uint64_t>(options.maxHeaderBytes, kReadStep));
    for (;;) {
        Answer answer;
        if (!receive_more(socket, buffer, answer, deadline)) return std::unexpected(std::move(answer));
        HeadResult parsed = parse_request_head(buffer, options);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        if (parsed->has_value()) return std::move(**parsed);
    }
}

std::expected<void, Answer> receive_body(platform::SocketHandle socket, std::string& buffer, RequestHead& head,
                                         Deadline deadline) {
    buffer.reserve(head.bodyOffset + head.contentLength);
    while (buffer.size() - head.bodyOffset < head.contentLength) {
        Answer answer;
        if (!receive_more(socket, buffer, answer, deadline)) return std::unexpected(std::move(answer));
    }
    head.request.body = buffer.substr(head.bodyOffset, head.contentLength);
    return {};
}

}  // namespace vantor::http::detail
