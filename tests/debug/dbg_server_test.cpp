// The command server's own commands, its routing in the title selector and its pause loop, on a
// bare machine with a title menu of the test's own.

#include "debug/dbg_server.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "debug/commands/debug_commands.hpp"
#include "debug/debug_channel.hpp"
#include "machine/game_hardware.hpp"
#include "tests/debug/fake_session.hpp"
#include "tests/machine/executor_fakes.hpp"

namespace {

using psx::debug::DebugCommands;

// A session whose one title verb names the machine it ran on.
struct NamedSession : debug_test::FakeSession {
    NamedSession(std::string verb, std::string answer) { addAnswer(std::move(verb), "where it ran", std::move(answer)); }
};

// A host input that lets go of the pause after a number of polls, as the P key would.
class CountingHost final : public DbgServerHost {
public:
    void pollInput() override {
        // The poll is counted before the comparison, so unpauseAt = 3 lets go during the third
        // poll. The default of -1 is not reached by a count that starts at 1.
        if (++polls == unpauseAt && server != nullptr) server->paused = false;
    }
    void flushThenRedraw() override { ++redraws; }

    DbgServer* server = nullptr;
    int polls = 0;
    int redraws = 0;
    int unpauseAt = -1;
};

class DbgServerTest : public testing::Test {
protected:
    DbgServerTest() { server.commands = &commands; }

    // Hands the line straight to the server, so neither a connection nor the channel's token takes
    // part.
    std::string run(const char* line) {
        std::string reply;
        server.runCommand(hw->core, line, reply);
        return reply;
    }

