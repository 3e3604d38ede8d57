// Drives the request-head parser and the loopback guard with arbitrary bytes, as a client on
// the loopback port could send them. Small limits reach the size checks with short inputs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/http_guard.hpp"
#include "support/http_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantor::http;
    const std::string_view buffer(reinterpret_cast<const char*>(data), size);
    const ServerOptions options{.port = 8080, .maxHeaderBytes = 512, .maxBodyBytes = 256};

    detail::HeadResult parsed = detail::parse_request_head(buffer, options);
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
