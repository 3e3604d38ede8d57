// The audio output against a stream that shows what was queued: priming at 90 ms, dropping past
// 180 ms, re-priming when the queue runs dry, the bounded playback ratio, the claim and the
// fast-replay hold; and SDL's own stream on its dummy driver.

#include "host/audio/audio_output.hpp"

#include <gtest/gtest.h>
#include <SDL3/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/config/knob_test_support.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using machine_test::captureLog;
using machine_test::countOf;
using psx::host::AudioOutput;
using psx::host::AudioStream;

// The queue the host would play: the test drains it by hand.
struct FakeQueue {
    // Tests set this directly to place the queue at a level. put only adds to it, and nothing
    // plays it down over time.
    std::int32_t bytes = 0;
    float ratio = 1.0f;
    bool playing = false;
    std::int32_t puts = 0;
    std::int32_t opened = 0;
    std::vector<std::int32_t> rates;
};

// openFake and FakeStream reach their queue through this pointer, so it has to be set before an
// output opens a stream or is fed.
FakeQueue* g_queue = nullptr;

// Holds no state of its own, which lets a test read the queue without access to the stream that
// AudioOutput owns. put ignores the samples and counts 4 bytes a frame, two 16-bit channels.
class FakeStream final : public AudioStream {
public:
    void put(const std::int16_t*, std::int32_t count) override {
        g_queue->bytes += count * 4;
        ++g_queue->puts;
    }
    std::int32_t queuedBytes() const override { return g_queue->bytes; }
    void setFrequencyRatio(float ratio) override { g_queue->ratio = ratio; }
    float frequencyRatio() const override { return g_queue->ratio; }
    void pauseDevice() override { g_queue->playing = false; }
    void resumeDevice() override { g_queue->playing = true; }
};

std::unique_ptr<AudioStream> openFake(std::int32_t rate) {
    ++g_queue->opened;
    g_queue->rates.push_back(rate);
    return std::make_unique<FakeStream>();
}

// For the claim and report tests, which neither open a stream nor feed one.
std::unique_ptr<AudioStream> openNothing(std::int32_t) { return nullptr; }

