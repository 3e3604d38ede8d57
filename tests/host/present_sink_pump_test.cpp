// The headless present sink pumps the host's events each time it shows a picture: a window close
// sets the quit flag and a key reaches the next pad poll without anyone polling in between.

#include <gtest/gtest.h>

#include <cstdint>

#include "host/input/host_input.hpp"
#include "host/pacing/present_sink_face.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/input_test_support.hpp"

namespace {

using psx::host::HeadlessPresentSink;
using psx::host::HostInput;

class PresentSinkPump : public testing::Test {
protected:
    PresentSinkPump() {
        input_test::drainEvents();
        input.setQuitFlag(&quit);
    }

    const knob_test::RuntimeKnob hidden_{"TANDREL_SHOW_WINDOW", "0"};
    HostInput input;
    std::uint8_t quit = 0;
    HeadlessPresentSink sink{&input};
};

TEST_F(PresentSinkPump, AShownPictureHandlesTheWindowClose) {
    input_test::pushQuit();
    sink.finishTurn();
    EXPECT_EQ(quit, 0) << "no picture was built, so none was shown and nothing pumped";
    sink.buildPresent({}, {});
    sink.finishTurn();
    EXPECT_EQ(sink.presentedPictures(), 1u);
    EXPECT_EQ(quit, 1);
}

TEST_F(PresentSinkPump, AKeyPumpedAtAShownPictureIsHeldAtThePadPoll) {
    input_test::pushKey(SDL_SCANCODE_K, true);
    sink.buildPresent({}, {});
    sink.finishTurn();
    // Drops what is still queued: only what the sink pumped can reach the poll.
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    EXPECT_EQ(input.poll(false, 1).port1, 0xFFFF & ~0x4000);
}

}  // namespace
