// The debug channel apart from any session: its token, its answers to requests, its mailbox
// between the server's workers and the machine's thread, and where it listens.

#include "debug/debug_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "config/knobs.hpp"
#include "debug/commands/debug_commands.hpp"
#include "debug/commands/scratch_path.hpp"
#include "debug/dbg_server.hpp"
#include "machine/game_hardware.hpp"
#include "support/cvar_registry.hpp"
#include "support/log.hpp"
#include "tests/debug/debug_http_client.hpp"
#include "tests/debug/fake_session.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using debug_test::Answer;
using vantor::http::Request;

// Each case drives the real DebugChannel with a bare machine behind it. A posted line goes from
// the channel to whichever thread calls serve, there through the server's commands to the table or
// the session's menu, and the reply travels back to the poster. The members are declared in the
// order they depend on each other: commands points at session, server is built on channel, and
// channel on tokenFile.
class DebugChannelTest : public testing::Test {
protected:
    // The title menu's verb "echo" answers two lines, its verb "block" runs until the test lets
    // it go.
    DebugChannelTest() {
        fs::create_directories(dir);
        server.commands = &commands;
        session.addAnswer("echo", "", "one\ntwo\n");
        // The handler spins until released is set, so a case decides how long the line holds up
        // the thread that serves it. Its reply is one that no poster should receive.
        session.addVerb("block", "", [this](psx::Core&, std::span<const psx::game::DebugArgument>, std::string& reply) {
            while (!released.load()) std::this_thread::sleep_for(1ms);
            reply = "late";
        });
    }
    ~DebugChannelTest() override { fs::remove_all(dir); }

    // The channel listens on a free port for the test's server; returns its log.
    std::string listen() {
        // The port is kept in the fixture because the client calls and the check of the log need
        // the same number.
        port = debug_test::freePort();
        return machine_test::captureLog("", [&] { channel.listen(server, port); });
    }
    std::string token() const { return debug_test::readToken(tokenFile); }

    // Serves the channel on a thread of its own until the test ends, as the machine's thread does.
    void serveInBackground() {
        // post waits for its answer, so some other thread has to call serve while a case posts
        // from its own. From here on this thread is the one that uses hw->core.
        serving = std::thread([this] {
            while (!stop.load()) {
                channel.serve(server, hw->core);
                std::this_thread::sleep_for(1ms);
            }
        });
    }

    // Builds the request in memory for handleRequest, with no socket between. It reads the token
    // file, so listen must have run first.
    Request post(std::string body) const {
        Request request{.method = "POST", .target = "/command", .headers = {}, .body = std::move(body)};
        request.headers.push_back({std::string(DebugChannel::kTokenHeader), token()});
        return request;
    }

    // The flag has to be set before the join, or the loop would never end. The join has to come
    // before the members are destroyed, since the thread uses channel, server and hw. Cases that
    // did not call serveInBackground have no thread to join.
    void TearDown() override {
        stop = true;
        if (serving.joinable()) serving.join();
    }

    // One directory per case: ctest runs the cases side by side.
    fs::path dir = fs::path(testing::TempDir()) /
                   (std::string("debug_channel_test.") + testing::UnitTest::GetInstance()->current_test_info()->name());
    // The constructor makes dir but not the scratch directory below it, so that one has to come
    // from the channel's own start.
    fs::path tokenFile = dir / "scratch" / "dbgsrv.token";
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    debug_test::FakeSession session;
    // Atomic because one thread sets it while another polls it inside the "block" handler.
    std::atomic<bool> released{false};
    psx::debug::DebugCommands commands{.session = &session};
    DebugChannel channel{tokenFile};
    DbgServer server{channel};
    std::uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::thread serving;
};