    // Order matters here: commands keeps the address of session and server is built on channel, so
    // both must be declared first and are destroyed last.
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    NamedSession session{"mine", "selector's own"};
    DebugCommands commands{.session = &session};
    DebugChannel channel{"unused.token"};
    DbgServer server{channel};
};

TEST_F(DbgServerTest, PauseStepPlayAndFrameChangeThePauseStateAndAnswerWithTheCounters) {
    session.presented = 7;
    session.interpolated = 5;
    session.origin = {.x = 320, .y = 256};
    // The total is the sum of presented and interpolated frames, 7 + 5 = 12.
    EXPECT_EQ(run("frame"), "frame=7 interp=5 total=12 paused=0 disp=(320,256)\n");
    EXPECT_EQ(run("pause"), "paused at frame 7\n");
    EXPECT_TRUE(server.paused);
    EXPECT_EQ(run("frame"), "frame=7 interp=5 total=12 paused=1 disp=(320,256)\n");

    struct Step {
        const char* line;
        std::int32_t n;
    };
    // A count that is missing, zero or not a plain decimal number becomes 1, which is why "0x10"
    // steps a single frame and not 16.
    for (const Step s : {Step{"step", 1}, Step{"step 0", 1}, Step{"step 1", 1}, Step{"step x", 1}, Step{"step 5", 5},
                         Step{"step 0x10", 1}}) {
        // Cleared for each row because steps accumulate; without this the second row would find a
        // budget of 2.
        server.stepBudget = 0;
        server.paused = false;
        EXPECT_EQ(run(s.line), std::format("step +{} (frame 7)\n", s.n)) << s.line;
        EXPECT_TRUE(server.paused) << s.line;
        EXPECT_EQ(server.stepBudget, s.n) << s.line;
    }
    run("step 4");
    // The 1 is what the last row of the loop left behind.
    EXPECT_EQ(server.stepBudget, 1 + 4) << "steps add up";
    run("step 4294967295");
    EXPECT_EQ(server.stepBudget, 2147483647) << "the budget stops at the 32-bit limit";

    for (const char* line : {"play", "resume"}) {
        server.paused = true;
        // Resuming must drop the steps not yet taken, or they would still be there at the next
        // pause.
        server.stepBudget = 3;
        EXPECT_EQ(run(line), "resumed\n");
        EXPECT_FALSE(server.paused);
        EXPECT_EQ(server.stepBudget, 0);
    }
    EXPECT_EQ(run("pause 3"), "paused at frame 7\n");
    EXPECT_EQ(server.stepBudget, 0);
}

TEST_F(DbgServerTest, HelpListsTheFiveBuiltinsTheTableAndTheTitleVerbs) {
    const std::string reply = run("help");
    std::vector<std::string> lines;
    // Collects only the lines that end in a newline; text after the last one would be ignored.
    for (std::size_t at = 0, end; (end = reply.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(reply.substr(at, end - at));
    // Five built-in commands, 46 table rows and the session's one verb. A command added to the
    // table has to be counted here.
    ASSERT_EQ(lines.size(), 5u + 46u + 1u);
    // The left column is padded to 42 characters before the separating blank: "  pause" has 7, so
    // 35 blanks follow.
    EXPECT_EQ(lines[0], "  pause" + std::string(35, ' ') + " freeze the game; the window holds the last frame");
    EXPECT_EQ(lines[1], "  step [n]" + std::string(32, ' ') + " advance n frames, then freeze again (default 1)");
    EXPECT_EQ(lines[2], "  play | resume" + std::string(27, ' ') + " unfreeze");
    EXPECT_EQ(lines[3], "  frame" + std::string(35, ' ') + " present counters, pause state and display origin");
    EXPECT_EQ(lines[4], "  quit | q | exit" + std::string(25, ' ') + " end the run");
    EXPECT_EQ(lines[5].substr(0, 13), "  r <hex> [n]");
    EXPECT_EQ(lines.back(), "  mine" + std::string(36, ' ') + " where it ran");
}

TEST_F(DbgServerTest, AnUnknownLineIsQuotedWholeAndCaseMatters) {
    EXPECT_EQ(run("bogus 1 2"), "? bogus 1 2  (try 'help')\n");
    EXPECT_EQ(run("   "), "? " + std::string(3, ' ') + "  (try 'help')\n");
    EXPECT_EQ(run("PAUSE"), "? PAUSE  (try 'help')\n");
    EXPECT_FALSE(server.paused);
    EXPECT_EQ(run("mine"), "selector's own\n");
}

TEST_F(DbgServerTest, InTheSelectorMachineCommandsGoToTheFocusedPanelOrAreRefusedBeforeItBoots) {
    server.mode = 1;
    // No panel is set yet. The refusal comes before any lookup, since "where" gets it too although
    // no command table here knows that word.
    EXPECT_EQ(run("r 80000000"), "focused panel not booted; 'r' has no machine to read yet\n");
    EXPECT_EQ(run("where"), "focused panel not booted; 'where' has no machine to read yet\n");
    // Host-level rows and the selector's own verbs stay on the selector's machine.
    EXPECT_EQ(run("cvars").find("focused panel"), std::string::npos);
    EXPECT_EQ(run("mine"), "selector's own\n");
    EXPECT_EQ(run("frame"), "frame=0 interp=0 total=0 paused=0 disp=(0,0)\n");

    std::unique_ptr<psx::GameHardware> panel = psx::makeGameHardware();
    NamedSession panelSession{"where", "on the panel"};
    DebugCommands panelCommands{.session = &panelSession};
    // Core and commands are set together, so a forwarded line runs with the panel's own verbs on
    // the panel's machine.
    server.focused = {.core = &panel->core, .commands = &panelCommands};
    EXPECT_EQ(run("where"), "on the panel\n");
    EXPECT_EQ(run("mine"), "selector's own\n");

    // The focused panel is still set, but outside the selector it is not consulted.
    server.mode = 0;
    EXPECT_EQ(run("where"), "? where  (try 'help')\n") << "a title's server keeps lines on its own machine";
}

TEST_F(DbgServerTest, ThePauseLoopLetsOneFramePerStepThroughAndHoldsUntilTheGameIsUnpaused) {
    // Has to exist before the first pause loop, as it records the watchdog calls compared at the
    // end.
    executor_test::FakeGuards guards;
    CountingHost host;
    host.server = &server;
    server.host = &host;
    server.pauseLoop(hw->core);
    EXPECT_EQ(host.polls, 0) << "a running game is not held";
    EXPECT_TRUE(guards.progress.empty());

    // Leaves the game paused with a budget of 2. Each of the next two calls takes one step from it
    // and returns without polling.
    run("step 2");
    server.pauseLoop(hw->core);
    server.pauseLoop(hw->core);
    EXPECT_EQ(host.polls, 0) << "each stepped frame runs at once";
    EXPECT_EQ(server.stepBudget, 0);

    host.unpauseAt = 3;
    // The budget is used up and the game is still paused, so this call holds until the host's
    // third poll clears the flag.
    server.pauseLoop(hw->core);
    EXPECT_EQ(host.polls, 3) << "held, polling the host, until the key let go";
    EXPECT_EQ(host.redraws, 3);

    run("pause");
    server.quitRequested = true;
    server.pauseLoop(hw->core);
    EXPECT_EQ(host.polls, 3) << "a quit request ends the hold";
    // A hold is a person at work: the watchdog's timer is suspended around each one.
    std::vector<std::string> bracketed;
    // Four holds: two stepped frames, one ended by the key and one by the quit request. The first
    // call, on a running game, adds no entries.
    for (int hold = 0; hold < 4; ++hold) bracketed.insert(bracketed.end(), {"pause", "resume"});
    EXPECT_EQ(guards.progress, bracketed);
}

TEST_F(DbgServerTest, ServiceTurnsServeTheHostWhetherOrNotTheGameIsPaused) {
    CountingHost host;
    server.host = &host;
    server.serviceTurn(hw->core);
    run("pause");
    // Returns although the game is paused: a service turn polls and redraws once and does not hold
    // the way the pause loop does.
    server.serviceTurn(hw->core);
    EXPECT_EQ(host.polls, 2);
    EXPECT_EQ(host.redraws, 2);
}

}  // namespace
