// The record tap's part of a machine state: saved beside the GPU device's own state, loaded into
// a holder without touching the tap, and applied after the device's load.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/section_reader.hpp"
#include "tests/present/tap_rig.hpp"

namespace {

using namespace present_test;
using psx::present::FrameRecord;
using psx::present::RecordCanvas;
using psx::present::RecordTap;
using psx::present::RecordTapState;

// Two 64-bit numbers, the sequence of the record in progress and then the next one to hand out.
// The byte at index 16 is therefore the flag that says whether a record follows.
constexpr std::size_t kSequencesBytes = 16;
// The canvas part has a fixed size of 65618 bytes: a length and the 65536-byte map, a length and
// the 64-byte summary, then ten more bytes that end with the key. Only the record between the flag
// and the canvas varies, so its size is found by subtraction.
constexpr std::size_t kCanvasBytes = 4 + 65536 + 4 + 64 + 4 + 4 + 1 + 1;

// Draws a little of everything the record and the canvas keep.
void drawAFrame(TapRig& rig) {
    rig.device.noteRecordStartLine(12);
    // Page x 640 at 8 bits a texel, so one VRAM column holds two texels. The sprites below rely on
    // this depth.
    rig.gp0({0xE1000000 | 10 | 1 << 7, 0xE5000000 | 3});
    // One word carries the two pixels of a 2 x 1 upload. It has to come before the fill, because a
    // CPU-to-VRAM transfer clears the canvas and the fill would no longer count as freshly drawn.
    rig.gp0({0xA0000000, position(0, 300), 0x00010002, 0x12345678});
    rig.gp0({0x02102030, position(640, 0), 0x00100010});
    rig.gp0({0x65808080, position(100, 100), texel(0, 0, 0x4000), 0x00040004});  // captured: reads the fill
    // Texel 128 at 8 bits is column 640 + 64 = 704, and the rows start at 128, so this sprite
    // misses the 16 x 16 fill and stays a primitive.
    rig.gp0({0x65808080, position(200, 100), texel(128, 128, 0x4000), 0x00040004});
    rig.device.openTableWalk(0x80101000);
    rig.gp0({0x40FFFFFF, position(0, 0), position(30, 30)});
    rig.device.closeTableWalk();
}

std::vector<std::uint8_t> saveTap(const RecordTap& tap) {
    std::vector<std::uint8_t> out;
    tap.saveState(out);
    return out;
}

// Loading is given no tap, only a holder, so a refused stream cannot change a tap. The caller
// applies the holder with adoptState.
bool loadTap(const std::vector<std::uint8_t>& bytes, RecordTapState& holder, std::string& error) {
    psx::state::SectionReader in(bytes);
    return RecordTap::loadState(in, holder, error);
}

// A machine state's "gpu" section as far as the tap goes: the device, then the tap.
struct Saved {
    std::vector<std::uint8_t> device, tap;
    psx::gpu::RunTimestamp stamp;
};
Saved save(TapRig& rig) { return {rig.device.saveState(), saveTap(rig.tap()), rig.device.runTimestamp()}; }

// The device goes first because its load marks the tap's record incomplete and every pixel stale,
// which would undo an earlier adoptState. If the device refuses its bytes, the error text stays as
// it was.
bool restore(TapRig& rig, const Saved& saved, std::string& error) {
    if (!rig.device.loadState(saved.device, saved.stamp)) return false;
    RecordTapState holder;
    if (!loadTap(saved.tap, holder, error)) return false;
    rig.tap().adoptState(holder);
    return true;
}

TEST(RecordTapState, AnIdleTapRoundTripsItsRecordAndCanvas) {
    TapRig rig;
    // A fresh tap has sequence 1 and next sequence 2. Taking one record moves these to 2 and 3, so
    // the comparisons with the newly built rig below cannot pass by chance.
    rig.take();
    drawAFrame(rig);
    ASSERT_TRUE(rig.record().complete);
    // The upload, the fill, the captured sprite's upload at index 2, the other sprite and the
    // line. State words add no entries.
    ASSERT_EQ(rig.entries(), 5u);
    ASSERT_TRUE(std::holds_alternative<psx::present::RecordUpload>(rig.record().entries[2].value));
    const Saved saved = save(rig);
    EXPECT_EQ(saved.tap[kSequencesBytes], 1) << "the record follows";

    TapRig loaded;
    loaded.gp0({0x02000000, 0, 0x00010010});  // a frame of its own, which the load replaces
    std::string error;
    ASSERT_TRUE(restore(loaded, saved, error)) << error;
    EXPECT_EQ(loaded.record(), rig.record());
    EXPECT_EQ(loaded.tap().canvas(), rig.tap().canvas());
    EXPECT_EQ(loaded.tap().nextSequence(), rig.tap().nextSequence());
    EXPECT_TRUE(loaded.tap().inStep());

    // Both go on alike: the loaded canvas still knows the fill.
    for (TapRig* r : {&rig, &loaded}) r->gp0({0x65808080, position(300, 100), texel(4, 4, 0x4000), 0x00040004});
    // Texels 4..7 are columns 642 and 643, rows 4..7, inside the fill. Had the canvas come back
    // empty, this sixth entry would be a primitive.
    ASSERT_EQ(loaded.entries(), 6u);
    EXPECT_TRUE(std::holds_alternative<psx::present::RecordUpload>(loaded.record().entries.back().value));
    EXPECT_EQ(loaded.record().entries.back(), rig.record().entries.back());
    EXPECT_EQ(loaded.record().uploadPool, rig.record().uploadPool);
    EXPECT_EQ(loaded.take().sequence, rig.take().sequence);
    EXPECT_EQ(loaded.record().sequence, rig.record().sequence);
}

// Between the halves of a quad, out of step or with an incomplete record the tap saves its
// sequences alone; the loaded machine then presents the frame in progress as incomplete.
TEST(RecordTapState, ATapInTheMiddleOfACommandSavesNoRecord) {
    struct Case {
        const char* what;
        void (*prepare)(TapRig&);
    };
    const Case cases[] = {
        {"the fourth vertex pending", [](TapRig& r) { r.gp0({0x28000000, position(0, 0), position(8, 0), position(0, 8)}); }},
        {"a command's first word held", [](TapRig& r) { r.gp0({0x02000000}); }},
        {"an incomplete record", [](TapRig& r) {
             // A word sent during the VRAM-to-CPU transfer makes the tap lose step. The reset on
             // the next line brings it back in step, but the record stays incomplete, and that
             // alone must keep it out of the stream.
             r.gp0({0xC0000000, position(0, 0), 0x00010002, 0xE3000000});
             r.gp1(0x01000000);
         }},
    };
    for (const Case& c : cases) {
        TapRig rig;
        rig.take();
        // Puts an entry in the record before the interruption, so there is something to leave out.
        rig.gp0({0x02000000, 0, 0x00010010});
        c.prepare(rig);
        const Saved saved = save(rig);
        ASSERT_EQ(saved.tap.size(), kSequencesBytes + 1) << c.what;
        EXPECT_EQ(saved.tap[kSequencesBytes], 0) << c.what;

        TapRig loaded;
        std::string error;
        ASSERT_TRUE(restore(loaded, saved, error)) << c.what << ": " << error;
        // Sequences 2 and 3 come from the stream, since a fresh rig would show 1 and 2.
        EXPECT_EQ(loaded.record().sequence, 2u) << c.what;
        EXPECT_EQ(loaded.tap().nextSequence(), 3u) << c.what;
        EXPECT_FALSE(loaded.record().complete) << c.what;
        EXPECT_TRUE(loaded.record().entries.empty()) << c.what;
        loaded.take();
        EXPECT_EQ(loaded.record().sequence, 3u) << c.what;
    }
}

// The device's load alone forgets the frame: its record is incomplete and every pixel stale.
TEST(RecordTapState, ADeviceLoadMakesTheRecordIncompleteAndEveryPixelStale) {
    TapRig rig;
    const std::vector<std::uint8_t> device = rig.device.saveState();
    // Moves the page to x 640 after the save, so a shadow left alone by the load would not read 0
    // below.
    rig.gp0({0xE1000000 | 10 | 2 << 7});
    ASSERT_TRUE(rig.device.loadState(device, rig.device.runTimestamp()));
    EXPECT_FALSE(rig.record().complete);
    EXPECT_TRUE(rig.tap().inStep());
    EXPECT_EQ(rig.tap().shadow().pageX, 0) << "the shadow is the loaded device's";
    rig.take();
    rig.gp0({0x65808080, position(100, 100), texel(0, 0), 0x00040004});
    // Nothing was drawn on the sampled page, so only the stale marks left by the load can turn
    // this sprite into an upload.
    EXPECT_TRUE(std::holds_alternative<psx::present::RecordUpload>(rig.record().entries.back().value));
}

// Each refusal leaves the tap exactly as it was and the holder without a record.
TEST(RecordTapState, DamagedStreamsAreRefusedWithTheirMessage) {
    TapRig source;
    source.take();
    drawAFrame(source);
    const std::vector<std::uint8_t> good = saveTap(source.tap());
    const std::size_t recordBytes = good.size() - kSequencesBytes - 1 - kCanvasBytes;

    // The bytes are taken by value, so each damaged stream starts from an intact copy of the good
    // one.
    const auto put64 = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint64_t value) {
        std::memcpy(bytes.data() + at, &value, 8);
        return bytes;
    };
    const auto cut = [&](std::size_t size) { return std::vector<std::uint8_t>(good.begin(), good.begin() + size); };
    const std::uint64_t next = source.tap().nextSequence();
    const std::size_t canvasAt = kSequencesBytes + 1 + recordBytes;
    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    // The good stream holds sequence 2 and next 3. A sequence must lie below the next one, and the
    // record's own sequence, its first eight bytes, must match the tap's, so writing 3 - 2 = 1
    // there is refused. A cut inside the record reports the record decoder's own message.
    std::vector<Case> cases = {
        {"sequence equal to the next", put64(good, 0, next), "record tap: its sequences do not decode"},
        {"sequences cut", cut(12), "record tap: its sequences do not decode"},
        {"no flag", cut(kSequencesBytes), "record tap: the record in progress or its texture writes do not decode"},
        {"the record of another sequence", put64(good, kSequencesBytes + 1, next - 2),
         "record tap: the record in progress or its texture writes do not decode"},
        {"the record cut", cut(kSequencesBytes + 1 + 20), "frame record: its entry count does not decode"},
        {"no canvas", cut(canvasAt), "record tap: the record in progress or its texture writes do not decode"},
        {"the map cut", cut(canvasAt + 1000), "record tap: the record in progress or its texture writes do not decode"},
        {"the key cut", cut(good.size() - 1), "record tap: the record in progress or its texture writes do not decode"},
    };
    std::vector<std::uint8_t> oddMap = good;
    oddMap[canvasAt] = 0xFF;  // a map length other than 65536
    cases.push_back({"a map of another length", oddMap, "record tap: the record in progress or its texture writes do not decode"});
    std::vector<std::uint8_t> oddSummary = good;
    // The summary's length comes right after the map's four length bytes and its 65536 bytes.
    oddSummary[canvasAt + 4 + 65536] = 63;
    cases.push_back({"a summary of another length", oddSummary,
                     "record tap: the record in progress or its texture writes do not decode"});