TEST_F(DebugChannelTest, TheTokenIsLoggedAndWrittenToAFileOnlyTheUserCanRead) {
    const std::string log = listen();
    ASSERT_TRUE(fs::exists(tokenFile)) << log;
    // An exact comparison: one extra bit for the group or for others fails the case.
    EXPECT_EQ(fs::status(tokenFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const std::string written = token();
    // 64 lower-case hex digits stand for 32 bytes.
    EXPECT_EQ(written.size(), 64u);
    EXPECT_EQ(written.find_first_not_of("0123456789abcdef"), std::string::npos) << written;
    EXPECT_NE(log.find("[dbgsrv] token " + written), std::string::npos) << log;
    EXPECT_NE(log.find(std::format("[dbgsrv] listening on http://127.0.0.1:{}/command (TANDREL_DEBUG_SERVER)", port)),
              std::string::npos)
        << log;
    // A leftover under this name could hold a second copy of the token, so nothing may remain
    // there once the channel listens.
    EXPECT_FALSE(fs::exists(tokenFile.string() + ".tmp"));
}

// The token lives in the scratch directory, where the capture commands write: none may write over it.
TEST_F(DebugChannelTest, NoCommandMayWriteOverTheTokenFile) {
    listen();
    const std::string written = token();
    // The path given to scratch_file is relative and names the token file only when it is resolved
    // from dir.
    const InDirectory here(dir);
    const auto place = psx::debug::scratch_file("scratch/dbgsrv.token");
    ASSERT_FALSE(place.has_value());
    EXPECT_NE(place.error().find("is a file the program keeps for itself"), std::string::npos) << place.error();
    // The refusal is for the one file, not for its directory: a neighbour with another name is
    // accepted.
    EXPECT_TRUE(psx::debug::scratch_file("scratch/dbgsrv.other").has_value());
    EXPECT_EQ(token(), written);
}

TEST_F(DebugChannelTest, OverHttpOnlyRequestsWithTheRightTokenAndNoOriginRunALine) {
    listen();
    serveInBackground();
    const std::string right = token();
    std::string wrong = right;
    // Changes one character and keeps the length, so the refusal must come from comparing the
    // contents. Choosing between 'a' and 'b' makes the result differ whatever the token holds at
    // that place.
    wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
    struct Case {
        const char* what;
        std::string headers;
        int status;
        std::string body;
    };
    const std::string where = tokenFile.string();
    // Two correct token headers are refused just like a wrong one, and an Origin header is refused
    // even beside the right token. The spelling in lower case shows that the header's name is
    // matched without regard to case.
    const Case cases[] = {
        {"no token", "", 403, "refused: no X-Tandrel-Token header; the token is in " + where + "\n"},
        {"wrong token", "X-Tandrel-Token: " + wrong + "\r\n", 403,
         "refused: wrong X-Tandrel-Token; the token is in " + where + "\n"},
        {"a shorter token", "X-Tandrel-Token: " + right.substr(1) + "\r\n", 403,
         "refused: wrong X-Tandrel-Token; the token is in " + where + "\n"},
        {"the token twice", "X-Tandrel-Token: " + right + "\r\nx-tandrel-token: " + right + "\r\n", 403,
         "refused: wrong X-Tandrel-Token; the token is in " + where + "\n"},
        {"an Origin", "X-Tandrel-Token: " + right + "\r\nOrigin: http://page.example\r\n", 403,
         "refused: request carries an Origin header\n"},
        {"the right token", "x-tandrel-token: " + right + "\r\n", 200, "one\ntwo\n"},
    };
    for (const Case& c : cases) {
        const Answer answer = debug_test::request(port, "POST", "/command", "echo", c.headers);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.body, c.body) << c.what;
    }
    // The token is checked before anything else: no 404 without it.
    EXPECT_EQ(debug_test::request(port, "GET", "/other", "", "").status, 403);
}

// handleRequest is called on the test's own thread, while the background thread runs the lines it
// posts. Without serveInBackground the posted lines would end in the timeout text.
TEST_F(DebugChannelTest, TheHandlerAnswers404EmptyAndQuitWithoutPostingAndPostsEverythingElse) {
    listen();
    serveInBackground();
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        int status;
        std::string answer;
        bool quits;
    };
    const std::string notFound = "POST one command line to /command\n";
    // A query after the target is ignored. Line ends are cut from the end of the body but blanks
    // stay: " quit" is therefore not the quit word, and "nothing  here \n" comes back with its
    // last blank before the two that precede "(try". The quit words match in lower case only.
    const Case cases[] = {
        {"GET", "/command", "echo", 404, notFound, false},
        {"POST", "/commands", "echo", 404, notFound, false},
        {"PUT", "/command", "echo", 404, notFound, false},
        {"POST", "/command?from=script", "echo\r\n", 200, "one\ntwo\n", false},
        {"POST", "/command", "\r\n\n\r", 200, "", false},
        {"POST", "/command", "", 200, "", false},
        {"POST", "/command", " quit", 200, "?  quit  (try 'help')\n", false},
        {"POST", "/command", "QUIT", 200, "? QUIT  (try 'help')\n", false},
        {"POST", "/command", "nothing  here \n", 200, "? nothing  here   (try 'help')\n", false},
        {"POST", "/command", "quit\r\n", 200, "quitting\n", true},
        {"POST", "/command", "q", 200, "quitting\n", true},
        {"POST", "/command", "exit", 200, "quitting\n", true},
    };
    for (const Case& c : cases) {
        // Reset before each case, so that "q" and "exit" have to set the flag themselves and don't
        // inherit it from "quit".
        server.quitRequested = false;
        Request request = post(c.body);
        request.method = c.method;
        request.target = c.target;
        const vantor::http::Response response = channel.handleRequest(request);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target << " " << c.body;
        EXPECT_EQ(response.body, c.answer) << c.body;
        EXPECT_EQ(response.contentType, "text/plain; charset=utf-8");
        EXPECT_EQ(server.quitRequested.load(), c.quits) << c.body;
    }
}

