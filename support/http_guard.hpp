#pragma once
// The server answers whatever reaches its loopback port, and a web page in the user's browser
// can reach it too. Browsers send an Origin header with every post and every cross-site fetch,
// and a Host header with the name the page used (a name rebound to 127.0.0.1 stays in it);
// local clients such as curl send no Origin and name the loopback address. Refusing both keeps
// pages out without bothering local clients.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/http.hpp"

namespace vantor::http::detail {

// Why the request must be refused, or nothing when it may be served. Accepted: exactly one
// Host header that reads "127.0.0.1:<port>" or "localhost:<port>" (case aside), no Origin.
std::optional<std::string_view> browser_refusal(const Request& request, std::uint16_t boundPort);

// Logs a recurring warning at level 2 on "http", only its 1st, 2nd, 4th, 8th ... occurrence, so
// that a page that keeps knocking, or an accept that keeps failing, cannot flood the log.
class ThinnedLog {
public:
    void record(std::string_view text);

private:
    std::atomic<std::uint64_t> count_{0};
};

}  // namespace vantor::http::detail
