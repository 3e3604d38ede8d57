// A title's debug verbs as a developer types them: the words checked against the parameters,
// the usage line and the refusals, and the handler given the checked values.

#include "titles/runtime/title_debug_menu.hpp"

#include <gtest/gtest.h>

#include <format>
#include <memory>
#include <string>
#include <vector>

#include "config/command_line.hpp"
#include "machine/game_hardware.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace {

using psx::game::DebugArgument;
using psx::game::DebugParameter;
using psx::game::DebugParameterKind;
using psx::game::DebugVerb;
using psx::game::TitleDebugMenu;

// The space in "Red Door" is what tells a quoted name from two loose words. namesOf keeps the
// address of this list, so it lives at namespace scope and outlasts each menu.
const std::vector<std::string> kDoors = {"Red Door", "Key"};
// Four names give the index range 0..3 that the pick cases expect.
const std::vector<std::string> kRooms = {"Hall", "Attic", "Cellar", "Yard"};
// An empty list leaves no names to offer, so the refusal for the verb none ends right after "is
// not one of ".
const std::vector<std::string> kNone = {};

// Both callbacks hold the pointer, not a copy, so the list must outlive the menu. An index past
// the end throws from at() instead of reading stray memory.
psx::game::DebugNames namesOf(const std::vector<std::string>* names) {
    return {.count = [names](psx::Core&) { return static_cast<int>(names->size()); },
            .name = [names](psx::Core&, int i) { return names->at(static_cast<std::size_t>(i)); }};
}

// Answers with every argument it was given: "-" for one left out.
void echo(psx::Core&, std::span<const DebugArgument> arguments, std::string& reply) {
    // This appends and does not assign. The expected replies start with "ran" although the
    // caller's string held "untouched", so runVerb has to empty the reply before it calls the
    // handler.
    reply += "ran";
    for (const DebugArgument& argument : arguments) {
        // Printing number and text side by side shows both readings of one word: for "pick Cellar"
        // the number is the index 2 and the text stays as typed. A text parameter has number 0.
        reply += argument.given ? std::format(" {}={}", argument.number, argument.text) : std::string(" -");
    }
}

// An empty lockedReason means that pick may run. The range text test picks verbs by position, so
// new verbs go after the first three.
TitleDebugMenu makeMenu(const std::string& lockedReason) {
    TitleDebugMenu menu;
    // The second parameter may be left out, which the usage line shows as [times] against <door>.
    // Its negative minimum lets a minus sign through to the range check.
    menu.verbs.push_back({.name = "open",
                          .help = "Open a door",
                          .parameters = {{.name = "door", .kind = DebugParameterKind::Name, .names = namesOf(&kDoors)},
                                         {.name = "times", .kind = DebugParameterKind::Number, .min = -2, .max = 3,
                                          .optional = true}},
                          .handler = echo});
    // The bounds lie above the largest signed 32-bit value, so the number must be held wider:
    // 0x80010000 has to arrive as 2147549184, not as a negative. The text parameter comes last
    // because it takes the rest of the line.
    menu.verbs.push_back({.name = "poke",
                          .parameters = {{.name = "at", .kind = DebugParameterKind::Address, .min = 0x80000000,
                                          .max = 0x801FFFFF},
                                         {.name = "note", .kind = DebugParameterKind::Text}},
                          .handler = echo});
    // The reason is captured by value, since the callback runs after makeMenu has returned and its
    // reference parameter may be gone.
    menu.verbs.push_back({.name = "pick",
                          .parameters = {{.name = "room", .kind = DebugParameterKind::IndexWithNames,
                                          .names = namesOf(&kRooms)}},
                          .availability = [lockedReason](psx::Core&) { return lockedReason; },
                          .handler = echo});
    // No minimum is given, and the cases expect it to count as 0: -3 is refused against 0..255.
    menu.verbs.push_back({.name = "byte",
                          .parameters = {{.name = "value", .kind = DebugParameterKind::Number, .max = 255}},
                          .handler = echo});
    menu.verbs.push_back({.name = "none",
                          .parameters = {{.name = "thing", .kind = DebugParameterKind::Name, .names = namesOf(&kNone)}},
                          .handler = echo});
    // Replies that end in line feeds, chosen by number.
    menu.verbs.push_back({.name = "feed",
                          .parameters = {{.name = "which", .kind = DebugParameterKind::Number, .max = 2}},
                          .handler = [](psx::Core&, std::span<const DebugArgument> arguments, std::string& reply) {
                              // Only line feeds at the very end are dropped: the one between a and
                              // b stays, a reply of nothing else becomes empty, and "x\r\n" keeps
                              // its carriage return.
                              constexpr const char* kReplies[] = {"a\nb\n\n\n", "\n\n", "x\r\n"};
                              // The index needs no check here, because runVerb refuses a number
                              // outside 0..2 before the handler is called.
                              reply = kReplies[arguments[0].number];
                          }});
    // A later verb of the same name is never reached.
    menu.verbs.push_back({.name = "open", .handler = [](psx::Core&, std::span<const DebugArgument>, std::string& reply) {
                              // This one takes no parameters, so a bare "open" would run it if it
                              // were reached. The cases expect the first verb's usage line
                              // instead.
                              reply = "the second open";
                          }});
    return menu;
}

