// The frame-stepping console from scripted input: how many frames each answer runs, when the
// session stops, and that other lines reach the machine's debug commands.

#include "app/repl.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "debug/commands/debug_commands.hpp"
#include "machine/game_hardware.hpp"
#include "tests/debug/fake_session.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using machine_test::captureLog;
using machine_test::countOf;

// The machine's command table with a title menu of two verbs: "show" answers two lines, "poke"
// keeps the text it was given. Every other name is unknown unless the table has it.
struct MenuSession : debug_test::FakeSession {
    MenuSession() {
        addVerb("show", "the CPU registers",
                [this](psx::Core&, std::span<const psx::game::DebugArgument>, std::string& reply) {
                    lines.emplace_back("show");
                    reply = "pc=80010000\nsp=801FFFF0\n";
                });
        addVerb(
            "poke", "",
            [this](psx::Core&, std::span<const psx::game::DebugArgument> arguments, std::string&) {
                lines.emplace_back(arguments[0].text);
            },
            {{.name = "text", .kind = psx::game::DebugParameterKind::Text}});
    }
    std::vector<std::string> lines;
};

int pauses = 0;
int resumes = 0;

struct Console {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    MenuSession session;
    psx::debug::DebugCommands commands{.session = &session};
    psx::host::Repl repl{commands, {[] { ++pauses; }, [] { ++resumes; }}};
    std::deque<std::string> input;
    psx::host::LineReader reader = [this](std::string& line) {
        if (input.empty()) return false;
        line = input.front();
        input.pop_front();
        return true;
    };

    // The frames the session runs before the console stops it, at most `limit`.
    std::vector<std::uint32_t> framesRun(std::uint32_t limit) {
        std::vector<std::uint32_t> frames;
        for (std::uint32_t frame = 1; frame <= limit && repl.prompt(hw->core, frame, reader); ++frame)
            frames.push_back(frame);
        return frames;
    }
};

TEST(Repl, StepRunAndTheirCountsDecideHowManyFramesRun) {
    Console c;
    c.input = {"step", "run 3", "step 2", "", "run 0", "step 0", "quit"};
    std::vector<std::uint32_t> frames;
    const std::string log = captureLog("", [&] { frames = c.framesRun(100); });
    EXPECT_EQ(frames, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    // Prompts: before frame 1, 2, 5, and twice before 7 ("run 0" prompts again at once), then 8.
    EXPECT_NE(log.find("[repl] frame=1 ready\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[repl] frame=2 ready\n"), std::string::npos);
    EXPECT_EQ(log.find("[repl] frame=3 ready\n"), std::string::npos);
    EXPECT_NE(log.find("[repl] frame=5 ready\n"), std::string::npos);
    EXPECT_EQ(countOf(log, "[repl] frame=7 ready\n"), 2u);
    EXPECT_NE(log.find("[repl] frame=8 ready\n"), std::string::npos);
    EXPECT_EQ(c.repl.remaining(), -1);
}

TEST(Repl, QuitEndNegativeCountsAndTheEndOfInputStopTheSession) {
    for (const char* answer : std::initializer_list<const char*>{"q", "quit", "end", "run -1", "step -4", nullptr}) {
        Console c;
        if (answer) c.input = {answer};
        std::vector<std::uint32_t> frames;
        captureLog("", [&] { frames = c.framesRun(5); });
        EXPECT_TRUE(frames.empty()) << (answer ? answer : "end of input");
    }
}

TEST(Repl, OtherLinesRunAsDebugCommandsBetweenFrames) {
    Console c;
    c.input = {"show", "bogus 1 2", "help", "run 1", "q"};
    std::vector<std::uint32_t> frames;
    pauses = resumes = 0;
    const std::string log = captureLog("", [&] { frames = c.framesRun(5); });
    EXPECT_EQ(frames, std::vector<std::uint32_t>{1});
    EXPECT_NE(log.find("[repl] pc=80010000\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[repl] sp=801FFFF0\n"), std::string::npos);
    EXPECT_NE(log.find("[repl] ? bogus\n"), std::string::npos);
    EXPECT_NE(log.find("[repl]   run <n>                                  run n frames, then prompt again\n"),
              std::string::npos);
    // The console's own rows come before the machine's commands.
    const std::size_t ownRow = log.find("[repl]   help                                     this list\n");
    ASSERT_NE(ownRow, std::string::npos);
    const std::size_t tableRow = log.find("[repl]   r <hex> [n]                              read n bytes");
    ASSERT_NE(tableRow, std::string::npos);
    EXPECT_GT(tableRow, ownRow);
    const std::size_t verbRow = log.find("[repl]   show                                     the CPU registers\n");
    ASSERT_NE(verbRow, std::string::npos);
    EXPECT_GT(verbRow, tableRow);
    EXPECT_EQ(c.session.lines, (std::vector<std::string>{"show"}));
    // Every wait for a line holds the watchdog: five lines read.
    EXPECT_EQ(pauses, 5);
    EXPECT_EQ(resumes, 5);
}

TEST(Repl, ALineWithAnUnclosedQuoteIsRunAsWritten) {
    Console c;
    c.input = {"poke 12\" disc", "q"};
    c.framesRun(5);
    EXPECT_EQ(c.session.lines, std::vector<std::string>{"12\" disc"});
}

}  // namespace
