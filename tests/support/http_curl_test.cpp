#include "support/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <format>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vantor::http::Request;
using vantor::http::Server;
using vantor::http::text_response;

constexpr const char* kCurl = "/usr/bin/curl";

struct CurlRun {
    std::string output;
    int exitCode = -1;
};

// Runs curl with the arguments; its standard output is kept, its standard error passes through.
CurlRun run_curl(const std::string& arguments) {
    // No proxy from the environment may stand between curl and the loopback port.
    std::string command = std::format("{} --silent --show-error --noproxy '*' --max-time 20 {}", kCurl, arguments);
    CurlRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, n);
    int status = ::pclose(pipe);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

class HttpCurlTest : public testing::Test {
protected:
    void SetUp() override {
        if (::access(kCurl, X_OK) != 0) GTEST_SKIP() << "curl is not installed";
        ASSERT_TRUE(server_.start());
        url_ = std::format("http://127.0.0.1:{}", server_.boundPort());
    }

    std::atomic<int> calls_{0};
    Server server_{{}, [this](const Request& request) {
                       ++calls_;
                       return text_response(200, "OK", request.method + " " + std::string(request.path()) + " " +
                                                          request.body);
                   }};
    std::string url_;
};

TEST_F(HttpCurlTest, PostBodyReachesTheHandlerAndTheAnswerReachesCurl) {
    CurlRun run = run_curl(std::format("--data-binary 'step 12 frames' --write-out ' %{{http_code}}' '{}/cmd?x=1'", url_));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "POST /cmd step 12 frames 200");
    EXPECT_EQ(calls_.load(), 1);
}

TEST_F(HttpCurlTest, LocalhostUrlIsServed) {
    std::string url = std::format("http://localhost:{}/ping", server_.boundPort());
    CurlRun run = run_curl(std::format("--ipv4 '{}'", url));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "GET /ping ");
}

TEST_F(HttpCurlTest, RequestLookingLikeABrowsersIsRefused) {
    CurlRun run = run_curl(std::format(
        "--header 'Origin: http://page.example' --data-binary 'quit' --write-out '%{{http_code}}' '{}/cmd'", url_));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "refused: request carries an Origin header\n403");
    EXPECT_EQ(calls_.load(), 0);
}

}  // namespace