    TapRig target;
    drawAFrame(target);
    const FrameRecord recordBefore = target.record();
    const RecordCanvas canvasBefore = target.tap().canvas();
    for (const Case& c : cases) {
        RecordTapState holder;
        // Starts with a record in the holder, so the check below shows that a refusal empties it.
        holder.record.emplace();
        std::string error;
        EXPECT_FALSE(loadTap(c.bytes, holder, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_FALSE(holder.record.has_value()) << c.what;
        EXPECT_EQ(target.record(), recordBefore) << c.what;
        EXPECT_EQ(target.tap().canvas(), canvasBefore) << c.what;
        // No record was taken from this rig, so it still has the fresh tap's next sequence.
        EXPECT_EQ(target.tap().nextSequence(), 2u) << c.what;
    }

    // Every shorter stream is refused.
    for (std::size_t size = 0; size < good.size(); size += size < canvasAt + 16 ? 1 : 4093) {
        // Cuts go byte by byte through the sequences, the flag, the record and the canvas' first
        // 16 bytes, then in steps of 4093 through the long map.
        RecordTapState holder;
        std::string error;
        EXPECT_FALSE(loadTap(cut(size), holder, error)) << "cut at " << size;
    }
}

TEST(RecordTapState, AStreamWithoutRecordLoadsTheSequencesAlone) {
    std::vector<std::uint8_t> bytes;
    psx::state::putU64(bytes, 7);
    // The next sequence need not directly follow the current one: 7 and 9 are accepted.
    psx::state::putU64(bytes, 9);
    psx::state::putBool(bytes, false);
    RecordTapState holder;
    std::string error;
    ASSERT_TRUE(loadTap(bytes, holder, error)) << error;
    EXPECT_EQ(holder.sequence, 7u);
    EXPECT_EQ(holder.nextSequence, 9u);
    EXPECT_FALSE(holder.record.has_value());
}

}  // namespace
