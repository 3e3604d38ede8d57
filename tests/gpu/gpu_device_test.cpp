/*
 * Drives GpuDevice through its public calls and checks the results in VRAM, in processState() and
 * in what an attached tap is told. One GPU state serves the whole process: a call such as vram()
 * or writeGp0 gives its device the turn, and the state found there is exchanged for that device's
 * own. A test that reads processState() therefore first makes a call on the device it means.
 * RecordingTap copies hand-offs into a log the test owns, while FreshnessTap compares each GP0
 * snapshot with one it takes on the spot. The last test reaches the device through a machine's GPU
 * port instead.
 */
#include <gtest/gtest.h>

#include <format>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gpu/gpu_device.hpp"
#include "gpu/gpu_state.hpp"
#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
// The record's types only: the device hands them on by reference and never looks inside.
#include "gpu/record/frame_record.hpp"

namespace psx::gpu::test {
namespace {

// Records what the device hands to the frame record's tap.
struct TapLog {
    // Call names in order. GP0 words and the two start-line calls add no name here, so a test that
    // compares this list sees the other hand-offs only.
    std::vector<std::string> calls;
    std::vector<std::uint32_t> gp0Words;
    std::vector<Gp0Origin> origins;
    // Filled by onGp0 and by the calls that go through note(), so an index here matches the same
    // index in gp0Words only while no GP1, reset or load hand-off has come between.
    std::vector<DeviceSnapshot> snapshots;
    std::vector<DeviceDrawState> drawStates;  // of openTableWalk and setBucket
    // Both noteRecordStartLine and setRecordFieldStamp write this, so it holds whichever came
    // last.
    std::uint64_t startLine = 0;
    std::vector<std::pair<const BucketRef*, bool>> buckets;  // with the counted flag
    // Kept for its address alone: the tests compare it with their own slot and never read through
    // it.
    FrameRecord* slot = nullptr;
};

// The device owns its tap through a unique_ptr, so what the tap sees must live outside it to be
// readable by the test. The tests declare the log after the device, so the log is destroyed first;
// that works because destroying the tap does not touch the log.
class RecordingTap final : public RecordTapPort {
public:
    explicit RecordingTap(TapLog& log) : log_(log) {}
    void reset() override { log_.calls.push_back("reset"); }
    void onGp0(std::uint32_t word, const Gp0Origin& origin, const DeviceSnapshot& snapshot) override {
        log_.gp0Words.push_back(word);
        log_.origins.push_back(origin);
        log_.snapshots.push_back(snapshot);
    }
    void onGp1(const DeviceSnapshot& s) override { note("onGp1", s); }
    void verifyDrawState(const DeviceSnapshot& s) override { note("verifyDrawState", s); }
    void resetCommand(const DeviceSnapshot& s) override { note("resetCommand", s); }
    void resyncAfterLoad(const DeviceSnapshot& s) override { note("resyncAfterLoad", s); }
    void noteRecordStartLine(std::uint64_t fieldCount) override { log_.startLine = fieldCount; }
    void setRecordFieldStamp(std::uint32_t field) override { log_.startLine = field; }
    void openTableWalk(std::uint32_t, const DeviceDrawState& d) override {
        log_.calls.push_back("openTableWalk");
        log_.drawStates.push_back(d);
    }
    void closeTableWalk() override { log_.calls.push_back("closeTableWalk"); }
    void setBucket(const BucketRef* bucket, bool counted, const DeviceDrawState& d) override {
        log_.calls.push_back("setBucket");
        log_.buckets.emplace_back(bucket, counted);
        log_.drawStates.push_back(d);
    }
    void takeRecord(FrameRecord& slot) override {
        log_.calls.push_back("takeRecord");
        log_.slot = &slot;
    }
    // Answers false because a device with no tap answers true, which lets the tests tell a
    // forwarded answer from the device's own.
    bool recordHasContent() const override { return false; }

private:
    void note(const char* call, const DeviceSnapshot& s) {
        log_.calls.push_back(call);
        log_.snapshots.push_back(s);
    }
    TapLog& log_;
};

// Reading is not passive: device.vram() gives this device the turn, and several tests call this
// for that effect before they look at processState(). Rows are 1024 pixels apart, so (0, 1) is
// index 1024. Nothing checks the range, so x must stay below 1024 and y below 512.
std::uint16_t vramAt(GpuDevice& device, int x, int y) { return device.vram()[static_cast<std::size_t>(y) * 1024 + x]; }

// Sends a whole fill as three words: command with colour, corner, then a size of 16 by 16. The
// colour has red in its low byte and loses three bits per channel in VRAM, so 0x0000F8 is read
// back as 0x001F and 0xF80000 as 0x7C00.
void fill(GpuDevice& device, std::uint32_t colour, std::uint32_t x, std::uint32_t y) {
    for (std::uint32_t w : {0x02000000 | colour, (y << 16) | x, 0x00010010u}) device.writeGp0(w, {});
}

TEST(GpuDevice, DevicesThatAlternateEachKeepTheirOwnGpu) {
    GpuDevice a, b;
    fill(a, 0x0000F8, 0, 0);
    a.writeGp0(0xE5000000 | 5, {});
    a.writeGp0(0x02000000, {});  // left waiting in a's FIFO

    // b's first turn is a power-on reset, which leaves a's parked state alone.
    EXPECT_EQ(vramAt(b, 0, 0), 0);
    // The vramAt call just above gave b the turn, so these values are b's; a's offset of 5 and its
    // waiting word would show here if they leaked across.
    EXPECT_EQ(processState().OffsX, 0);
    EXPECT_EQ(processState().BlitterFIFO.in_count, 0u);
    fill(b, 0xF80000, 16, 0);

    // Brings a back. Its pixel, its offset and the single queued word must all return, so a
    // command that was only partly collected survives the other device's turn.
    EXPECT_EQ(vramAt(a, 0, 0), 0x001F);
    EXPECT_EQ(vramAt(a, 16, 0), 0);
    EXPECT_EQ(processState().OffsX, 5);
    EXPECT_EQ(processState().BlitterFIFO.in_count, 1u);
    EXPECT_TRUE(a.isCurrent());
    EXPECT_FALSE(b.isCurrent());

    EXPECT_EQ(vramAt(b, 16, 0), 0x7C00);
    EXPECT_EQ(vramAt(b, 0, 0), 0);
    EXPECT_EQ(processState().OffsX, 0);
}

// The caches are not parked: after a turn change they must not claim another machine's CLUT
// or texels.
TEST(GpuDevice, TurnChangesInvalidateClutAndTexelCacheTags) {
    GpuDevice a, b;
    a.vram();
    // Any tags other than kInvalidTag would do: they stand for cached content of the device that
    // has the turn. The test then goes back the other way, so that a returning device is covered
    // as well as one on its first turn.
    processState().ClutCacheTag = 0x4010;
    processState().TexCache[7].tag = 0x100;
    b.vram();
    EXPECT_EQ(processState().ClutCacheTag, kInvalidTag);
    EXPECT_EQ(processState().TexCache[7].tag, kInvalidTag);
    processState().ClutCacheTag = 0x4010;
    processState().TexCache[7].tag = 0x100;
    a.vram();
    EXPECT_EQ(processState().ClutCacheTag, kInvalidTag);
    EXPECT_EQ(processState().TexCache[7].tag, kInvalidTag);
}

TEST(GpuDevice, DeviceDestroyedWhileCurrentLeavesNoStateToPark) {
    auto a = std::make_unique<GpuDevice>();
    GpuDevice b;
    fill(*a, 0xFFFFFF, 0, 0);
    // This destroys the device and is not a GPU reset. The current state now belongs to no device,
    // so b's turn must not try to store it in the one that is gone. The white fill makes leftover
    // VRAM visible, since b has to read 0 at the same pixel.
    a.reset();
    EXPECT_EQ(vramAt(b, 0, 0), 0);
    EXPECT_NE(vramPointer(), nullptr);
}

TEST(GpuDevice, LastDeviceFreesVram) {
    { GpuDevice a; a.vram(); }
    // The inner scope has ended the only device, so the shared VRAM must be released and its
    // pointer cleared.
    EXPECT_EQ(processState().GPURAM, nullptr);
    GpuDevice b;
    // Checked before b makes any call: construction alone must allocate VRAM again. The pixel read
    // next, (1023, 511), is the last one, at index 524287.
    EXPECT_NE(processState().GPURAM, nullptr);
    EXPECT_EQ(vramAt(b, 1023, 511), 0);
}

TEST(GpuDevice, LoadImageSendsAnUploadThroughTheTap) {
    GpuDevice device;
    TapLog log;
    device.attachRecordTap(std::make_unique<RecordingTap>(log));
    EXPECT_EQ(log.calls, std::vector<std::string>{"reset"});
    const std::vector<std::uint16_t> pixels = {0x1111, 0x2222, 0x3333};
    // The position wraps to VRAM: 0x40A becomes column 0x00A and 0x205 becomes row 5. The last
    // argument comes back as the writer id of every word sent.
    device.loadImage(0x40A, 0x205, 3, 1, pixels, 42);
    // Command, corner, size, then the pixels two to a word with the first in the low half. Three
    // pixels are an odd count, so the last word is filled up with zero.
    const std::vector<std::uint32_t> expected = {0xA0000000, 0x0005000A, 0x00010003, 0x22221111, 0x00003333};
    EXPECT_EQ(log.gp0Words, expected);
    for (const Gp0Origin& o : log.origins) {
        EXPECT_EQ(o.writerId, 42u);
        EXPECT_EQ(o.guestAddress, 0u);
    }
    EXPECT_EQ(vramAt(device, 10, 5), 0x1111);
    EXPECT_EQ(vramAt(device, 12, 5), 0x3333);
    // Snapshots show the GPU after the word has been taken: the size word at index 2 opens the
    // upload, and the last pixel word has already closed it.
    EXPECT_EQ(log.snapshots.back().transferPhase, kSnapshotIdle);
    EXPECT_EQ(log.snapshots[2].transferPhase, kSnapshotUpload);

    log.gp0Words.clear();
    // A zero or negative side means there is nothing to send, so not even the command word may go
    // out; a command without its pixels would leave the GPU waiting.
    device.loadImage(0, 0, 0, 5, pixels, 1);
    device.loadImage(0, 0, 3, -1, pixels, 1);
    EXPECT_TRUE(log.gp0Words.empty());
}

// An image wider or taller than VRAM is cut to it; the size word never wraps into a wrong
// shape and rows keep the caller's stride.
TEST(GpuDevice, LoadImageLargerThanVramIsCutToIt) {
    GpuDevice device;
    TapLog log;
    device.attachRecordTap(std::make_unique<RecordingTap>(log));
    std::vector<std::uint16_t> pixels(1100 * 2, 0x0001);
    pixels[1100] = 0x0002;  // first pixel of the second row
    device.loadImage(0, 0, 1100, 2, pixels, 0);
    EXPECT_EQ(log.gp0Words[2], (2u << 16) | 1024);
    // Three command words, then 1024 * 2 pixels at two per word, which is 1024 words.
    EXPECT_EQ(log.gp0Words.size(), 3u + 1024);
    // Tells the strides apart: with rows taken 1024 apart this pixel would come from pixels[1024],
    // which is 1, and not from pixels[1100], which is 2.
    EXPECT_EQ(vramAt(device, 0, 1), 0x0002);
    // The words sent must match the size word exactly. One too few would leave the upload open,
    // and it would swallow the next commands as pixels.
    EXPECT_EQ(processState().InCmd, kPhaseNone);
}

void loadTooFewPixels() {
    GpuDevice device;
    const std::vector<std::uint16_t> pixels = {1, 2};
    device.loadImage(0, 0, 3, 1, pixels, 0);
}

TEST(GpuDeviceDeathTest, LoadImageWithTooFewPixelsStops) {
    // The threadsafe style runs the test program again for the child process, so the child does
    // not inherit a copy of this process's GPU state or threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(loadTooFewPixels(), "loadImage 3x1 given 2 pixels");
}

TEST(GpuDevice, Gp1HandsOffFollowTheCommand) {
    GpuDevice device;
    TapLog log;
    device.attachRecordTap(std::make_unique<RecordingTap>(log));
    // Attaching a tap logs "reset", which is not part of what is checked here.
    log.calls.clear();
    device.writeGp1(0x00000000, 0);
    device.writeGp1(0x01000000, 0);
    device.writeGp1(0x02000000, 0);
    device.writeGp1(0x20000000, 0);
    device.readGpuRead();
    device.readGpuStat(0);
    // Six calls give seven entries, because a full reset has the draw state verified before the
    // command is reset. The two reads report through onGp1 just as the ordinary writes do.
    const std::vector<std::string> expected = {"verifyDrawState", "resetCommand", "resetCommand", "onGp1",
                                               "onGp1",           "onGp1",        "onGp1"};
    EXPECT_EQ(log.calls, expected);
    device.noteRecordStartLine(77);
    EXPECT_EQ(log.startLine, 77u);
    EXPECT_FALSE(device.recordHasContent());
}

TEST(GpuDevice, SnapshotCountsCommandsAndDroppedWordsPerAccess) {
    GpuDevice device;
    TapLog log;
    device.attachRecordTap(std::make_unique<RecordingTap>(log));
    // A fill needs three words, so the first only waits in the FIFO and no command runs until the
    // third arrives.
    device.writeGp0(0x02000000, {});
    EXPECT_EQ(log.snapshots.back().commandsRun, 0);
    EXPECT_EQ(log.snapshots.back().fifoWords, 1);
    device.writeGp0(0, {});
    device.writeGp0(0x00010010, {});
    EXPECT_EQ(log.snapshots.back().commandsRun, 1);
    EXPECT_FALSE(log.snapshots.back().wordDropped);

    device.writeGp0(0xC0000000, {});
    device.writeGp0(0, {});
    // Starts a read-back of two pixels by one row. While nobody reads it, later words cannot run
    // and pile up in the FIFO.
    device.writeGp0(0x00010002, {});
    EXPECT_EQ(log.snapshots.back().transferPhase, kSnapshotReadBack);
    for (int i = 0; i < 16; ++i) device.writeGp0(0xE3000000, {});
    EXPECT_FALSE(log.snapshots.back().wordDropped);
    // Sixteen words fit; this seventeenth is dropped, and the snapshot for that same word has to
    // say so.
    device.writeGp0(0xE3000000, {});
    EXPECT_TRUE(log.snapshots.back().wordDropped);
    EXPECT_EQ(log.snapshots.back().vram.size(), 0x80000u);
    EXPECT_EQ(log.snapshots.back().clutCache.size(), 256u);
}

TEST(GpuDevice, SnapshotDrawStateAndFlags) {
    GpuDevice device;
    TapLog log;
    device.attachRecordTap(std::make_unique<RecordingTap>(log));
    device.writeGp1(0x08000024, 0);  // 480-line interlace
    device.writeGp1(0x05000000 | (1u << 10), 0);
    // The first word packs both flips (0x3000), texture mode 3 (0x180), blend 2 (0x40) and page
    // 0x13, which is column 3 and the lower half. The window word holds mask x 1, mask y 2, offset
    // x 3 and offset y 4. The area runs from (1, 2) to (3, 4).
    for (std::uint32_t w : {0xE1003000 | 0x180 | 0x40 | 0x13, 0xE2000000 | 1 | (2 << 5) | (3 << 10) | (4 << 15),
                            0xE3000000 | (2u << 10) | 1, 0xE4000000 | (4u << 10) | 3, 0xE5000000 | 0x7FF, 0xE6000002})
        device.writeGp0(w, {});
    // These references point into the log's vector. The next word handed over may make it
    // reallocate, so s and d must not be used after the writeGp0 further down; the checks there
    // call back() again.
    const DeviceSnapshot& s = log.snapshots.back();
    const DeviceDrawState& d = s.drawState;
    EXPECT_EQ(d.areaX0, 1);
    EXPECT_EQ(d.areaY1, 4);
    // The offset is an 11-bit signed number, so 0x7FF means -1.
    EXPECT_EQ(d.offsetX, -1);
    EXPECT_EQ(d.pageX, 3 * 64);
    EXPECT_EQ(d.pageY, 256);
    EXPECT_EQ(d.texDepth, 2);  // texture mode 3 is reported as 15-bit
    EXPECT_EQ(d.blend, 2);
    EXPECT_EQ(d.windowMaskX, 1u);
    EXPECT_EQ(d.windowOffsetY, 4u);
    EXPECT_FALSE(d.maskSet);
    EXPECT_TRUE(d.maskCheck);
    EXPECT_EQ(d.skipField, 1);  // (field_ram_readout 0 + display y 1) & 1
    EXPECT_EQ(s.shownField, 1);
    EXPECT_EQ(s.flipX, 1);
    EXPECT_EQ(s.flipY, 1);
    EXPECT_EQ(device.drawState(), d);

    // Bit 10 allows drawing to the displayed field, so no field is skipped any more and skipField
    // becomes -1. The shown field itself does not change.
    device.writeGp0(0xE1000400, {});
    EXPECT_EQ(log.snapshots.back().drawState.skipField, -1);
    EXPECT_EQ(log.snapshots.back().shownField, 1);
}

TEST(GpuDevice, SaveAndLoadStateWithItsTimestamp) {
    GpuDevice device;
    TapLog log;
    device.attachRecordTap(std::make_unique<RecordingTap>(log));
    fill(device, 0xFFFFFF, 32, 8);
    // The time passed with a status read moves the device's clock, which is how the timestamp gets
    // its value.
    device.readGpuStat(1234);
    const std::vector<std::uint8_t> saved = device.saveState();
    const RunTimestamp stamp = device.runTimestamp();
    EXPECT_TRUE(stamp.valid);
    EXPECT_EQ(stamp.value, 1234u);

    fill(device, 0x000000, 32, 8);
    device.readGpuStat(99999);
    ASSERT_TRUE(device.loadState(saved, stamp));
    EXPECT_EQ(vramAt(device, 32, 8), 0x7FFF);
    EXPECT_EQ(device.runTimestamp().value, 1234u);
    EXPECT_EQ(log.calls.back(), "resyncAfterLoad");

    // An invalid stamp does not hand its number on: 555 is discarded and the clock restarts at 0.
    ASSERT_TRUE(device.loadState(saved, RunTimestamp{555, false}));
    EXPECT_FALSE(device.runTimestamp().valid);
    EXPECT_EQ(device.runTimestamp().value, 0u);

    // A refused stream leaves the timing clock and the tap alone.
    device.readGpuStat(10);
    log.calls.clear();
    const std::vector<std::uint8_t> garbage = {1, 2, 3};
    EXPECT_FALSE(device.loadState(garbage, RunTimestamp{7, true}));
    EXPECT_EQ(device.runTimestamp().value, 10u);
    EXPECT_TRUE(log.calls.empty());
}

TEST(GpuDevice, CaptureRgb) {
    GpuDevice device;
    device.loadImage(0, 0, 4, 1, std::vector<std::uint16_t>{0x7FFF, 0x0001, 0x7C00, 0x03E0}, 0);
    RgbImage image = device.captureRgb(0, 0, 2, 1, false);
    EXPECT_EQ(image.width, 2);
    // Five-bit channels are widened to the full eight-bit range: 31 gives 255, where a plain shift
    // would stop at 248, and 1 gives 8. Bytes come in the order red, green, blue.
    EXPECT_EQ(image.bytes, (std::vector<std::uint8_t>{255, 255, 255, 8, 0, 0}));
    image = device.captureRgb(2, 0, 1, 1, false);
    EXPECT_EQ(image.bytes, (std::vector<std::uint8_t>{0, 0, 255}));

    // 24-bit: the row is a byte stream from column x, low byte first.
    device.loadImage(1022, 3, 3, 1, std::vector<std::uint16_t>{0x2211, 0x4433, 0x6655}, 0);
    // Two 24-bit pixels take six bytes, which is three VRAM columns: 1022, 1023 and, after
    // wrapping, column 0 of the same row. Both the upload and the capture have to wrap alike.
    image = device.captureRgb(1022, 3, 2, 1, true);
    EXPECT_EQ(image.bytes, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));

