// CD-XA: the ADPCM sector decoder on sectors built in memory, the stream's ring, prefill,
// overflow and resampling, and its own reads from a test disc.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "cd_fixture.hpp"
#include "devices/cd/cd_xa_decode.hpp"
#include "devices/spu/hooks.hpp"
#include "support/log.hpp"

namespace {

using psx::cd::XaStream;
using Sector = std::array<std::uint8_t, 2'352>;
using Frames = std::array<std::uint32_t, psx::cd::kMaxXaFrames>;

std::int16_t leftOf(std::uint32_t frame) { return static_cast<std::int16_t>(frame & 0xFFFF); }
std::int16_t rightOf(std::uint32_t frame) { return static_cast<std::int16_t>(frame >> 16); }

// An audio sector whose every unit has parameter `param` (copy included) and whose sample
// bytes are all `samples`.
Sector audioSector(std::uint8_t coding, std::uint8_t param, std::uint8_t samples) {
    Sector s{};
    s[15] = 2;
    s[16] = 1;
    s[18] = 0x64;
    s[19] = coding;
    for (int g = 0; g < 18; ++g) {
        std::uint8_t* group = s.data() + 24 + g * 128;
        std::fill_n(group, 16, param);
        std::fill_n(group + 16, 112, samples);
    }
    return s;
}

std::uint8_t* group(Sector& s, int g) { return s.data() + 24 + g * 128; }

TEST(XaDecode, FormatsGiveTheirFrameCountsAndRates) {
    struct Case {
        std::uint8_t coding;
        std::uint32_t frames;
        std::int32_t rate;
    } cases[] = {{0x00, 4'032, 37'800}, {0x01, 2'016, 37'800}, {0x10, 2'016, 37'800}, {0x15, 1'008, 18'900}};
    for (const Case& c : cases) {
        Sector s = audioSector(c.coding, 0x00, 0x00);
        Frames frames{};
        std::array<std::uint32_t, 2> history{};
        const psx::cd::XaDecoded decoded = psx::cd::decodeXaAdpcm(s.data(), frames, history);
        EXPECT_EQ(decoded.frames, c.frames) << "coding 0x" << std::hex << int{c.coding};
        EXPECT_EQ(decoded.rate, c.rate);
    }
}

TEST(XaDecode, MonoFourBitGivesEqualChannelsFromTheShiftedNibbles) {
    // Shift 12 and filter 0: each sample is its nibble, sign-extended; low nibble first.
    Sector s = audioSector(0x00, 0x0C, 0x7E);  // nibbles 0xE (-2) for even units, 0x7 for odd
    Frames frames{};
    std::array<std::uint32_t, 2> history{};
    psx::cd::decodeXaAdpcm(s.data(), frames, history);
    for (std::uint32_t i = 0; i < 4'032; ++i) ASSERT_EQ(leftOf(frames[i]), rightOf(frames[i])) << i;
    EXPECT_EQ(leftOf(frames[0]), -2);       // unit 0
    EXPECT_EQ(leftOf(frames[28]), 7);       // unit 1
    EXPECT_EQ(leftOf(frames[8 * 28]), -2);  // group 1, unit 0
}

TEST(XaDecode, FiltersPredictFromTheTwoPreviousSamples) {
    // Every nibble 1 at shift 12 adds 1; filter 4 is (122, -60), filter 7 none.
    Sector s = audioSector(0x00, 0x4C, 0x11);
    Frames frames{};
    std::array<std::uint32_t, 2> history{};
    psx::cd::decodeXaAdpcm(s.data(), frames, history);
    // 1; 1 + (122 >> 6) = 2; 1 + (244 - 60) >> 6 = 3; 1 + (366 - 120) >> 6 = 4
    EXPECT_EQ(leftOf(frames[0]), 1);
    EXPECT_EQ(leftOf(frames[1]), 2);
    EXPECT_EQ(leftOf(frames[2]), 3);
    EXPECT_EQ(leftOf(frames[3]), 4);

    Sector plain = audioSector(0x00, 0x7C, 0x11);
    history = {0x7FFF7FFF, 0};
    psx::cd::decodeXaAdpcm(plain.data(), frames, history);
    EXPECT_EQ(leftOf(frames[0]), 1);
    EXPECT_EQ(leftOf(frames[27]), 1);
}

TEST(XaDecode, SamplesClampAndHistoryKeepsTheLastTwo) {
    // Filter 1 (60, 0) at shift 0 with raw 0x7000 grows past 32,767 and stays clamped.
    Sector s = audioSector(0x00, 0x10, 0x77);
    Frames frames{};
    std::array<std::uint32_t, 2> history{};
    psx::cd::decodeXaAdpcm(s.data(), frames, history);
    EXPECT_EQ(leftOf(frames[0]), 0x7000);
    EXPECT_EQ(leftOf(frames[1]), 32'767);
    EXPECT_EQ(history[0], 0x7FFF7FFFu);

    Sector negative = audioSector(0x00, 0x10, 0x88);  // raw -32,768
    history = {};
    psx::cd::decodeXaAdpcm(negative.data(), frames, history);
    EXPECT_EQ(leftOf(frames[1]), -32'768);
}

TEST(XaDecode, StereoTakesEvenUnitsLeftAndOddUnitsRight) {
    Sector s = audioSector(0x01, 0x0C, 0x00);
    // Group 0: units 0/1 read byte 16 + 4k + 0 (low/high nibble), units 2/3 byte + 1.
    for (int k = 0; k < 28; ++k) {
        group(s, 0)[16 + 4 * k] = 0x31;      // unit 0 = 1, unit 1 = 3
        group(s, 0)[16 + 4 * k + 1] = 0x42;  // unit 2 = 2, unit 3 = 4
    }
    Frames frames{};
    std::array<std::uint32_t, 2> history{};
    psx::cd::decodeXaAdpcm(s.data(), frames, history);
    EXPECT_EQ(leftOf(frames[0]), 1);
    EXPECT_EQ(rightOf(frames[0]), 3);
    EXPECT_EQ(leftOf(frames[28]), 2);
    EXPECT_EQ(rightOf(frames[28]), 4);
}

// What the buffer held before has no part in any frame, in every format.
TEST(XaDecode, FramesDoNotDependOnTheBufferTheyAreDecodedInto) {
    for (const std::uint8_t coding : {0x00, 0x01, 0x10, 0x11, 0x15}) {
        Sector s = audioSector(coding, 0x2A, 0x00);
        for (int g = 0; g < 18; ++g)
            for (int i = 16; i < 128; ++i) group(s, g)[i] = static_cast<std::uint8_t>(g * 37 + i * 11);
        Frames zeroed{};
        Frames filled;
        filled.fill(0xFFFFFFFF);
        std::array<std::uint32_t, 2> historyZeroed{}, historyFilled{};
        const std::uint32_t n = psx::cd::decodeXaAdpcm(s.data(), zeroed, historyZeroed).frames;
        psx::cd::decodeXaAdpcm(s.data(), filled, historyFilled);
        EXPECT_TRUE(std::equal(zeroed.begin(), zeroed.begin() + n, filled.begin())) << "coding 0x" << std::hex << int{coding};
        EXPECT_EQ(historyZeroed, historyFilled);
    }
}

TEST(XaDecode, EightBitStereoReadsOneByteAUnit) {
    Sector s = audioSector(0x11, 0x08, 0x00);  // shift 8: each sample is its byte
    for (int k = 0; k < 28; ++k) {
        group(s, 0)[16 + 4 * k + 0] = 0x05;
        group(s, 0)[16 + 4 * k + 1] = 0xFB;  // -5
    }
    Frames frames{};
    std::array<std::uint32_t, 2> history{};
    psx::cd::decodeXaAdpcm(s.data(), frames, history);
    EXPECT_EQ(leftOf(frames[0]), 5);
    EXPECT_EQ(rightOf(frames[27]), -5);
}

TEST(XaDecode, AUnitWithADamagedParameterIsSilentButStillPredicts) {
    // Stereo: units 0 and 2 are both left. Unit 0 decodes 7s (filter 0, shift 12) but its
    // parameter's copy differs; unit 2 (filter 1, shift 12, nibbles 0) predicts 7 * 60 >> 6 = 6.
    Sector s = audioSector(0x01, 0x0C, 0x00);
    std::uint8_t* g0 = group(s, 0);
    g0[0] = 0x0C;
    g0[4] = 0x0D;  // unit 0's copy
    g0[2] = 0x1C;
    g0[6] = 0x1C;  // unit 2
    for (int k = 0; k < 28; ++k) g0[16 + 4 * k] = 0x07;
    Frames frames{};
    std::array<std::uint32_t, 2> history{};
    psx::cd::decodeXaAdpcm(s.data(), frames, history);
    for (int k = 0; k < 28; ++k) ASSERT_EQ(leftOf(frames[k]), 0) << k;
    EXPECT_EQ(leftOf(frames[28]), 6);
}

// ---- the stream ----

struct Stream {
    std::unique_ptr<XaStream> xa = std::make_unique<XaStream>();
    psx::cd::Cdc cdc;
    Stream() {
        cdc.reset();
        xa->reset();
        xa->cdc = &cdc;
    }
    // `n` frames, frame i = (i, -i), appended as if decoded.
    void buffer(std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto v = static_cast<std::uint16_t>(xa->writePos + i);
            const auto neg = static_cast<std::uint16_t>(-static_cast<std::int32_t>(v));
            xa->ring[(xa->writePos + i) % psx::cd::kXaRingFrames] = v | std::uint32_t{neg} << 16;
        }
        xa->writePos += n;
        xa->active = 1;
    }
    std::pair<std::int32_t, std::int32_t> pull() {
        std::int32_t l = 0, r = 0;
        xa->pullFrame(l, r);
        return {l, r};
    }
};

TEST(XaStream, ResetKeepsTheDiscAndControllerAndStartsAt37800) {
    Stream s;
    s.xa->sourceRate = 18'900;
    s.xa->live = 1;
    s.buffer(10);
    s.xa->reset();
    EXPECT_EQ(s.xa->sourceRate, 37'800);
    EXPECT_EQ(s.xa->writePos, 0u);
    EXPECT_EQ(s.xa->live, 0);
    EXPECT_EQ(s.xa->active, 0);
    EXPECT_EQ(s.xa->cdc, &s.cdc);
}

TEST(XaStream, PullsInterpolateLinearlyAndRoundHalfAwayFromZero) {
    Stream s;
    s.buffer(100);
    s.xa->sourceRate = 22'050;  // half a frame per pull
    EXPECT_EQ(s.pull(), (std::pair{0, 0}));
    EXPECT_EQ(s.pull(), (std::pair{1, -1}));  // 0.5 rounds away from zero on both sides
    EXPECT_EQ(s.pull(), (std::pair{1, -1}));
    EXPECT_EQ(s.pull(), (std::pair{2, -2}));
    EXPECT_DOUBLE_EQ(s.xa->readPos, 2.0);

    s.xa->sourceRate = 37'800;
    s.xa->readPos = 10.0;
    s.pull();
    EXPECT_EQ(s.pull(), (std::pair{11, -11}));  // t = 6/7: 10 + 6/7 = 10.86
    EXPECT_EQ(s.xa->pulls, 6u);
}

TEST(XaStream, ALiveStreamPrefillsBeforeItPlays) {
    Stream s;
    s.xa->live = 1;
    s.buffer(4'000);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s.pull(), (std::pair{0, 0}));
    EXPECT_EQ(s.xa->prefillPulls, 10u);
    s.buffer(96);  // 4,096 buffered: plays, at exactly the rate ratio
    EXPECT_EQ(s.pull(), (std::pair{0, 0}));
    EXPECT_EQ(s.xa->prefillDone, 1);
    EXPECT_DOUBLE_EQ(s.xa->readPos, 37'800.0 / 44'100.0);

    Stream late;
    late.xa->live = 1;
    late.buffer(4'000);
    for (int i = 0; i < 4'778; ++i) late.pull();
    EXPECT_EQ(late.xa->readPos, 0.0);
    late.pull();  // the prefill gave up waiting
    EXPECT_EQ(late.xa->prefillDone, 1);
    const double step = (1.0 + 0.06 * (4'000.0 - 4'096.0) / 65'536.0) * 37'800.0 / 44'100.0;
    EXPECT_DOUBLE_EQ(late.xa->readPos, step);
}

TEST(XaStream, AnEmptyRingIsSilentAndRestartsThePrefill) {
    Stream s;
    s.xa->live = 1;
    s.xa->active = 1;
    s.xa->prefillDone = 1;
    s.xa->prefillPulls = 3;
    EXPECT_EQ(s.pull(), (std::pair{0, 0}));
    EXPECT_EQ(s.xa->prefillDone, 0);
    EXPECT_EQ(s.xa->prefillPulls, 0u);
}

TEST(XaStream, APushIntoAFullRingDropsTheOldestAndWarnsOnPowersOfTwo) {
    Stream s;
    const Sector sector = audioSector(0x00, 0x00, 0x00);
    s.buffer(65'000);
    ::testing::internal::CaptureStderr();
    s.xa->pushSector(sector.data(), 77);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.xa->available(), 61'504u + 4'032u);
    EXPECT_EQ(s.xa->readPos, 65'000.0 - 61'504.0);
    EXPECT_THAT(log, ::testing::HasSubstr("ring overflow (wr=65000 rd=3496): dropped 3496 oldest frames for audio "
                                          "sector LBA 77 (1 consecutive); the SPU is not draining CD audio"));
    ::testing::internal::CaptureStderr();
    s.xa->pushSector(sector.data(), 78);  // the 2nd: written
    s.xa->pushSector(sector.data(), 79);  // the 3rd: not
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, ::testing::HasSubstr("(2 consecutive)"));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("(3 consecutive)")));
    EXPECT_EQ(s.xa->overflows, 3u);
    EXPECT_EQ(s.xa->live, 1);
    EXPECT_EQ(s.xa->sectorsDecoded, 3u);
}

TEST(XaStream, StartNeedsStrsndAndAModeChangeStopsIt) {
    Stream s;
    s.xa->start();
    EXPECT_FALSE(s.xa->isActive());
    s.cdc.mode = 0x40;
    s.buffer(10);
    s.xa->active = 0;
    s.xa->start();
    EXPECT_TRUE(s.xa->isActive());
    EXPECT_EQ(s.xa->writePos, 0u);  // the ring restarted
    s.xa->stopOnModeChange(0x00);
    EXPECT_FALSE(s.xa->isActive());
    s.xa->start();
    s.xa->stop();
    EXPECT_FALSE(s.xa->isActive());
}

TEST(XaStream, TheSpuHearsOnlyTheActiveStream) {
    Stream s;
    s.buffer(100);
    s.xa->readPos = 5.0;
    s.xa->sourceRate = 44'100;
    std::int32_t l = 9, r = 9;
    s.xa->activate();
    psx::spu::pullXaFrame(l, r);
    EXPECT_EQ(l, 5);
    EXPECT_EQ(r, -5);
    EXPECT_EQ(psx::cd::activeXaStream(), s.xa.get());
    Stream other;
    other.xa->deactivate();  // not the active one: no effect
    EXPECT_EQ(psx::cd::activeXaStream(), s.xa.get());
    s.xa->deactivate();
    psx::cd::pullXaFrame(l, r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
}

// ---- reads from the disc ----

class XaStreamReads : public cdtest::TestDiscSuite<XaStreamReads> {
protected:
    void SetUp() override {
        ASSERT_NE(disc_, nullptr) << "the test disc could not be made";
        s.xa->disc = disc_->disc.get();
    }

    Stream s;
};

TEST_F(XaStreamReads, AStreamedReadPlaysTheFilteredChannelUntilItsEndOfFile) {
    s.cdc.mode = 0x48;
    s.cdc.filterFile = 1;
    s.cdc.filterChannel = 2;
    s.xa->setLoc(static_cast<std::int32_t>(disc_->channel3Lba));
    s.xa->start();
    vantor::log::set_channels("xa");
    ::testing::internal::CaptureStderr();
    s.pull();
    EXPECT_EQ(s.xa->sectorsDecoded, 1u);  // channel 3 and the data sector were skipped
    EXPECT_EQ(s.xa->lba, static_cast<std::int32_t>(disc_->channel2Lba + 1));
    for (int i = 0; i < 20'000 && s.xa->isActive(); ++i) s.pull();
    const std::string log = ::testing::internal::GetCapturedStderr();
    vantor::log::set_channels("");
    EXPECT_THAT(log, ::testing::HasSubstr("EOF @ LBA " + std::to_string(disc_->channel2Lba + 1)));
    EXPECT_EQ(s.xa->sectorsDecoded, 2u);
    EXPECT_FALSE(s.xa->isActive());
}

TEST_F(XaStreamReads, AClipEndsAfterItsLastSectorOrLoops) {
    const auto first = static_cast<std::int32_t>(disc_->channel1Lba);
    s.xa->playClip(1, first, first + 1, false);
    vantor::log::set_channels("xa");
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 20'000 && s.xa->isActive(); ++i) s.pull();
    const std::string log = ::testing::internal::GetCapturedStderr();
    vantor::log::set_channels("");
    EXPECT_EQ(s.xa->sectorsDecoded, 2u);  // the third sector of the run lies beyond the clip
    EXPECT_THAT(log, ::testing::HasSubstr("clip done @ LBA " + std::to_string(first + 2) + " (end " +
                                          std::to_string(first + 1) + ")"));

    s.xa->playClip(1, first, first, true);
    for (int i = 0; i < 10'000; ++i) s.pull();  // about 4,704 pulls a sector
    EXPECT_TRUE(s.xa->isActive());
    EXPECT_EQ(s.xa->sectorsDecoded, 3u);  // sector `first` again and again
    EXPECT_EQ(s.xa->lba, first + 1);
}

TEST_F(XaStreamReads, AClipNeverPlaysASectorBeyondItsEnd) {
    // The clip of channel 1 ends on a channel-2 sector; the channel-1 run after it is not its.
    const auto end = static_cast<std::int32_t>(disc_->channel2Lba);
    s.xa->playClip(1, end, end, false);
    for (int i = 0; i < 100 && s.xa->isActive(); ++i) s.pull();
    EXPECT_EQ(s.xa->sectorsDecoded, 0u);
    EXPECT_FALSE(s.xa->isActive());
}

TEST_F(XaStreamReads, UnplayableSectorsEndARefillButNotTheStream) {
    s.cdc.mode = 0x48;
    s.cdc.filterFile = 9;  // nothing on the disc matches
    s.xa->setLoc(0);
    s.xa->start();
    EXPECT_EQ(s.xa->refill(), 0u);
    EXPECT_EQ(s.xa->lba, 64);
    EXPECT_TRUE(s.xa->isActive());
    s.xa->setLoc(0);
    EXPECT_EQ(s.pull(), (std::pair{0, 0}));  // one refill a pull, and silence
    EXPECT_EQ(s.xa->lba, 64);
    EXPECT_TRUE(s.xa->isActive());

    const std::uint32_t end = disc_->disc->framesPerHunk * disc_->disc->hunkCount;
    s.xa->setLoc(static_cast<std::int32_t>(end));
    EXPECT_EQ(s.pull(), (std::pair{0, 0}));
    EXPECT_FALSE(s.xa->isActive());  // a failed read ends the stream
}

}  // namespace