TEST_F(DebugChannelTest, ALineWithNoOwnerTimesOutAfterFourSeconds) {
    listen();
    // With the owner gone and no serve call anywhere, post has to run into the channel's default
    // deadline, which this case leaves as it is.
    channel.release(server);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.post("echo"), DebugChannel::kTimeOutText);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(DebugChannelTest, ALateReplyIsDroppedAndTheNextLineIsStillRunAndAnswered) {
    listen();
    // Short, so the case need not wait the full four seconds, and set before the worker that posts
    // is started.
    channel.deadline = 300ms;
    // The worker sets released after post has returned, so "block" cannot finish before its poster
    // has given up. That makes "late" a late reply on every run, without relying on sleeps.
    std::future<std::string> first = std::async(std::launch::async, [&] {
        std::string reply = channel.post("block");
        released = true;  // the worker gave up while its line still runs
        return reply;
    });
    // The machine's thread takes "block" and runs it until its worker has timed out.
    while (first.wait_for(0ms) != std::future_status::ready && !released.load())
        channel.serve(server, hw->core);
    // The loop above runs serve on this thread, so a "block" line it took has also finished by now
    // and its reply has had its chance to go astray.
    EXPECT_EQ(first.get(), DebugChannel::kTimeOutText);

    // The first worker has ended, so the field can be changed again. A reply left over from
    // "block" would show up here as "late" in place of echo's two lines.
    channel.deadline = 4s;
    std::future<std::string> second = std::async(std::launch::async, [&] { return channel.post("echo"); });
    while (second.wait_for(1ms) != std::future_status::ready) channel.serve(server, hw->core);
    EXPECT_EQ(second.get(), "one\ntwo\n");
}

TEST_F(DebugChannelTest, ASecondStartKeepsTheFirstPortAndHandsTheServerToTheNewOwner) {
    listen();
    const std::uint16_t first = channel.boundPort();
    ASSERT_EQ(first, port);
    // The first server gives up the channel before the second one starts on it; the socket stays
    // open in between, as the unchanged port below shows.
    channel.release(server);
    DbgServer later{channel};
    later.commands = &commands;
    const std::string log =
        machine_test::captureLog("", [&] { channel.listen(later, debug_test::freePort()); });
    EXPECT_EQ(channel.boundPort(), first);
    EXPECT_EQ(log, "") << "the running server is taken over without a word";
    // claim answers false for a server while another one holds the channel.
    EXPECT_FALSE(server.claim()) << "the later session owns the channel";
    // post blocks until the line is served, so it runs on a thread of its own while this one
    // serves for the new owner.
    std::future<std::string> reply = std::async(std::launch::async, [&] { return channel.post("echo"); });
    while (reply.wait_for(1ms) != std::future_status::ready) channel.serve(later, hw->core);
    EXPECT_EQ(reply.get(), "one\ntwo\n");
}

TEST(DebugServerPort, OneMeansTheDefaultPortAndValuesOutsideThePortRangeMeanOff) {
    vantor::cvar::VarBase* knob = vantor::cvar::find("TANDREL_DEBUG_SERVER");
    ASSERT_NE(knob, nullptr);
    const fs::path dir = fs::path(testing::TempDir()) / "debug_server_port";
    DebugChannel channel{dir / "dbgsrv.token"};
    DbgServer server{channel};
    struct Case {
        const char* value;
        std::uint16_t port;
    };
    // The values around the limits show that the number is range-checked and not just cut to 16
    // bits: cut that way, 70000 would become port 4464 and -1 would become 65535.
    for (const Case c : {Case{"1", 5959}, Case{"2", 2}, Case{"65535", 65535}, Case{"0", 0}, Case{"70000", 0},
                         Case{"-1", 0}, Case{"65536", 0}}) {
        ASSERT_TRUE(knob->parse(c.value, vantor::cvar::Layer::Runtime)) << c.value;
        EXPECT_EQ(psx::config::debug_server_port(), c.port) << c.value;
        // Values that name a port stop here, so the case opens no fixed port on the machine that
        // runs it.
        if (c.port != 0) continue;
        const std::string log = machine_test::captureLog("", [&] { server.listen(); });
        EXPECT_EQ(log, "") << c.value;
        EXPECT_EQ(channel.boundPort(), 0) << c.value;
        EXPECT_FALSE(fs::exists(dir)) << "no token is made for a channel that is off";
    }
    // The knob is found through a registry shared by the process, so the runtime value is taken
    // back for the tests that follow.
    knob->clearLayer(vantor::cvar::Layer::Runtime);
}

}  // namespace
