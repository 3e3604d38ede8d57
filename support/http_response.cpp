#include <algorithm>
#include <cstdint>
#include <format>
#include <limits>

#include "support/http.hpp"
#include "support/http_parse.hpp"

namespace vantor::http {

namespace {

// Winsock's send takes an int length.
constexpr std::size_t kMaxSend = std::numeric_limits<std::int32_t>::max();

bool send_all(platform::SocketHandle socket, std::string_view bytes) {
    while (!bytes.empty()) {
        platform::SocketTransfer sent = platform::send_some(socket, bytes.data(), std::min(bytes.size(), kMaxSend));
        if (sent.status == platform::SocketStatus::Interrupted) continue;
        if (sent.status != platform::SocketStatus::Done || sent.bytes == 0) return false;
        bytes.remove_prefix(sent.bytes);
    }
    return true;
}

}  // namespace

Response text_response(std::int32_t status, std::string reason, std::string body) {
    return Response{status, std::move(reason), "text/plain; charset=utf-8", std::move(body)};
}

bool write_response(platform::SocketHandle socket, const Response& response) {
    std::string head = std::format(
        "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n",
        response.status, response.reason, response.contentType, response.body.size());
    return send_all(socket, head) && send_all(socket, response.body);
}

namespace detail {

Response error_response(std::int32_t status, std::string reason, std::string_view detail) {
    std::string body(detail);
    body += '\n';
    return text_response(status, std::move(reason), std::move(body));
}

}  // namespace detail

}  // namespace vantor::http
