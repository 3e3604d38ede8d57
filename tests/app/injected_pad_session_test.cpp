// The debug server's pad commands in a running session of the synthetic title: the press goes to
// the injector's virtual gamepad, the host input opens it like a plugged-in controller, and the
// guest finds the button in its pad buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "config/command_line.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_title/synthetic_session.hpp"

namespace {

using namespace synthetic;

// The pad word is active low: a set bit is a button at rest and a press clears its bit, so Cross
// held alone reads 0xFFFF & ~0x4000 = 0xBFFF.
constexpr std::uint16_t kNothingHeld = 0xFFFF;
constexpr std::uint16_t kCross = 0x4000;

struct InjectedPadSession : testing::Test {
    SessionRig rig{600};
    psx::Game* game = nullptr;

    void SetUp() override {
        ASSERT_TRUE(rig.ready()) << rig.probed.reason;
        bool booted = false;
        const std::string log = machine_test::captureLog("", [&] { booted = rig.session->boot(); });
        ASSERT_TRUE(booted) << log;
        game = rig.session->game();
        steps(60);
    }

    // Runs one debug server line through the same tokenizer and dispatcher as a typed command.
    // Each reply is copied into a string, because the callback only receives a view of it.
    std::vector<std::string> command(const std::string& line) {
        std::vector<std::string> lines;
        game->commands.dispatch(game->core, CommandLine::tokenize(line),
                                [&](std::string_view text) { lines.emplace_back(text); });
        return lines;
    }
    // The guest runs only inside step(), so a command's effect on the pad word can be read only
    // after stepping. The captured log is dropped.
    void steps(int count) {
        machine_test::captureLog("", [&] {
            for (int i = 0; i < count; ++i) rig.session->step();
        });
    }
    std::uint16_t padWord() const { return static_cast<std::uint16_t>(game->core.read32(kResults + kPadWord)); }
};

TEST_F(InjectedPadSession, ATapReachesTheGuestsPadWordForItsPadFrames) {
    ASSERT_EQ(padWord(), kNothingHeld);
    EXPECT_EQ(command("tap x 20"), std::vector<std::string>{"gamepad a tap for 20 pad frame(s)"});
    std::vector<std::uint16_t> words;
    // Reading the word after every single step gives 40 samples. The two counts below add up to
    // 40, so no third value can have appeared, and no exact step is demanded for the start of the
    // press. The last sample at rest shows that the tap ended without a release command.
    for (int step = 0; step < 40; ++step) {
        steps(1);
        words.push_back(padWord());
    }
    EXPECT_EQ(std::count(words.begin(), words.end(), kNothingHeld & ~kCross), 20);
    EXPECT_EQ(std::count(words.begin(), words.end(), kNothingHeld), 20);
    EXPECT_EQ(words.back(), kNothingHeld);
}

TEST_F(InjectedPadSession, APressHoldsUntilItsReleaseAndPort2IsRefusedByAOnePortTitle) {
    EXPECT_EQ(command("press x"), std::vector<std::string>{"gamepad a down"});
    steps(3);
    EXPECT_EQ(padWord(), kNothingHeld & ~kCross);
    steps(30);
    EXPECT_EQ(padWord(), kNothingHeld & ~kCross) << "held until it is released";
    // The mask gives the state of the whole pad, not a change to it. In FFEF only bit 4 is clear,
    // so up goes down and the other fifteen inputs go up, including the Cross that the earlier
    // press still held.
    EXPECT_EQ(command("hold FFEF"), std::vector<std::string>{"gamepad dpup down; gamepad back up; gamepad leftstick up; "
                                                             "gamepad rightstick up; gamepad start up; gamepad dpright "
                                                             "up; gamepad dpdown up; gamepad dpleft up; gamepad "
                                                             "lefttrigger up; gamepad righttrigger up; gamepad "
                                                             "leftshoulder up; gamepad rightshoulder up; gamepad y up; "
                                                             "gamepad b up; gamepad a up; gamepad x up"});
    steps(3);
    EXPECT_EQ(padWord(), 0xFFEF);
    // Releasing the one button still held brings the word from 0xFFEF back to 0xFFFF.
    EXPECT_EQ(command("release up"), std::vector<std::string>{"gamepad dpup up"});
    steps(3);
    EXPECT_EQ(padWord(), kNothingHeld);

    EXPECT_EQ(command("press x p2"),
              std::vector<std::string>{"pad: this title reads 1 controller port(s); port 2 was not pressed"});
    EXPECT_EQ(command("tap nosuch"), std::vector<std::string>{"pad: no button named"});
}

}  // namespace