    EXPECT_TRUE(device.captureRgb(0, 0, 0, 5, false).bytes.empty());
    // Guest-sized rectangles are brought to VRAM's size before anything is allocated.
    image = device.captureRgb(-5, -7, 100000, 100000, false);
    EXPECT_EQ(image.width, 1024);
    EXPECT_EQ(image.height, 512);
    EXPECT_EQ(image.bytes.size(), 1024u * 512 * 3);
}

TEST(GpuDevice, DisplayInfo) {
    GpuDevice device;
    DisplayInfo info = device.displayInfo();
    EXPECT_FALSE(info.enabled);
    EXPECT_EQ(info.width, 256u);
    EXPECT_EQ(info.height, 240u);
    EXPECT_EQ(info.fullHeight, 240u);
    EXPECT_EQ(info.verticalOffset, 0);

    device.writeGp1(0x03000000, 0);
    device.writeGp1(0x08000027, 0);  // 640 wide, 480-line interlace
    // The start column is odd on purpose: the low bit is dropped, so x is reported as 0x20.
    device.writeGp1(0x05000000 | (16u << 10) | 0x21, 0);
    info = device.displayInfo();
    EXPECT_TRUE(info.enabled);
    EXPECT_EQ(info.width, 640u);
    EXPECT_EQ(info.height, 480u);
    EXPECT_EQ(info.fullHeight, 480u);
    EXPECT_EQ(info.verticalOffset, 0);
    EXPECT_EQ(info.x, 0x20u);
    EXPECT_EQ(info.y, 16u);

    device.writeGp1(0x08000058, 0);  // PAL, 368 wide, 24-bit
    device.writeGp1(0x07000000 | (0x20u << 10) | 0x30, 0);
    info = device.displayInfo();
    EXPECT_EQ(info.width, 368u);
    // The range from 0x30 to 0x20 is empty and must give 0 rather than wrap to a huge unsigned
    // height.
    EXPECT_EQ(info.height, 0u);  // VertEnd before VertStart
    EXPECT_EQ(info.fullHeight, 288u);
    EXPECT_EQ(info.verticalOffset, 0x30 - 20);
    EXPECT_TRUE(info.pal);
    EXPECT_TRUE(info.colour24);
    EXPECT_EQ(device.drawAreaOrigin(), (std::pair<std::int32_t, std::int32_t>{0, 0}));
}

// The walk's hand-offs carry the draw state of the device they are made on, also when another
// machine's device ran last; the bucket and the slot reach the tap as given.
TEST(GpuDevice, WalkHandOffsCarryTheirOwnDevicesDrawState) {
    GpuDevice walked, other;
    TapLog log;
    walked.attachRecordTap(std::make_unique<RecordingTap>(log));
    walked.writeGp0(0xE5000000 | 12, {});
    other.writeGp0(0xE5000000 | 99, {});
    log.calls.clear();

    walked.openTableWalk(0x80100000);
    // The other device takes the turn again before each bucket hand-off, each time with a new
    // offset. A hand-off that used whatever state was current would report 98 or 97 instead of 12.
    other.writeGp0(0xE5000000 | 98, {});
    const BucketRef bucket{.table = 2, .slot = 40};
    walked.setAssignedBucket(&bucket, true);
    other.writeGp0(0xE5000000 | 97, {});
    walked.setAssignedBucket(nullptr, false);
    walked.closeTableWalk();
    FrameRecord slot;
    walked.takeRecord(slot);

    EXPECT_EQ(log.calls, (std::vector<std::string>{"openTableWalk", "setBucket", "setBucket", "closeTableWalk",
                                                   "takeRecord"}));
    // One draw state from opening the walk and one from each of the two bucket calls; closing the
    // walk and taking the record carry none.
    ASSERT_EQ(log.drawStates.size(), 3u);
    for (const DeviceDrawState& d : log.drawStates) EXPECT_EQ(d.offsetX, 12);
    using Reported = std::pair<const BucketRef*, bool>;
    EXPECT_EQ(log.buckets, (std::vector<Reported>{{&bucket, true}, {nullptr, false}}));
    EXPECT_EQ(log.slot, &slot);

    // Without a tap the hand-offs do nothing.
    GpuDevice bare;
    bare.setAssignedBucket(&bucket, true);
    bare.takeRecord(slot);
    bare.openTableWalk(0);
    bare.closeTableWalk();
    // With no tap to ask, the device answers true, the opposite of what RecordingTap returns.
    EXPECT_TRUE(bare.recordHasContent());
}

// Checks, at every GP0 word, the snapshot the device hands over against the GPU as it stands:
// the device keeps the draw-state half of its snapshot across words that run no command, so
// everything else that moves the GPU state must make it take that half afresh.
struct Freshness {
    // Counted across taps: the test replaces its tap in mid-run, so the count and the first
    // failure are kept outside it.
    int words = 0;
    std::string stale;  // the first word whose snapshot disagreed
};

class FreshnessTap final : public RecordTapPort {
public:
    explicit FreshnessTap(Freshness& seen) : seen_(seen) {}
    void reset() override {}
    void onGp0(std::uint32_t word, const Gp0Origin&, const DeviceSnapshot& given) override {
        // The tap is called during the device's own turn, so processState() is the state the given
        // snapshot should describe.
        const DeviceSnapshot fresh = snapshotOf(processState(), noteCounters(processState()));
        // commandsRun and wordDropped are left out, since they count since the start of an access
        // and the fresh snapshot takes its counters only now. VRAM and the CLUT cache are compared
        // by address, not by content.
        const bool same = given.drawState == fresh.drawState && given.texDisable == fresh.texDisable &&
                          given.texDisableAllowChange == fresh.texDisableAllowChange && given.flipX == fresh.flipX &&
                          given.flipY == fresh.flipY && given.dfe == fresh.dfe &&
                          given.shownField == fresh.shownField && given.clutTag == fresh.clutTag &&
                          given.transferPhase == fresh.transferPhase && given.fifoWords == fresh.fifoWords &&
                          given.vram.data() == fresh.vram.data() && given.clutCache.data() == fresh.clutCache.data();
        ++seen_.words;
        if (!same && seen_.stale.empty()) seen_.stale = std::format("word {} (0x{:08X})", seen_.words, word);
    }
    void onGp1(const DeviceSnapshot&) override {}
    void verifyDrawState(const DeviceSnapshot&) override {}
    void resetCommand(const DeviceSnapshot&) override {}
    void resyncAfterLoad(const DeviceSnapshot&) override {}
    void noteRecordStartLine(std::uint64_t) override {}
    void setRecordFieldStamp(std::uint32_t) override {}
    void openTableWalk(std::uint32_t, const DeviceDrawState&) override {}
    void closeTableWalk() override {}
    void setBucket(const BucketRef*, bool, const DeviceDrawState&) override {}
    void takeRecord(FrameRecord&) override {}
    bool recordHasContent() const override { return false; }

private:
    Freshness& seen_;
};

TEST(GpuDevice, EverySnapshotHoldsTheGpuAsItStandsAfterTheWord) {
    GpuDevice device, other;
    Freshness seen;
    device.attachRecordTap(std::make_unique<FreshnessTap>(seen));
    const std::vector<std::uint8_t> start = device.saveState();
    // A fixed seed with plain remainders gives the same sequence on every platform, which the
    // standard's distributions do not promise, so a reported word number can be reached again.
    std::mt19937 random(39);
    std::uint64_t time = 0;
    // Between the words, everything else that changes the GPU: GP1 words (among them the resets,
    // 480-line interlace, display start and the texture-disable permission), timing that moves
    // the shown field, status and read-back reads, another device's turn, and state loads with
    // and without a tap attached. The
    // words are state commands and parts of fills and textured triangles, so that many arrive
    // while a command is still collecting.
    const std::uint32_t gp1[] = {0x00000000, 0x01000000, 0x08000024, 0x08000000, 0x05000400, 0x05000000,
                                 0x09000001, 0x09000000, 0x03000000, 0x10000002};
    const std::uint32_t triangle[] = {0x25808080, 0x00100010, 0x7FC00000, 0x00100040, 0x018A0000, 0x00400010, 0};
    for (int step = 0; step < 3000; ++step) {
        const std::uint32_t pick = random() % 16;
        const auto value = static_cast<std::uint32_t>(random());
        if (pick < 5) {
            device.writeGp0((0xE1u + value % 6) << 24 | (value >> 8 & 0xFFFF), {});
        } else if (pick < 8) {
            // Words are picked in random order, with bit 20 flipped at random, so triangles are
            // often begun, mixed up or left incomplete.
            device.writeGp0(triangle[value % 7] ^ (value & 0x00100000), {});
        } else if (pick < 9) {
            device.writeGp0(value % 3 == 0 ? 0x02000000 | (value & 0xFFFFFF) : 0x00040004, {});
        } else if (pick < 12) {
            device.writeGp1(gp1[value % std::size(gp1)], time);
        } else if (pick < 13) {
            // Time only moves forward, by less than 700000 a step.
            time += value % 700000;
            device.runUntil(time);
        } else if (pick < 14) {
            device.readGpuStat(time);
            device.readGpuRead();
        } else if (pick < 15) {
            other.writeGp0(0xE1000000 | (value & 0x3FFF), {});
        } else if (value % 8 == 0) {
            // Passing the device's own timestamp keeps its clock in step with time, although the
            // rest of the state goes back to the start.
            ASSERT_TRUE(device.loadState(start, device.runTimestamp()));
        } else if (value % 8 == 1) {
            // An offset that a state load, made while no tap is attached, takes back before the
            // first word of a fill.
            device.writeGp0(0xE5000001 | (value >> 8 & 0x3FFFFE), {});
            // Without a tap the load has nobody to tell, so a draw state kept from before it could
            // survive. The offset just written has its lowest bit set and so differs from the
            // starting 0, and the fill word below runs no command that would refresh it.
            device.attachRecordTap(nullptr);
            ASSERT_TRUE(device.loadState(start, device.runTimestamp()));
            device.attachRecordTap(std::make_unique<FreshnessTap>(seen));
            device.writeGp0(0x02000000, {});
        }
    }
    // An empty stale string would also result if the tap were never called. About nine steps in
    // sixteen send a GP0 word to this device, some 1700 of 3000, so 1000 leaves a wide margin.
    EXPECT_GT(seen.words, 1000);
    EXPECT_EQ(seen.stale, "");
}

// The machine reaches the device only through its GPU port.
TEST(GpuDevice, ServesAsTheMachinesGpu) {
    const Core::GpuFactory factory = makeGpuDevice;
    auto hardware = makeGameHardware(nullptr, factory);
    GpuPort* port = hardware->core.gpu();
    ASSERT_NE(port, nullptr);
    port->writeGp0(0xE3000000 | 7, {});
    // Asks for the top left corner of the drawing area, so the next read must return the 7 that
    // the GP0 word set.
    port->writeGp1(0x10000003, 0);
    EXPECT_EQ(port->readGpuRead(), 7u);
    // Bit 26 reports that the GPU is ready to take a command word.
    EXPECT_NE(port->readGpuStat(0) & (1u << 26), 0u);
}

}  // namespace
}  // namespace psx::gpu::test
