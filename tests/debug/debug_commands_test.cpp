/*
 * Checks the command table without a server: which names need a machine, how help lays out its
 * columns, and how a name the table lacks passes on to the title's verbs. A FakeSession holds the
 * menu, DebugCommands points at it, and a Replies object collects the lines handed to its sink.
 * The session is declared before the commands that point at it and so outlives them. The last case
 * tests the splitting of reply text by itself.
 */
#include "debug/commands/debug_commands.hpp"

#include "tests/debug/fake_session.hpp"
#include "machine/game_hardware.hpp"
#include "titles/runtime/title_debug_menu.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace psx::debug {
namespace {

using MenuSession = debug_test::FakeSession;

// The sink captures this object's address, so a Replies must stay where it was made: a copy's sink
// would still fill the original.
struct Replies {
    std::vector<std::string> lines;
    ReplySink sink{[this](std::string_view line) { lines.emplace_back(line); }};
};

// The reply ends in a line feed on purpose, so that the dispatch case also shows that no empty
// third line follows.
game::DebugVerb echoVerb() {
    game::DebugVerb verb;
    verb.name = "echo";
    verb.help = "say it back";
    verb.handler = [](Core&, std::span<const game::DebugArgument>, std::string& reply) { reply = "one\ntwo\n"; };
    return verb;
}

TEST(DebugCommandTable, HostLevelRowsAreTheOnlyOnesThatNeedNoMachine) {
    // The number of rows is repeated in the help case below; a new row changes both.
    EXPECT_EQ(DebugCommands::table().size(), 46u);
    EXPECT_FALSE(DebugCommands::needsMachine("cvars"));
    EXPECT_FALSE(DebugCommands::needsMachine("press"));
    EXPECT_TRUE(DebugCommands::needsMachine("r"));
    EXPECT_TRUE(DebugCommands::needsMachine("state"));
    // A name outside the table may be a title's verb, whose handler takes a Core, so it counts as
    // needing the machine.
    EXPECT_TRUE(DebugCommands::needsMachine("no-such-row"));
    EXPECT_TRUE(DebugCommands::needsMachine("CVARS"));  // names match in lower case only
}

TEST(DebugCommandTable, HelpListsBuiltinsRowsThenTitleVerbsInColumns) {
    MenuSession session;
    session.menu.verbs.push_back(echoVerb());
    DebugCommands commands;
    commands.session = &session;
    const std::unique_ptr<GameHardware> hw = makeGameHardware();
    // Five characters wider than the usage column of 40.
    const std::string longUsage(45, 'u');
    const DebugCommands::BuiltinRow builtins[] = {{"pause", "freeze"}, {longUsage, "long"}};
    Replies replies;
    commands.help(hw->core, builtins, replies.sink);

    // Two builtins, 46 table rows and the one title verb, in that order.
    ASSERT_EQ(replies.lines.size(), 2u + 46u + 1u);
    // A line is two blanks, the usage padded to 40 and one blank, so the help text starts at
    // column 43: "pause" has 5 letters and gets 35 blanks of padding.
    EXPECT_EQ(replies.lines[0], "  pause" + std::string(35, ' ') + " freeze");
    EXPECT_EQ(replies.lines[1], "  " + std::string(45, 'u') + " long");  // a longer usage is not cut
    EXPECT_EQ(replies.lines[2].substr(43), "read n bytes of guest RAM (default 16, at most 256)");
    EXPECT_EQ(replies.lines.back().substr(0, 6), "  echo");
    EXPECT_EQ(replies.lines.back().substr(43), "say it back");
}

TEST(DebugCommandTable, AnUnknownNameGoesToTheTitleVerbsWhoseTextIsSplitIntoLines) {
    MenuSession session;
    session.menu.verbs.push_back(echoVerb());
    DebugCommands commands;
    commands.session = &session;
    const std::unique_ptr<GameHardware> hw = makeGameHardware();
    Replies replies;
    const std::string line = "echo";
    EXPECT_TRUE(commands.dispatch(hw->core, CommandLine::tokenize(line), replies.sink));
    EXPECT_EQ(replies.lines, (std::vector<std::string>{"one", "two"}));

    Replies unknown;
    const std::string other = "nothing here";
    // For a name nobody knows, dispatch returns false and writes nothing, which leaves the wording
    // of the answer to its caller.
    EXPECT_FALSE(commands.dispatch(hw->core, CommandLine::tokenize(other), unknown.sink));
    EXPECT_TRUE(unknown.lines.empty());
}

TEST(DebugCommandTable, ReplyLinesCutsAtLineFeedsWithoutAnEmptyLastPiece) {
    // A line feed ends a piece and does not start another: "a\n" is one line, "\n" is one empty
    // line, and an empty text is none. An empty piece in the middle is kept.
    const struct {
        std::string_view text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
    };
    for (const auto& c : cases) {
        Replies replies;
        replyLines(replies.sink, c.text);
        EXPECT_EQ(replies.lines, c.lines) << c.text;
    }
}

}  // namespace
}  // namespace psx::debug
