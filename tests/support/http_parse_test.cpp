#include "support/http_parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vantor::http::Header;
using vantor::http::Request;
using vantor::http::ServerOptions;
using vantor::http::detail::HeadResult;
using vantor::http::detail::parse_request_head;
using vantor::http::detail::RequestHead;

const ServerOptions kOptions{};  // 16384 header bytes, 1048576 body bytes

RequestHead parsed_head(std::string_view raw, const ServerOptions& options = kOptions) {
    HeadResult result = parse_request_head(raw, options);
    if (!result) {
        ADD_FAILURE() << "refused with " << result.error().status << " " << result.error().detail;
        return {};
    }
    if (!result->has_value()) {
        ADD_FAILURE() << "head not complete";
        return {};
    }
    return **result;
}

// A request whose head, terminator included, is exactly `size` bytes long.
std::string head_of_size(std::size_t size) {
    std::string head = "GET / HTTP/1.1\r\nX-Pad: ";
    const std::size_t fixed = head.size() + 4;
    head.append(size - fixed, 'p');
    return head + "\r\n\r\n";
}

TEST(HttpParseHead, BareRequestLineHasNoHeadersAndNoBody) {
    RequestHead head = parsed_head("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(head.request.method, "GET");
    EXPECT_EQ(head.request.target, "/");
    EXPECT_TRUE(head.request.headers.empty());
    EXPECT_TRUE(head.request.body.empty());
    EXPECT_EQ(head.contentLength, 0u);
    EXPECT_EQ(head.bodyOffset, 18u);
}

TEST(HttpParseHead, HeadersKeepOrderAndSpellingWithTrimmedValues) {
    const std::string raw =
        "POST /cmd?step=1 HTTP/1.0\r\ncontent-LENGTH:  5 \r\n X-Tab \t:\tv a l\t\r\nEmpty:\r\nA: b: c\r\n\r\nhelloEXTRA";
    RequestHead head = parsed_head(raw);
    EXPECT_EQ(head.request.method, "POST");
    EXPECT_EQ(head.request.target, "/cmd?step=1");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"content-LENGTH", "5"}, {"X-Tab", "v a l"}, {"Empty", ""}, {"A", "b: c"}};
    ASSERT_EQ(head.request.headers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(head.request.headers[i].name, expected[i].first);
        EXPECT_EQ(head.request.headers[i].value, expected[i].second);
    }
    EXPECT_EQ(head.contentLength, 5u);
    EXPECT_EQ(raw.substr(head.bodyOffset, 5), "hello");
}

TEST(HttpParseHead, EveryPrefixOfTheHeadWaitsForMore) {
    const std::string raw = "PUT /x HTTP/1.1\r\nHost: 127.0.0.1:1\r\nContent-Length: 2\r\n\r\nok";
    const std::size_t headSize = raw.find("\r\n\r\n") + 4;
    for (std::size_t size = 0; size < headSize; ++size) {
        HeadResult result = parse_request_head(std::string_view(raw).substr(0, size), kOptions);
        ASSERT_TRUE(result.has_value()) << size;
        EXPECT_FALSE(result->has_value()) << size;
    }
    EXPECT_EQ(parsed_head(std::string_view(raw).substr(0, headSize)).contentLength, 2u);
}

TEST(HttpParseHead, AcceptedVariants) {
    struct Case {
        const char* name;
        std::string raw;
        std::uint64_t contentLength;
    };
    const Case cases[] = {
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 0},
        {"Content-Length twice with the same value", "POST / HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n", 5},
        {"empty Transfer-Encoding is ignored", "POST / HTTP/1.1\r\nTransfer-Encoding:   \r\nContent-Length: 1\r\n\r\n", 1},
        {"body exactly at the limit", "POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", 1048576},
        {"zero length", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsed_head(c.raw).contentLength, c.contentLength);
    }
}

