#include "support/http_guard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using vantor::http::Header;
using vantor::http::Request;
using vantor::http::detail::browser_refusal;

constexpr std::uint16_t kPort = 8080;
constexpr const char* kOrigin = "request carries an Origin header";
constexpr const char* kHost = "Host is not this loopback server";

TEST(HttpBrowserRefusal, OnlyLocalClientsOfThisPortAreServed) {
    struct Case {
        const char* name;
        std::vector<Header> headers;
        const char* refusal;  // nullptr: served
    };
    const Case cases[] = {
        {"loopback address with the port", {{"Host", "127.0.0.1:8080"}}, nullptr},
        {"localhost with the port, any case", {{"host", "LocalHost:8080"}}, nullptr},
        {"other headers around the Host", {{"Accept", "*/*"}, {"HOST", "localhost:8080"}, {"X", "y"}}, nullptr},
        {"no Host", {}, kHost},
        {"another port", {{"Host", "localhost:8081"}}, kHost},
        {"no port", {{"Host", "127.0.0.1"}}, kHost},
        {"port with a digit more", {{"Host", "127.0.0.1:80800"}}, kHost},
        {"port with a leading zero", {{"Host", "127.0.0.1:08080"}}, kHost},
        {"foreign name on the port", {{"Host", "attacker.example:8080"}}, kHost},
        {"IPv6 loopback", {{"Host", "[::1]:8080"}}, kHost},
        {"good Host given twice", {{"Host", "127.0.0.1:8080"}, {"Host", "127.0.0.1:8080"}}, kHost},
        {"good then foreign Host", {{"Host", "127.0.0.1:8080"}, {"Host", "attacker.example"}}, kHost},
        {"Origin with a good Host", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8080"}}, kOrigin},
        {"empty Origin in lower case", {{"Host", "127.0.0.1:8080"}, {"origin", ""}}, kOrigin},
        {"Origin wins over a foreign Host", {{"Host", "attacker.example"}, {"Origin", "null"}}, kOrigin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request request;
        request.headers = c.headers;
        std::optional<std::string_view> refusal = browser_refusal(request, kPort);
        if (c.refusal == nullptr) {
            EXPECT_FALSE(refusal.has_value()) << *refusal;
        } else {
            EXPECT_EQ(refusal.value_or("(served)"), c.refusal);
        }
    }
}

TEST(HttpThinnedLog, LogsOnlyTheFirstSecondFourthEighthOccurrence) {
    vantor::http::detail::ThinnedLog log;
    testing::internal::CaptureStderr();
    for (int i = 1; i <= 9; ++i) log.record("refused: occurrence " + std::to_string(i));
    std::string out = testing::internal::GetCapturedStderr();

    std::vector<std::string> logged;
    for (std::size_t at = out.find("[http:warn] "); at != std::string::npos; at = out.find("[http:warn] ", at + 1))
        logged.push_back(out.substr(at + 12, out.find('\n', at) - at - 12));
    EXPECT_EQ(logged, (std::vector<std::string>{"refused: occurrence 1", "refused: occurrence 2",
                                                "refused: occurrence 4", "refused: occurrence 8"}));
}

}  // namespace
