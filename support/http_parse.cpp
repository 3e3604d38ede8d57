#include "support/http_parse.hpp"

#include <charconv>

namespace vantor::http {

std::string_view Request::path() const { return std::string_view(target).substr(0, target.find('?')); }

}  // namespace vantor::http

namespace vantor::http::detail {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBlockEnd = "\r\n\r\n";
// What isspace() takes for white space in the "C" locale; the locale must not change parsing.
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::unexpected<Answer> bad_request(std::string detail) { return std::unexpected(Answer{.detail = std::move(detail)}); }

std::unexpected<Answer> headers_too_large() {
    return std::unexpected(Answer{431, "Request Header Fields Too Large", "request headers are too large"});
}

std::string_view trim(std::string_view text) {
    std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One or more decimal digits that fit in 64 bits; no sign, no white space inside.
std::optional<std::uint64_t> parse_content_length(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Fills in method and target from the line ending at lineEnd. The blanks are searched in the
// whole buffer, so a line with fewer than two blanks finds them past its end and is refused.
std::expected<void, Answer> parse_request_line(std::string_view buffer, std::size_t lineEnd, Request& request) {
    std::size_t first = buffer.find(' ');
    std::size_t second = first == std::string_view::npos ? first : buffer.find(' ', first + 1);
    if (second == std::string_view::npos || first == 0 || second == first + 1 || second >= lineEnd)
        return bad_request("malformed request line");
    std::string_view version = buffer.substr(second + 1, lineEnd - second - 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return std::unexpected(
            Answer{505, "HTTP Version Not Supported", "only HTTP/1.0 and HTTP/1.1 are supported"});
    request.method = buffer.substr(0, first);
    request.target = buffer.substr(first + 1, second - first - 1);
    return {};
}

// Every line of `lines` ends with a line end: the block runs up to and including the first
// line end of the terminator.
std::expected<std::uint64_t, Answer> parse_header_lines(std::string_view lines, Request& request) {
    std::optional<std::uint64_t> contentLength;
    while (!lines.empty()) {
        std::size_t end = lines.find(kLineEnd);
        std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end + kLineEnd.size());

        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return bad_request("malformed request header");
        std::string_view name = trim(line.substr(0, colon));
        std::string_view value = trim(line.substr(colon + 1));
        if (equals_ignoring_case(name, "Content-Length")) {
            std::optional<std::uint64_t> length = parse_content_length(value);
            if (!length || (contentLength && *contentLength != *length)) return bad_request("invalid Content-Length");
            contentLength = length;
        } else if (equals_ignoring_case(name, "Transfer-Encoding") && !value.empty()) {
            return std::unexpected(Answer{501, "Not Implemented", "Transfer-Encoding is not supported"});
        }
        request.headers.push_back({std::string(name), std::string(value)});
    }
    return contentLength.value_or(0);
}

}  // namespace

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

HeadResult parse_request_head(std::string_view buffer, const ServerOptions& options) {
    std::size_t terminator = buffer.find(kBlockEnd);
    if (terminator == std::string_view::npos) {
        if (buffer.size() > options.maxHeaderBytes) return headers_too_large();
        return std::nullopt;
    }
    RequestHead head;
    head.bodyOffset = terminator + kBlockEnd.size();
    if (head.bodyOffset > options.maxHeaderBytes) return headers_too_large();

    std::size_t lineEnd = buffer.find(kLineEnd);
    if (auto line = parse_request_line(buffer, lineEnd, head.request); !line) return std::unexpected(line.error());

    // The request line ends at the terminator at the latest, so the header lines never begin
    // after their end.
    std::size_t headersBegin = lineEnd + kLineEnd.size();
    std::size_t headersEnd = terminator + kLineEnd.size();
    std::string_view lines = buffer.substr(headersBegin, headersEnd - headersBegin);
    auto contentLength = parse_header_lines(lines, head.request);
    if (!contentLength) return std::unexpected(contentLength.error());
    head.contentLength = *contentLength;
    if (head.contentLength > options.maxBodyBytes)
        return std::unexpected(Answer{413, "Content Too Large", "request body is too large"});
    return head;
}

}  // namespace vantor::http::detail
