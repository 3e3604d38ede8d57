#pragma once
// Reading a request's head from bytes in memory, apart from any socket, so that the rules can
// be driven directly by tests and the fuzzer.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/http.hpp"

namespace vantor::http::detail {

// The answer a request gets when it cannot be served.
struct Answer {
    std::int32_t status = 400;
    std::string reason = "Bad Request";
    std::string detail;
};

// A plain-text answer whose body is the detail and a line feed.
Response error_response(std::int32_t status, std::string reason, std::string_view detail);

struct RequestHead {
    Request request;                  // body not yet read
    std::size_t bodyOffset = 0;       // where the body begins in the buffer
    std::uint64_t contentLength = 0;  // body bytes to await
};

// Success with no head: the header block has not ended yet and more bytes may come.
using HeadResult = std::expected<std::optional<RequestHead>, Answer>;

// Looks at everything received so far. Applies the header limit and the body limit of the
// options, so that an oversized request is answered before its body is awaited.
HeadResult parse_request_head(std::string_view buffer, const ServerOptions& options);

bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace vantor::http::detail
