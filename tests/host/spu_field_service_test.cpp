// The SPU field service on a real machine and SPU record: what each field hands on, its WAVE
// capture with the periodic size patch and the 600 s stop, silence for a field without frames,
// the video mode's field length, and when the host stream is opened.

#include "host/audio/spu_field_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "devices/cd/cd_xa_stream.hpp"
#include "devices/spu/spu.hpp"
#include "host/audio/spu_clock.hpp"
#include "machine/game_hardware.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using machine_test::captureLog;
using machine_test::countOf;
using psx::host::AudioStream;
using psx::host::SpuFieldService;

// Bytes handed to the host and streams asked for. They live outside the stream because the service
// owns that object; each FieldMachine sets them back to zero.
std::int32_t g_queued = 0;
std::int32_t g_opened = 0;

// A host stream that plays nothing: its queue only grows, so the queued bytes are also the sum of
// all frames handed on since the machine was made.
class CountingStream final : public AudioStream {
public:
    // The count is in stereo frames, two 16-bit samples or four bytes each.
    void put(const std::int16_t*, std::int32_t count) override { g_queued += count * 4; }
    std::int32_t queuedBytes() const override { return g_queued; }
    void setFrequencyRatio(float) override {}
    float frequencyRatio() const override { return 1.0f; }
    void pauseDevice() override {}
    void resumeDevice() override {}
};

std::unique_ptr<AudioStream> openCounting(std::int32_t) {
    ++g_opened;
    return std::make_unique<CountingStream>();
}
// Counts the attempt although it fails, so a test can tell one try from repeated ones.
std::unique_ptr<AudioStream> openNothing(std::int32_t) {
    ++g_opened;
    return nullptr;
}

// A GPU port that ignores its input and reports only the video mode. The flag is static so that a
// test can change the mode after the machine has taken ownership of the port.
class PalSwitchGpu final : public psx::GpuPort {
public:
    void writeGp0(std::uint32_t, const psx::Gp0Origin&) override {}
    void writeGp1(std::uint32_t, std::uint64_t) override {}
    std::uint32_t readGpuRead() override { return 0; }
    std::uint32_t readGpuStat(std::uint64_t) override { return 0; }
    void noteRecordStartLine(std::uint64_t) override {}
    psx::DisplayInfo displayInfo() const override { return {.pal = pal}; }
    static inline bool pal = false;
};
std::unique_ptr<psx::GpuPort> makeGpu(psx::Core&) { return std::make_unique<PalSwitchGpu>(); }

// The service with everything it refers to. It is declared last, so it is built after the machine,
// clock and XA stream and destroyed before them. The window callback reads the member at each
// call, which lets a test show the window later.
struct FieldMachine {
    explicit FieldMachine(bool windowShown = true, psx::host::AudioStreamOpener opener = &openCounting)
        : hw(psx::makeGameHardware(nullptr, makeGpu)),
          shown(windowShown),
          service(*hw, clock, xa, [this] { return shown; }, opener) {
        g_queued = 0;
        g_opened = 0;
        PalSwitchGpu::pal = false;
        clock.bind(hw->core);
    }
    ~FieldMachine() { clock.release(); }

    // One display field of guest time on the machine's display clock, then the service's field.
    void field() {
        // Guest time moves first, so that the service finishes a field that has passed. A failed
        // assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(hw->timing.advanceFields(1, 1, hw->timing.fieldRate()));
        service.finishField();
    }

    std::unique_ptr<psx::GameHardware> hw;
    psx::host::SpuClock clock;
    psx::cd::XaStream xa;
    bool shown;
    SpuFieldService service;
};

// Reads a little-endian word from the highest byte down: 24 00 00 00 gives 36. The cast to an
// unsigned byte keeps a char of 0x80 or more from spreading its sign over the upper bits. The
// caller must make sure that four bytes exist at the offset.
std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

TEST(SpuFieldService, EachFieldHandsTheSpuFramesToTheHostStream) {
    FieldMachine m;
    m.service.start();
    ASSERT_EQ(m.service.state, SpuFieldService::kRunning);
    ASSERT_EQ(g_opened, 1);
    std::int64_t frames = 0;
    // The first field has no window behind it and counts as 737 frames. Nine windows of 566,206.93
    // clocks add about 6,635.2, so the total should lie within one frame of 7,372.2.
    for (int i = 0; i < 10; ++i) {
        m.field();
        frames += m.service.lastField.frames;
        EXPECT_EQ(g_queued, frames * 4);
    }
    // The first window opens at the end of the first field: ten fields' SPU output is nine
    // fields' clocks, give or take the sample in flight.
    EXPECT_NEAR(static_cast<double>(frames), 737 + 9 * 33'868'800'000.0 / 59'817 / 768, 1.0);
    EXPECT_EQ(m.service.fields, 10);
}