TEST(TitleDebugMenu, WordsAreCheckedAgainstTheVerbsParameters) {
    struct Case {
        const char* line;
        const char* reply;
    };
    // Two kinds of refusal are kept apart: a word that can't be read as the kind is "not one of",
    // a readable one beyond the bounds is "out of range". So 4 is out of range for times, but
    // 2147483648, one past the signed 32-bit maximum, isn't read as a number at all. Addresses are
    // compared at full width: cut to 32 bits, 0xFFFFFFFF80010000 would become 0x80010000 and pass.
    const Case cases[] = {
        {R"(open "Red Door")", "ran 0=Red Door -"},
        {R"(open Key 3)", "ran 1=Key 3=3"},
        {R"(open Key -2)", "ran 1=Key -2=-2"},
        {R"(open Red Door)", "refused: door 'Red' is not one of Red Door|Key"},
        {R"(open key)", "refused: door 'key' is not one of Red Door|Key"},
        {R"(open)", "usage: open <door> [times]"},
        {R"(open Key 1 2)", "usage: open <door> [times]"},
        {R"(open Key 4)", "refused: times 4 is out of range (-2..3)"},
        {R"(open Key 1x)", "refused: times '1x' is not one of -2..3"},
        {R"(open Key 2147483648)", "refused: times '2147483648' is not one of -2..3"},
        {R"(byte 255)", "ran 255=255"},
        {R"(byte 12x)", "refused: value '12x' is not one of 0..255"},
        {R"(byte +5)", "refused: value '+5' is not one of 0..255"},
        {R"(byte -3)", "refused: value -3 is out of range (0..255)"},
        {R"(poke 0x80010000 two  words  )", "ran 2147549184=0x80010000 0=two  words"},
        {R"(poke 80010000 x)", "ran 2147549184=80010000 0=x"},
        {R"(poke 0X80010000 x)", "ran 2147549184=0X80010000 0=x"},
        {R"(poke 0x x)", "refused: at '0x' is not one of 0x80000000..0x801FFFFF"},
        {R"(poke 0x70000000 x)", "refused: at 0x70000000 is out of range (0x80000000..0x801FFFFF)"},
        {R"(poke 0xFFFFFFFF80010000 x)", "refused: at 0xFFFFFFFF80010000 is out of range (0x80000000..0x801FFFFF)"},
        {R"(poke 0x80010000)", "usage: poke <at> <note>"},
        {R"(pick 2)", "ran 2=2"},
        {R"(pick Cellar)", "ran 2=Cellar"},
        {R"(pick 9)", "refused: room 9 is out of range (0..3)"},
        {R"(pick -1)", "refused: room -1 is out of range (0..3)"},
        {R"(pick cellar)", "refused: room 'cellar' is not one of 0..3"},
        {R"(none x)", "refused: thing 'x' is not one of "},
        {R"(feed 0)", "a\nb"},
        {R"(feed 1)", ""},
        {R"(feed 2)", "x\r"},
    };
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    TitleDebugMenu menu = makeMenu("");
    for (const Case& c : cases) {
        const std::string text = c.line;
        std::string reply = "untouched";
        // True means that the first word named a verb, so refusals and usage lines count as well.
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

// The reason is asked only once every argument was read: a bad one is refused as such.
TEST(TitleDebugMenu, AVerbThatCannotRunNowIsRefusedWithItsReason) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    TitleDebugMenu menu = makeMenu("no door in this room");
    std::string reply;
    EXPECT_TRUE(menu.runVerb(hw->core, CommandLine::tokenize("pick 0"), reply));
    EXPECT_EQ(reply, "refused: no door in this room");
    // The string still holds the previous refusal, so this also checks that the reply is replaced
    // and not added to.
    EXPECT_TRUE(menu.runVerb(hw->core, CommandLine::tokenize("pick 9"), reply));
    EXPECT_EQ(reply, "refused: room 9 is out of range (0..3)");
}

TEST(TitleDebugMenu, RangeTextsNameWhatEachKindAccepts) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    const TitleDebugMenu menu = makeMenu("");
    // The bounds are passed in separately, so a range can be tried that the parameter's own names
    // would not give.
    const auto range = [&](std::size_t verb, std::size_t parameter, std::int64_t lo, std::int64_t hi) {
        return TitleDebugMenu::rangeText(hw->core, menu.verbs[verb].parameters[parameter], lo, hi);
    };
    EXPECT_EQ(range(0, 0, 0, 1), "Red Door|Key");
    EXPECT_EQ(range(0, 0, 0, 0), "Red Door");
    // An upper bound of -1 is the last index of an empty list.
    EXPECT_EQ(range(0, 0, 0, -1), "");
    EXPECT_EQ(range(0, 1, -2, 3), "-2..3");
    EXPECT_EQ(range(1, 0, 0x80000000, 0x801FFFFF), "0x80000000..0x801FFFFF");
    // A text parameter ignores the bounds.
    EXPECT_EQ(range(1, 1, 0, 0), "text");
    EXPECT_EQ(range(2, 0, 0, 3), "0..3");
}

