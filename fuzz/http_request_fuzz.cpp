// Drives the request-head parser and the loopback guard with arbitrary bytes, as a client on
// the loopback port could send them, and the reader with the same bytes in pieces, which must
// come to what the parser says of the whole. Small limits reach the size checks with short inputs.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_guard.hpp"
#include "support/http_parse.hpp"
#include "support/http_reader.hpp"

namespace {

using namespace vantor::http;

// The status of the answer the reader wrote to the peer, or 0 when it wrote none.
int answered_status(int peer) {
    char head[64];
    const ssize_t n = ::recv(peer, head, sizeof head, MSG_DONTWAIT);
    if (n < 12) return 0;
    int status = 0;
    std::from_chars(head + 9, head + 12, status);
    return status;
}

// Feeds the bytes to a reader in pieces of one size, chosen by the first byte, and checks that it
// ends where the parser's verdict on the whole input says it must.
void drive_reader(std::string_view input, const ServerOptions& options, const detail::HeadResult& whole) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    static detail::ThinnedLog refusals;  // across inputs, so that the refusals do not flood
    std::optional<detail::CompleteRequest> complete;
    const std::size_t step = input.empty() ? 1 : 1 + static_cast<unsigned char>(input[0]) % 97;
    const detail::Clock::time_point now{};
    int status = 0;
    {
        detail::RequestReader reader(options, options.port, refusals);
        reader.add(ends[1], now);
        for (std::size_t at = 0; at < input.size() && !complete && reader.size() == 1; at += step) {
            const std::string_view piece = input.substr(at, step);
            if (::send(ends[0], piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size()))
                std::abort();
            complete = reader.receive(ends[1], now);
        }
        status = answered_status(ends[0]);
        const bool stillReading = reader.size() == 1;
        if (!whole) {
            if (complete || stillReading || status != whole.error().status) std::abort();
        } else if (!whole->has_value()) {
            if (complete || !stillReading) std::abort();
        } else if (detail::browser_refusal((*whole)->request, options.port)) {
            if (complete || status != 403) std::abort();
        } else {
            const detail::RequestHead& head = **whole;
            const bool bodyArrived = input.size() - head.bodyOffset >= head.contentLength;
            if (bodyArrived != complete.has_value() || stillReading == bodyArrived || status != 0) std::abort();
            if (complete && complete->request.body != input.substr(head.bodyOffset, head.contentLength)) std::abort();
        }
    }
    ::close(ends[0]);
    if (complete) ::close(static_cast<int>(complete->socket));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view buffer(reinterpret_cast<const char*>(data), size);
    const ServerOptions options{.port = 8080, .maxHeaderBytes = 512, .maxBodyBytes = 256};

    const detail::HeadResult parsed = detail::parse_request_head(buffer, options);
    drive_reader(buffer, options, parsed);
    if (!parsed) {
        const int status = parsed.error().status;
        if (status < 400 || status > 505 || parsed.error().detail.empty()) std::abort();
        return 0;
    }
    if (!parsed->has_value()) {
        if (size > options.maxHeaderBytes) std::abort();
        return 0;
    }
    const detail::RequestHead& head = **parsed;
    if (head.bodyOffset > size || head.bodyOffset > options.maxHeaderBytes) std::abort();
    if (head.contentLength > options.maxBodyBytes) std::abort();
    if (head.request.method.empty() || head.request.target.empty()) std::abort();
    if (head.request.path().size() > head.request.target.size()) std::abort();
    detail::browser_refusal(head.request, options.port);
    return 0;
}
