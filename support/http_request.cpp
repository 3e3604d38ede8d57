#include <algorithm>

#include "support/http_internal.hpp"

namespace vantor::http::detail {

bool receive_more(platform::SocketHandle socket, std::string& buffer, Answer& answer) {
    char chunk[kReadStep];
    for (;;) {
        platform::SocketTransfer received = platform::receive_some(socket, chunk, sizeof chunk);
        switch (received.status) {
        case platform::SocketStatus::Done: buffer.append(chunk, received.bytes); return true;
        case platform::SocketStatus::Interrupted: continue;
        case platform::SocketStatus::TimedOut:
            answer.status = 408;
            answer.reason = "Request Timeout";
            answer.detail = "request timed out";
            return false;
        case platform::SocketStatus::PeerClosed:
        case platform::SocketStatus::Failed: answer.detail = "request ended before it was complete"; return false;
        }
    }
}

std::expected<RequestHead, Answer> receive_head(platform::SocketHandle socket, std::string& buffer,
                                                const ServerOptions& options) {
    buffer.reserve(std::min<std::uint64_t>(options.maxHeaderBytes, kReadStep));
    for (;;) {
        Answer answer;
        if (!receive_more(socket, buffer, answer)) return std::unexpected(std::move(answer));
        HeadResult parsed = parse_request_head(buffer, options);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        if (parsed->has_value()) return std::move(**parsed);
    }
}

std::expected<void, Answer> receive_body(platform::SocketHandle socket, std::string& buffer, RequestHead& head) {
    buffer.reserve(head.bodyOffset + head.contentLength);
    while (buffer.size() - head.bodyOffset < head.contentLength) {
        Answer answer;
        if (!receive_more(socket, buffer, answer)) return std::unexpected(std::move(answer));
    }
    head.request.body = buffer.substr(head.bodyOffset, head.contentLength);
    return {};
}

}  // namespace vantor::http::detail
