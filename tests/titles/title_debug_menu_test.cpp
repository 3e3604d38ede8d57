// A title's debug verbs as a developer types them: the words checked against the parameters,
// the usage line and the refusals, and the handler given the checked values.

#include "titles/runtime/title_debug_menu.hpp"

#include <gtest/gtest.h>

#include <format>
#include <memory>
#include <string>
#include <vector>

#include "debug/command_line.hpp"
#include "machine/game_hardware.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace {

using psx::game::DebugArgument;
using psx::game::DebugParameter;
using psx::game::DebugParameterKind;
using psx::game::DebugVerb;
using psx::game::TitleDebugMenu;

const std::vector<std::string> kDoors = {"Red Door", "Key"};

psx::game::DebugNames doorNames() {
    return {.count = [](psx::Core&) { return static_cast<int>(kDoors.size()); },
            .name = [](psx::Core&, int i) { return kDoors.at(static_cast<std::size_t>(i)); }};
}

// Answers with every argument it was given: "-" for one left out.
void echo(psx::Core&, std::span<const DebugArgument> arguments, std::string& reply) {
    reply = "ran";
    for (const DebugArgument& argument : arguments) {
        reply += argument.given ? std::format(" {}={}", argument.number, argument.text) : std::string(" -");
    }
}

TitleDebugMenu makeMenu(const std::string& lockedReason) {
    TitleDebugMenu menu;
    menu.verbs.push_back({.name = "open",
                          .help = "Open a door",
                          .parameters = {{.name = "door", .kind = DebugParameterKind::Name, .names = doorNames()},
                                         {.name = "times", .kind = DebugParameterKind::Number, .min = -2, .max = 3,
                                          .optional = true}},
                          .handler = echo});
    menu.verbs.push_back({.name = "poke",
                          .parameters = {{.name = "at", .kind = DebugParameterKind::Address, .min = 0x80000000,
                                          .max = 0x801FFFFF},
                                         {.name = "note", .kind = DebugParameterKind::Text, .min = 1, .max = 12}},
                          .handler = echo});
    menu.verbs.push_back({.name = "pick",
                          .parameters = {{.name = "door", .kind = DebugParameterKind::IndexWithNames,
                                          .names = doorNames()}},
                          .availability = [lockedReason](psx::Core&) { return lockedReason; },
                          .handler = echo});
    return menu;
}

TEST(TitleDebugMenu, WordsAreCheckedAgainstTheVerbsParameters) {
    struct Case {
        const char* line;
        const char* reply;
    };
    const Case cases[] = {
        {R"(open "Red Door")", "ran 0=Red Door -"},
        {R"(open Key 3)", "ran 1=Key 3=3"},
        {R"(open Key -2)", "ran 1=Key -2=-2"},
        {R"(open Red Door)", R"(door names no "Red")"},
        {R"(open)", "usage: open <door> [times]"},
        {R"(open Key 1 2)", "usage: open <door> [times]"},
        {R"(open Lock)", R"(door names no "Lock")"},
        {R"(open Key 4)", R"(times takes a number from -2 to 3, not "4")"},
        {R"(open Key 1x)", R"(times takes a number from -2 to 3, not "1x")"},
        {R"(open Key -9223372036854775809)", R"(times takes a number from -2 to 3, not "-9223372036854775809")"},
        {R"(poke 0x80010000 two  words  )", "ran 2147549184=0x80010000 0=two  words"},
        {R"(poke 80010000 x)", "ran 2147549184=80010000 0=x"},
        {R"(poke 0x70000000 x)", R"(at takes an address from 0x80000000 to 0x801FFFFF, not "0x70000000")"},
        {R"(poke 0x80010000 thirteen long)", "note takes 1 to 12 characters, not 13"},
        {R"(pick 1)", "ran 1=1"},
        {R"(pick 2)", R"(door takes an index below 2, not "2")"},
    };
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    TitleDebugMenu menu = makeMenu("");
    for (const Case& c : cases) {
        const std::string text = c.line;
        std::string reply = "untouched";
        EXPECT_TRUE(menu.runVerb(hw->core, CommandLine::tokenize(text), reply)) << text;
        EXPECT_EQ(reply, c.reply) << text;
    }
}

// A text parameter takes the rest of the line as written: a double quote in it is text, as it
// was before words could be quoted.
TEST(TitleDebugMenu, ATextArgumentMayHoldADoubleQuote) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    TitleDebugMenu menu = makeMenu("");
    const std::string line = R"(poke 0x80010000 a 12" disc)";
    std::string reply = "untouched";
    EXPECT_TRUE(menu.runVerb(hw->core, CommandLine::tokenize(line), reply));
    EXPECT_EQ(reply, R"(ran 2147549184=0x80010000 0=a 12" disc)");
}

TEST(TitleDebugMenu, AVerbThatCannotRunNowIsRefusedWithItsReason) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    TitleDebugMenu menu = makeMenu("no door in this room");
    std::string reply;
    EXPECT_TRUE(menu.runVerb(hw->core, CommandLine::tokenize("pick 0"), reply));
    EXPECT_EQ(reply, "no door in this room");
}

TEST(TitleDebugMenu, AnUnknownWordIsNoVerbAndLeavesTheReplyAlone) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    TitleDebugMenu menu = makeMenu("");
    for (const char* text : {"close 1", "", "   ", "\"open\"x"}) {
        const std::string line = text;
        std::string reply = "untouched";
        EXPECT_FALSE(menu.runVerb(hw->core, CommandLine::tokenize(line), reply)) << line;
        EXPECT_EQ(reply, "untouched") << line;
    }
}

TEST(TitleDebugMenu, WarpPlacesAreAskedForOnce) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    TitleDebugMenu menu;
    int asked = 0;
    menu.warps.places = [&asked](psx::Core&) {
        ++asked;
        return std::vector<psx::game::WarpPlace>{{.name = "Hub", .children = {{.name = "Gate"}}}, {.name = "Shore"}};
    };
    ASSERT_EQ(menu.warpPlaces(hw->core).size(), 2u);
    ASSERT_EQ(menu.warpPlaces(hw->core).size(), 2u);
    EXPECT_EQ(menu.warpPlaces(hw->core)[0].children.at(0).name, "Gate");
    EXPECT_EQ(asked, 1);

    TitleDebugMenu bare;
    EXPECT_TRUE(bare.warpPlaces(hw->core).empty());
}

TEST(TitleDebugMenu, ATitleDeclaresNoneUnlessItSaysSo) {
    class BareRuntime final : public psx::game::GameRuntime {
    public:
        void install(psx::Game&) override {}
    };
    BareRuntime runtime;
    EXPECT_EQ(runtime.debugMenu(), nullptr);
}

}  // namespace
