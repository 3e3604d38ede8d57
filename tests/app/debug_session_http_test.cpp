// A session of the synthetic title driven through its debug channel over real HTTP on a loopback
// port, with a test client and with curl: pause, step and resume as the frame counters show them,
// and the quit word ending the session.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <format>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "debug/debug_channel.hpp"
#include "support/cvar_registry.hpp"
#include "tests/debug/debug_http_client.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_title/synthetic_session.hpp"

namespace {

using namespace std::chrono_literals;
using psx::host::SessionResult;

constexpr const char* kCurl = "/usr/bin/curl";

// The presented-frame count and the pause flag of a "frame" reply.
struct FrameLine {
    std::uint64_t frame = 0;
    int paused = -1;
};

FrameLine parseFrame(const std::string& reply) {
    FrameLine line;
    std::sscanf(reply.c_str(), "frame=%llu", reinterpret_cast<unsigned long long*>(&line.frame));
    if (const std::size_t at = reply.find("paused="); at != std::string::npos) line.paused = reply[at + 7] - '0';
    return line;
}

class DebugSessionHttp : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.ready()) << rig.probed.reason;
        knob = vantor::cvar::find("TANDREL_DEBUG_SERVER");
        ASSERT_NE(knob, nullptr);
        ASSERT_TRUE(knob->parse(std::to_string(debug_test::freePort()), vantor::cvar::Layer::Runtime));
        bool booted = false;
        const std::string log = machine_test::captureLog("", [&] { booted = rig.session->boot(); });
        ASSERT_TRUE(booted) << log;
        // The process's channel keeps the port of its first start.
        port = DebugChannel::process().boundPort();
        ASSERT_NE(port, 0) << log;
        // Read from the log, not the file: cases that ctest runs side by side share the working
        // directory, and so the file. The process's channel makes its token once.
        static std::string processToken;
        if (const std::size_t at = log.find("[dbgsrv] token "); at != std::string::npos)
            processToken = log.substr(at + 15, 64);
        token = processToken;
        ASSERT_EQ(token.size(), 64u) << log;
    }
    void TearDown() override {
        if (knob != nullptr) knob->clearLayer(vantor::cvar::Layer::Runtime);
    }

    std::string send(std::string_view line) { return debug_test::command(port, token, line).body; }

    // The frame line once it shows what the client waits for: the session's thread takes its
    // frames as fast as a loaded machine lets it, so the client asks again until then (a minute
    // at most, and what it saw last).
    FrameLine awaitFrame(const std::function<bool(const FrameLine&)>& reached) {
        FrameLine line = parseFrame(send("frame"));
        for (int asked = 1; !reached(line) && asked < 6000; ++asked) {
            std::this_thread::sleep_for(10ms);
            line = parseFrame(send("frame"));
        }
        return line;
    }

    // Steps the session on this thread, as the application does, while the client talks to it on
    // another; the client ends the run with the quit word. Returns the log of the run.
    std::string drive(const std::function<void()>& client) {
        return machine_test::captureLog("", [&] {
            std::atomic<bool> done{false};
            std::thread talker([&] {
                client();
                done = true;
            });
            while (rig.session->result() == SessionResult::Running) rig.session->step();
            talker.join();
            EXPECT_TRUE(done.load());
        });
    }

    synthetic::SessionRig rig{1'000'000};
    vantor::cvar::VarBase* knob = nullptr;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(DebugSessionHttp, PauseHoldsTheGameStepThreeRunsExactlyThreeFramesAndResumeLetsItGo) {
    const std::string log = drive([&] {
        const std::string paused = send("pause");
        std::this_thread::sleep_for(200ms);
        const FrameLine held = parseFrame(send("frame"));
        EXPECT_EQ(paused, std::format("paused at frame {}\n", held.frame));
        EXPECT_EQ(held.paused, 1);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(parseFrame(send("frame")).frame, held.frame) << "a paused game runs no frame";

        EXPECT_EQ(send("step 3"), std::format("step +3 (frame {})\n", held.frame));
        const FrameLine stepped = awaitFrame([&](const FrameLine& line) { return line.frame >= held.frame + 3; });
        EXPECT_EQ(stepped.frame, held.frame + 3);
        EXPECT_EQ(stepped.paused, 1);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(parseFrame(send("frame")).frame, held.frame + 3) << "frozen again after the three frames";

        EXPECT_EQ(send("resume"), "resumed\n");
        const FrameLine running = awaitFrame([&](const FrameLine& line) { return line.frame > held.frame + 3; });
        EXPECT_GT(running.frame, held.frame + 3);
        EXPECT_EQ(running.paused, 0);
        EXPECT_EQ(send("quit"), "quitting\n");
    });
    EXPECT_EQ(rig.session->result(), SessionResult::Quit);
    EXPECT_NE(log.find("[session] Synthetic Title was asked to quit after "), std::string::npos) << log;
}

TEST_F(DebugSessionHttp, CurlWithTheTokenDrivesTheSessionAndCurlWithoutItIsRefused) {
    if (::access(kCurl, X_OK) != 0) GTEST_SKIP() << "curl is not installed";
    const auto curl = [&](const std::string& arguments) {
        const std::string command = std::format("{} --silent --show-error --noproxy '*' --max-time 20 {} "
                                                "http://127.0.0.1:{}/command",
                                                kCurl, arguments, port);
        std::string output;
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return output;
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
        ::pclose(pipe);
        return output;
    };
    const std::string withToken = std::format("--header 'X-Tandrel-Token: {}'", token);
    std::string refused, frame, quit;
    drive([&] {
        refused = curl("--write-out '%{http_code}' --data-binary frame");
        frame = curl(withToken + " --data-binary frame");
        quit = curl(withToken + " --data-binary quit");
    });
    EXPECT_EQ(refused, "refused: no X-Tandrel-Token header; the token is in scratch/dbgsrv.token\n403");
    EXPECT_TRUE(frame.starts_with("frame=")) << frame;
    EXPECT_NE(frame.find(" paused=0 "), std::string::npos) << frame;
    EXPECT_EQ(quit, "quitting\n");
    EXPECT_EQ(rig.session->result(), SessionResult::Quit);
}

}  // namespace