struct Output : ::testing::Test {
    Output() {
        // The members already exist when this body runs; the pointer has to be set before open,
        // because openFake writes to the queue at once.
        g_queue = &queue;
        EXPECT_TRUE(output.open(44'100));
    }
    ~Output() override { g_queue = nullptr; }

    // One field of `frames` frames, the queue standing at `before` bytes when it arrives.
    void feedAt(std::int32_t before, std::int32_t frames) {
        queue.bytes = before;
        output.feed(samples.data(), frames);
    }

    FakeQueue queue;
    AudioOutput output{&openFake};
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(2 * 951, 0);
};

// Ninety milliseconds at 44,100 frames a second and 4 bytes a frame are 15,876 bytes. The
// threshold is compared after the put, so feedAt starts the queue 737 * 4 = 2,948 bytes below the
// amount wanted.
TEST_F(Output, PlaybackStartsOnceTheQueueHoldsNinetyMilliseconds) {
    // 15,875 bytes after the put: still priming.
    feedAt(15'875 - 737 * 4, 737);
    EXPECT_FALSE(output.primed());
    EXPECT_FALSE(queue.playing);
    // 15,876: the device starts, at the plain ratio.
    queue.ratio = 0.7f;
    feedAt(15'876 - 737 * 4, 737);
    EXPECT_TRUE(output.primed());
    EXPECT_TRUE(queue.playing);
    EXPECT_EQ(queue.ratio, 1.0f);
    // Smoothing starts from the amount measured when playback begins, not from zero, which would
    // first pull the ratio to its floor.
    EXPECT_EQ(output.level(), 15'876.0);
}

TEST_F(Output, AFieldArrivingAtAFullQueueIsDroppedAndCounted) {
    // The limit is 31,752 bytes, 180 ms, and is checked before the put. One byte below it the
    // whole field still goes in, and the queue ends at 34,699.
    feedAt(31'751, 737);
    EXPECT_EQ(queue.puts, 1) << "31,751 bytes still take a field";
    EXPECT_EQ(output.drops(), 0u);
    feedAt(31'752, 737);
    EXPECT_EQ(queue.puts, 1) << "the field's frames were not queued";
    EXPECT_EQ(queue.bytes, 31'752);
    EXPECT_EQ(output.drops(), 1u);
}

TEST_F(Output, AQueueThatRanDryWhilePlayingPrimesAgainAndTheFieldIsStillQueued) {
    feedAt(16'000, 737);
    ASSERT_TRUE(output.primed());
    // An empty queue is noticed before the put: the device pauses and priming starts over, then
    // the field goes in as the first of the new run.
    feedAt(0, 737);
    EXPECT_FALSE(output.primed());
    EXPECT_FALSE(queue.playing);
    EXPECT_EQ(output.reprimes(), 1u);
    EXPECT_EQ(queue.bytes, 737 * 4) << "the same call queued its field";
    feedAt(0, 737);
    EXPECT_EQ(output.reprimes(), 1u) << "an empty queue while priming is no reprime";
}

TEST(PlaybackRatio, StaysWithinHalfAPerCentAndSpeedsUpAboveNinetyMilliseconds) {
    struct Row {
        double level;
        double ratio;
    };
    // Between the clamps the ratio is 0.995 + 0.01 * level / 31,752. At one and a half times
    // 15,876 that is 0.995 + 0.0075 = 1.0025.
    for (const Row row : {Row{0, 0.995}, Row{-100, 0.995}, Row{15'876, 1.0}, Row{15'876 * 1.5, 1.0025},
                          Row{31'752, 1.005}, Row{1e9, 1.005}, Row{15'876 * 0.5, 0.9975}})
        EXPECT_NEAR(psx::host::playback_ratio(row.level), row.ratio, 1e-12) << row.level;
}

TEST_F(Output, ThePlayingRatioFollowsTheSmoothedLevel) {
    // Zero frames still run the checks, which primes the output with a level of exactly 15,876.
    feedAt(15'876, 0);
    ASSERT_TRUE(output.primed());
    // The level moves a sixtieth of the way to each new queue reading.
    feedAt(31'876 - 1000 * 4, 1000);
    // The reading is 16,000 bytes above the level, so one step adds 266.67 and gives about
    // 16,142.67, for a ratio near 1.000084.
    EXPECT_DOUBLE_EQ(output.level(), 15'876 + (31'876 - 15'876) / 60.0);
    EXPECT_FLOAT_EQ(queue.ratio, static_cast<float>(psx::host::playback_ratio(output.level())));
    EXPECT_GT(queue.ratio, 1.0f);
    // A queue held full for long: the ratio settles at its ceiling; held low, at its floor.
    for (int i = 0; i < 2000; ++i) feedAt(31'751 - 4, 1);
    EXPECT_NEAR(queue.ratio, 1.005f, 1e-5f);
    // The queue stands at 4 bytes and not 0, because an empty queue while playing would prime
    // again instead of lowering the level. After 2,000 steps nothing noticeable of the old level
    // remains.
    for (int i = 0; i < 2000; ++i) feedAt(4, 1);
    EXPECT_NEAR(queue.ratio, 0.995f, 1e-5f);
}

TEST_F(Output, NothingIsQueuedDuringAFastReplayAndPlaybackResumesAfterTheHandOver) {
    bool replaying = true;
    // The lambda captures by reference, so changing the variable is enough to end the replay for
    // the next feed.
    output.fastReplay = [&] { return replaying; };
    // 20,000 bytes are above the priming threshold, so it is the replay alone that keeps playback
    // from starting.
    feedAt(20'000, 737);
    EXPECT_EQ(queue.puts, 0);
    EXPECT_FALSE(output.primed());
    replaying = false;
    feedAt(20'000, 737);
    EXPECT_EQ(queue.puts, 1);
    EXPECT_TRUE(output.primed());
}

TEST(AudioOutputClaim, OnlyAChangeIsLogged) {
    AudioOutput output(&openNothing);
    const std::string log = captureLog("", [&] {
        output.claim(true);  // claimed at creation
        output.claim(false);
        output.claim(false);
        output.claim(true);
        output.claim(true);
    });
    EXPECT_EQ(countOf(log, "[audio] host output released by this session\n"), 1u) << log;
    EXPECT_EQ(countOf(log, "[audio] host output claimed by this session\n"), 1u) << log;
    EXPECT_TRUE(output.claimed());
}

TEST(AudioOutputClaim, AudioIsAllowedOnlyToAClaimedOutputInAShownWindowWithoutNoAudio) {
    AudioOutput output(&openNothing);
    EXPECT_TRUE(output.allowed(true));
    EXPECT_FALSE(output.allowed(false));
    {
        // The knob is set after the output was built, so allowed has to consult it at each call
        // and not keep a value from construction.
        const knob_test::RuntimeKnob off("TANDREL_NOAUDIO", "1");
        EXPECT_FALSE(output.allowed(true));
    }
    captureLog("", [&] { output.claim(false); });
    EXPECT_FALSE(output.allowed(true));
}

TEST_F(Output, AStreamIsOpenedOncePerRate) {
    // The fixture has already opened this rate, so the call succeeds with the existing stream and
    // the count stays at 1.
    EXPECT_TRUE(output.open(44'100));
    EXPECT_EQ(queue.opened, 1);
    EXPECT_TRUE(output.open(48'000));
    EXPECT_EQ(queue.rates, (std::vector<std::int32_t>{44'100, 48'000}));
}

TEST(AudioOutputReport, TheRunEndLineCountsReprimesAndDrops) {
    AudioOutput output(&openNothing);
    const std::string log = captureLog("", [&] { output.report(); });
    EXPECT_NE(log.find("[playcheck] audio: reprimes=0 drops=0\n"), std::string::npos) << log;
}

// The audio-rate window on an injected clock.
std::int64_t g_now = 0;
std::int64_t fakeNow() { return g_now; }

TEST(AudioOutputReport, TheAudioRateLineSumsATwoSecondWindow) {
    FakeQueue queue;
    g_queue = &queue;
    AudioOutput output(&openFake, &fakeNow);
    ASSERT_TRUE(output.open(44'100));
    std::vector<std::int16_t> samples(2 * 735);
    const std::string log = captureLog("audiorate", [&] {
        // Field 120 falls exactly on two seconds and closes the window, so 121 fields count: 121 *
        // 735 = 88,935 frames over 2 seconds is 44,467.5, printed as 44468.
        for (int field = 0; field <= 120; ++field) {
            g_now = field * 1'000'000'000LL / 60;
            // Emptied before each field, the queue holds at most 2,940 bytes, too few to start
            // playback or to drop a field.
            queue.bytes = 0;
            output.feed(samples.data(), 735);
        }
    });
    // The queue is a local variable, and the global pointer must not outlive it.
    g_queue = nullptr;
    EXPECT_EQ(countOf(log, "[audio_rate] "), 1u) << log;
    EXPECT_NE(log.find("[audio_rate] 44468 samples/s (want 44100), 121 calls/2.0s, drops=0, backlog=0"),
              std::string::npos)
        << log;
}

// SDL's stream on the dummy driver: it opens paused, so what is put stays queued.
TEST(SdlAudioStream, QueuesFramesAndKeepsItsRatioOnTheDummyDriver) {
    // Has to come before the stream is opened, since SDL picks its driver when the audio subsystem
    // starts.
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    std::unique_ptr<AudioStream> stream;
    captureLog("", [&] { stream = psx::host::open_sdl_audio_stream(44'100); });
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    std::vector<std::int16_t> samples(2 * 100, 7);
    stream->put(samples.data(), 100);
    EXPECT_EQ(stream->queuedBytes(), 400);
    stream->setFrequencyRatio(1.005f);
    EXPECT_FLOAT_EQ(stream->frequencyRatio(), 1.005f);
    stream.reset();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the last stream closes the audio subsystem";
}

}  // namespace