TEST(SpuFieldService, TheFieldFilterWorksOnTheFieldBeforeItIsMeasuredAndPlayed) {
    FieldMachine m;
    m.service.start();
    m.field();
    EXPECT_EQ(m.service.lastField.peak, 0);  // no filter: the SPU's own silence
    // Every sample turned into 1000, as a title's sound test would put its own sound there.
    m.service.filter = [](std::int16_t* samples, std::int32_t frames) { std::fill_n(samples, 2 * frames, 1000); };
    m.field();
    EXPECT_EQ(m.service.lastField.peak, 1000);
    // The count covers both channels, so the filter's samples reached the measurement in full.
    EXPECT_EQ(m.service.lastField.nonZero, 2 * m.service.lastField.frames);
}

TEST(SpuFieldService, AFieldWithoutSpuFramesHandsOnAFieldOfSilence) {
    FieldMachine m;
    m.service.start();
    m.field();
    // Catch-up runs the whole next field early and someone takes its frames.
    m.hw->timing.advance(3 * 566'203);
    // The read triggers the catch-up, which is capped at two fields and so still runs past the end
    // of the open window.
    m.clock.readRegister(0);
    // Two fields are about 1,474 frames, so room for 4,000 empties the SPU's output in one call.
    std::int16_t drain[2 * 4000];
    ASSERT_GT(psx::spu::takeOutput(drain, 4000), 0);
    const std::int32_t before = g_queued;
    const std::string log = captureLog("audiofield", [&] { m.service.finishField(); });
    // The window runs from clock 566,206 to 1,132,413. Divided by 768 these give 737 and 1,474
    // whole periods, so the silence is 737 frames long. The log line keeps the two counts apart:
    // none rendered, 737 queued.
    EXPECT_EQ(m.service.lastField.frames, 737);
    EXPECT_EQ(m.service.lastField.hash, 0xF5972B15u) << "FNV-1a over 2,948 zero bytes";
    EXPECT_EQ(m.service.lastField.nonZero, 0);
    EXPECT_EQ(g_queued - before, 737 * 4);
    EXPECT_NE(log.find("field=2 pal=0 expected_samples=737 expected_clocks=566207 rendered_samples=0 "
                       "queued_samples=737 pcm_hash=F5972B15 pcm_nonzero=0 pcm_peak=0 xa_wr=0"),
              std::string::npos)
        << log;
}

TEST(SpuFieldService, APalFieldIsLonger) {
    FieldMachine m;
    m.field();
    m.field();
    EXPECT_EQ(m.clock.fieldClocks, 566'207) << "the third field of 566,206.93 clocks (59.817 Hz) in whole clocks";
    EXPECT_EQ(m.service.lastField.frames, 737);
    PalSwitchGpu::pal = true;
    m.field();
    EXPECT_EQ(m.clock.fieldClocks, 680'835) << "a field of 680,834.64 clocks (49.746 Hz)";
    // The window measured here starts where the one before was expected to end, at 1,132,413 +
    // 566,207 = 1,698,620, although the mode changed in between. Its end is 2,379,455, and 3,098 -
    // 2,211 periods make 887 frames.
    m.field();
    EXPECT_NEAR(m.service.lastField.frames, 887, 1) << "680,835 clocks from clock 1,698,620";
}

// The service's own windows on the machine's display clock: windows of another field length
// than the clock's fall a sample behind within a few hundred fields.
TEST(SpuFieldService, FieldWindowsKeepToTheDisplayClock) {
    for (const bool pal : {false, true}) {
        FieldMachine m;
        // Must follow the constructor, which puts the mode back to NTSC.
        PalSwitchGpu::pal = pal;
        std::int64_t worst = 0;
        for (int field = 0; field < 2'000 && worst < 768; ++field) {
            m.field();
            // The unsigned difference wraps when the window starts ahead of guest time; the signed
            // cast turns it back into a small negative number. The loop ends early once the drift
            // reaches a whole sample.
            worst = std::max(worst, std::abs(static_cast<std::int64_t>(m.hw->timing.now() - m.clock.fieldStart)));
        }
        EXPECT_LT(worst, 768) << (pal ? "PAL" : "NTSC") << ": the window starts within a sample of guest time";
    }
}

TEST(SpuFieldService, TheCaptureGrowsEveryFieldAndPatchesItsSizesEverySecond) {
    ScratchDir dir("spu-wav");
    const std::filesystem::path path = dir / "out.wav";
    FieldMachine m;
    bool started = false;
    const std::string log = captureLog("", [&] { started = m.service.startCapture(path.string()); });
    EXPECT_TRUE(started);
    EXPECT_NE(log.find("[spu_wav] capturing SPU output -> " + path.string() + "\n"), std::string::npos) << log;
    std::uint32_t written = 0;
    std::uint32_t patchedAt = 0;
    for (int i = 0; i < 300; ++i) {
        m.field();
        written += static_cast<std::uint32_t>(m.service.lastField.frames) * 4;
        EXPECT_EQ(m.service.wav.total, written);
        // One second is 44,100 frames of four bytes, 176,400 bytes. The patch comes at the end of
        // the first field that reaches it, counted from the last patch, so the interval is
        // slightly more than a second.
        const bool patched = written - patchedAt >= 176'400;
        if (patched) patchedAt = written;
        // The sizes on disk are those of the last patch, which also flushed the frames.
        const std::string bytes = ScratchDir::contents(path);
        if (patched) ASSERT_EQ(bytes.size(), 44 + written) << "field " << i;
        // Offset 40 holds the size of the sample data and offset 4 the size of the file after its
        // first eight bytes, 36 more than the data. Both stay zero until the first patch.
        ASSERT_EQ(u32At(bytes, 40), patchedAt) << "field " << i;
        ASSERT_EQ(u32At(bytes, 4), patchedAt == 0 ? 0 : patchedAt + 36) << "field " << i;
    }
    EXPECT_GT(patchedAt, 0u);
    // Near 600 s the capture stops appending.
    m.service.wav.total = 105'840'000 - 1;
    // The limit of 105,840,000 bytes is 600 times 176,400. The total was put one byte below it, so
    // this field may still be appended and carry the total past; the next may not.
    m.field();
    const std::uint32_t last = m.service.wav.total;
    m.field();
    EXPECT_EQ(m.service.wav.total, last);
}

TEST(SpuFieldService, ACaptureThatCannotBeMadeIsGivenUp) {
    FieldMachine m;
    bool started = true;
    captureLog("", [&] { started = m.service.startCapture("/nonexistent-dir/out.wav"); });
    EXPECT_FALSE(started);
    EXPECT_FALSE(m.service.capturing);
    EXPECT_EQ(m.service.wav.file, nullptr);
    // Fields must go on working after the capture was given up.
    m.field();
}

TEST(SpuFieldService, ACaptureThatCannotBeWrittenEndsWithinASecond) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
    FieldMachine m;
    // This device opens normally and fails only when data reaches it, so the capture starts and
    // the error shows up later, at a flush.
    captureLog("", [&] { m.service.startCapture("/dev/full"); });
    ASSERT_TRUE(m.service.capturing);
    const std::string log = captureLog("", [&] {
        // Sixty fields hold about 44,234 frames, just over a second, so the first size patch falls
        // within these 61.
        for (int i = 0; i < 61; ++i) m.field();
    });
    EXPECT_FALSE(m.service.capturing);
    EXPECT_EQ(countOf(log, "could not be written"), 1u) << log;
}

TEST(SpuFieldService, StartOpensTheConfiguredCapture) {
    ScratchDir dir("spu-wav-start");
    const std::filesystem::path path = dir / "boot.wav";
    const knob_test::RuntimeKnob wav("TANDREL_WAV", path.string());
    FieldMachine m;
    captureLog("", [&] { m.service.start(); });
    EXPECT_TRUE(m.service.capturing);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(SpuFieldService, AWindowNotShownAtTheFirstNeedMeansNoHostAudioForTheSession) {
    // The window's state is asked for when the service starts. Showing it afterwards changes
    // nothing: the opener is not called even once.
    FieldMachine m(false);
    m.service.start();
    EXPECT_EQ(m.service.state, SpuFieldService::kWithoutHostAudio);
    m.shown = true;
    m.field();
    EXPECT_EQ(g_opened, 0);
    EXPECT_EQ(g_queued, 0);
}

TEST(SpuFieldService, AStreamThatCannotOpenMeansNoHostAudio) {
    FieldMachine m(true, &openNothing);
    m.service.start();
    EXPECT_EQ(m.service.state, SpuFieldService::kWithoutHostAudio);
    m.field();
    EXPECT_EQ(g_opened, 1) << "not retried";
}

TEST(SpuFieldService, AnOutputClaimedAfterTheStartOpensItsStreamAtTheNextField) {
    FieldMachine m;
    // The output is given up before the start, which still leaves the service running. The stream
    // is opened by the first field that finds the output claimed, not by the claim itself.
    captureLog("", [&] { m.service.audio.claim(false); });
    m.service.start();
    EXPECT_EQ(m.service.state, SpuFieldService::kRunning);
    m.field();
    EXPECT_EQ(g_opened, 0) << "a released output is not fed";
    captureLog("", [&] { m.service.audio.claim(true); });
    m.field();
    EXPECT_EQ(g_opened, 1);
    EXPECT_GT(g_queued, 0);
}

TEST(SpuFieldService, TheProfileLineComesEverySixtyFields) {
    FieldMachine m;
    const std::string log = captureLog("spuprof", [&] {
        for (int i = 0; i < 120; ++i) m.field();
    });
    EXPECT_EQ(countOf(log, "[spu_prof] spu::finishField "), 2u) << log;
    EXPECT_NE(log.find(" ms | full frame iter "), std::string::npos);
}

}  // namespace