TEST(TitleDebugMenuDeathTest, AVerbWithMoreThanFourParametersEndsTheProgram) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    TitleDebugMenu menu;
    // The limit applies to the declaration. Five words are typed as well, so a wrong word count
    // can't be the cause.
    menu.verbs.push_back({.name = "many", .parameters = std::vector<DebugParameter>(5), .handler = echo});
    std::string reply;
    EXPECT_DEATH(menu.runVerb(hw->core, CommandLine::tokenize("many 1 2 3 4 5"), reply),
                 "verb many declares 5 parameters; at most 4");
}

TEST(TitleDebugMenu, AnUnknownWordIsNoVerbAndLeavesTheReplyAlone) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    TitleDebugMenu menu = makeMenu("");
    // The last line has text straight after the closing quote, and must not be taken for the verb
    // open.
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
    // Only top-level places are counted; Gate sits beneath Hub. The assertion also guards the [0]
    // further down.
    ASSERT_EQ(menu.warpPlaces(hw->core).size(), 2u);
    ASSERT_EQ(menu.warpPlaces(hw->core).size(), 2u);
    EXPECT_EQ(menu.warpPlaces(hw->core)[0].children.at(0).name, "Gate");
    // Three reads have been made by now, so the later two came from the kept list.
    EXPECT_EQ(asked, 1);

    // With no places callback set, the answer is an empty list, not a call through an empty
    // function.
    TitleDebugMenu bare;
    EXPECT_TRUE(bare.warpPlaces(hw->core).empty());
}

// Every title answers for its menu: a runtime that installs but names no menu is not a runtime.
template <class Runtime>
concept Constructible = requires { Runtime(); };

TEST(TitleDebugMenu, ATitleDeclaresNoneUnlessItSaysSo) {
    class InstallOnly : public psx::game::GameRuntime {
    public:
        void install(psx::game::TitleMachine&) override {}
    };
    // Adding debugMenu alone makes the class constructible, which shows it is the one override
    // InstallOnly lacks.
    class NoMenu final : public InstallOnly {
    public:
        psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    };
    // The concept turns creating an abstract class into false, where writing InstallOnly() here
    // would stop the build.
    EXPECT_FALSE(Constructible<InstallOnly>);
    NoMenu runtime;
    EXPECT_EQ(runtime.debugMenu(), nullptr);
}

}  // namespace