TEST(HttpParseHead, RefusedRequestsGetTheirAnswer) {
    struct Case {
        const char* name;
        std::string raw;
        int status;
        const char* reason;
        const char* detail;
    };
    const char* badRequest = "Bad Request";
    const char* badLength = "invalid Content-Length";
    auto withLength = [](std::string value) { return "POST / HTTP/1.1\r\nContent-Length: " + value + "\r\n\r\n"; };
    const Case cases[] = {
        {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", 505, "HTTP Version Not Supported",
         "only HTTP/1.0 and HTTP/1.1 are supported"},
        {"version in lower case", "GET / http/1.1\r\n\r\n", 505, "HTTP Version Not Supported",
         "only HTTP/1.0 and HTTP/1.1 are supported"},
        {"blank inside the target", "GET /a b HTTP/1.1\r\n\r\n", 505, "HTTP Version Not Supported",
         "only HTTP/1.0 and HTTP/1.1 are supported"},
        {"two blanks after the method", "GET  / HTTP/1.1\r\n\r\n", 400, badRequest, "malformed request line"},
        {"empty method", " / HTTP/1.1\r\n\r\n", 400, badRequest, "malformed request line"},
        {"no blank at all", "GET\r\n\r\n", 400, badRequest, "malformed request line"},
        {"second blank only in a header", "GET /\r\nA: b c\r\n\r\n", 400, badRequest, "malformed request line"},
        {"nothing but the terminator", "\r\n\r\n", 400, badRequest, "malformed request line"},
        {"header without colon", "GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400, badRequest, "malformed request header"},
        {"Content-Length 5 then 6", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400,
         badRequest, badLength},
        {"negative Content-Length", withLength("-5"), 400, badRequest, badLength},
        {"empty Content-Length", withLength(""), 400, badRequest, badLength},
        {"Content-Length ending in a letter", withLength("5a"), 400, badRequest, badLength},
        {"Content-Length with a sign", withLength("+5"), 400, badRequest, badLength},
        {"Content-Length with a blank inside", withLength("5 5"), 400, badRequest, badLength},
        {"Content-Length past 64 bits", withLength("18446744073709551616"), 400, badRequest, badLength},
        {"Content-Length at 64 bits is only too large", withLength("18446744073709551615"), 413,
         "Content Too Large", "request body is too large"},
        {"body one past the limit", withLength("1048577"), 413, "Content Too Large", "request body is too large"},
        {"lower-case transfer-encoding chunked", "POST / HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n", 501,
         "Not Implemented", "Transfer-Encoding is not supported"},
        {"head one past the limit", head_of_size(16385), 431, "Request Header Fields Too Large",
         "request headers are too large"},
        {"unterminated head past the limit", std::string(16385, 'a'), 431, "Request Header Fields Too Large",
         "request headers are too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadResult result = parse_request_head(c.raw, kOptions);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().status, c.status);
        EXPECT_EQ(result.error().reason, c.reason);
        EXPECT_EQ(result.error().detail, c.detail);
    }
}

TEST(HttpParseHead, HeaderLimitMeasuresATerminatedHeadExactly) {
    EXPECT_EQ(parsed_head(head_of_size(16384)).bodyOffset, 16384u);
    // Without its terminator the head may grow to the limit and still wait for more.
    HeadResult open = parse_request_head(std::string(16384, 'a'), kOptions);
    ASSERT_TRUE(open.has_value());
    EXPECT_FALSE(open->has_value());
    // Body bytes that arrived with the head do not count against the header limit.
    std::string withBody = head_of_size(16384) + std::string(100, 'b');
    EXPECT_EQ(parsed_head(withBody).bodyOffset, 16384u);
}

TEST(HttpRequestPath, EndsAtTheFirstQuestionMark) {
    const std::pair<const char*, const char*> cases[] = {
        {"/plain", "/plain"}, {"/a?b?c", "/a"}, {"?q", ""}, {"/x?", "/x"}, {"/%3F?y", "/%3F"}};
    for (auto [target, path] : cases) {
        Request request;
        request.target = target;
        EXPECT_EQ(request.path(), path) << target;
    }
}

}  // namespace
