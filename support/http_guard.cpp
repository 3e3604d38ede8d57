/*
 * Screens a request by its headers and thins out repeated warnings.
 */
#include "support/http_guard.hpp"

#include <bit>
#include <string>

#include "support/http_parse.hpp"
#include "support/log.hpp"

namespace vantor::http::detail {

std::optional<std::string_view> browser_refusal(const Request& request, std::uint16_t boundPort) {
    const std::string ipHost = "127.0.0.1:" + std::to_string(boundPort);
    const std::string nameHost = "localhost:" + std::to_string(boundPort);
    int hosts = 0;
    bool hostMatches = false;
    for (const Header& header : request.headers) {
        if (equals_ignoring_case(header.name, "Origin")) return "request carries an Origin header";
        if (equals_ignoring_case(header.name, "Host")) {
            ++hosts;
            // A later Host header overwrites this result, which is harmless because the count
            // below refuses more than one.
            hostMatches = equals_ignoring_case(header.value, ipHost) || equals_ignoring_case(header.value, nameHost);
        }
    }
    if (hosts != 1 || !hostMatches) return "Host is not this loopback server";
    return std::nullopt;
}

void ThinnedLog::record(std::string_view text) {
    // fetch_add returns the old count, hence the 1. Threads recording together get distinct
    // numbers, and relaxed order suffices since only the count matters.
    std::uint64_t occurrence = count_.fetch_add(1, std::memory_order_relaxed) + 1;
    // Powers of two have a single bit: 4 is logged, 5 to 7 are not.
    if (std::has_single_bit(occurrence)) log::logf(log::kWarn, "http", "{}", text);
}

}  // namespace vantor::http::detail
