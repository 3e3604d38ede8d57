// The frame record's serialised form: every field comes back, the byte layout is fixed, and
// every damaged stream is refused with its own detail and leaves an empty record.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/section_reader.hpp"
#include "present/record/frame_record.hpp"

namespace {

using namespace psx::present;

// A draw state whose every field differs from its default and from the others.
DrawState distinctState(std::int32_t base) {
    // The base keeps several states in one record apart: fullRecord uses 100, 200, 300 and 400, so
    // a state read back into the wrong item makes the records differ.
    DrawState s;
    s.areaX0 = base + 1;
    s.areaY0 = base + 2;
    s.areaX1 = base + 3;
    s.areaY1 = base + 4;
    // Negative, so that losing the sign on the way shows up.
    s.offsetX = -(base + 5);
    s.offsetY = base + 6;
    s.pageX = base + 7;
    s.pageY = base + 8;
    s.texDepth = 2;
    s.blend = 3;
    s.windowMaskX = 9;
    s.windowMaskY = 10;
    s.windowOffsetX = 11;
    s.windowOffsetY = 12;
    s.skipField = 1;
    s.maskSet = true;
    s.maskCheck = false;
    return s;
}

// Fills a polygon with values that are easy to tell apart. Of the paired flags only one is set,
// flipY but not flipX, so a swap would be noticed.
RecordPrimitive distinctPrimitive() {
    RecordPrimitive p;
    p.shape = kShapePolygon;
    p.vertexCount = 4;
    p.textured = true;
    p.semiTransparent = true;
    p.flipY = true;
    p.uiLayer = true;
    p.width = 0x3FF;
    p.height = 0x1FF;
    for (int i = 0; i < 4; ++i) {
        RecordVertex& v = p.vertices[i];
        v.x = -1000 + i;
        v.y = 500 - i;
        v.r = static_cast<std::uint8_t>(10 + i);
        v.g = static_cast<std::uint8_t>(20 + i);
        v.b = static_cast<std::uint8_t>(30 + i);
        v.u = static_cast<std::uint8_t>(40 + i);
        v.v = static_cast<std::uint8_t>(250 + i);
        // Gives -1.75, -0.75, 0.25 and 1.25, which a float holds exactly, so the records can be
        // compared with plain equality.
        v.subX = -1.75f + static_cast<float>(i);
        v.subY = 0.125f;
        v.depth = 1234.5f;
        v.extra = {0xDEADBEEF, static_cast<std::uint32_t>(i)};
    }
    // Names the start of the CLUT pool; fullRecord appends a palette before it adds this
    // primitive.
    p.clutIndex = 0;
    p.clutAttribute = 0x7ABC;
    p.drawState = distinctState(100);
    p.wordAddress = 0x80012344;
    p.nodeAddress = 0x80100000;
    p.writerPc = 0x800258F0;
    p.bucket = BucketRef{3, 0x12345};
    p.owner = 77;
    p.command = 0x2C;
    p.outlineFont = 2;
    return p;
}

// Builds a record with at least one of each kind of entry, plus a chain run, a slot start, a table
// exit and data in both pools. The chain run is opened before the entries and closed after them,
// so that it spans them all.
FrameRecord fullRecord() {
    FrameRecord r;
    // The sequence needs more than 32 bits, so a writer or reader that kept only the low half
    // would lose the leading 1.
    r.restart(0x1'0000'0005ull, true);
    r.noteStartField(0xABCDEF);
    r.insets = {-4, 5, 60, 70};
    r.openChainRun(0x80040000, distinctState(200), {.flipX = true});
    r.addSlotStart(BucketRef{1, 4095}, true, distinctState(300));
    const std::vector<std::uint16_t> clut(256, 0x8001);
    r.appendClut(clut);
    r.append(RecordEntry{distinctPrimitive()});
    // Mostly defaults, in contrast to the full polygon above, and it sets gouraud, which that one
    // leaves clear.
    RecordPrimitive line;
    line.shape = kShapeLine;
    line.vertexCount = 2;
    line.gouraud = true;
    r.append(RecordEntry{line});
    r.append(RecordEntry{RecordFill{.x = 16, .y = 511, .width = 1024, .height = 1, .color = 0x7FFF, .skipField = 0}});
    RecordCopy copy;
    copy.srcX = 1;
    copy.srcY = 2;
    copy.dstX = 3;
    copy.dstY = 4;
    copy.width = 1024;
    copy.height = 512;
    copy.maskCheck = true;
    copy.srcSub = {0.25f, -0.5f};
    copy.dstSub = {0.75f, 0};
    copy.sizeSub = {0, -0.125f};
    copy.bucket = BucketRef{9, 8};
    r.append(RecordEntry{copy});
    // The four halfwords are the pixels of the 2 by 2 upload and go to the upload pool.
    r.appendUpload(RecordUpload{.x = 5, .y = 6, .width = 2, .height = 2, .maskSet = true, .sourceAddress = 0x80020000},
                   std::vector<std::uint16_t>{1, 2, 0xFFFF, 0x8000});
    r.append(RecordEntry{RecordBackdrop{0, 248, 512, 224, 512, 0, 256, 224, 1, 0x03010304}});
    r.addTableExit(1, distinctState(400));
    r.closeChainRun();
    return r;
}

std::vector<std::uint8_t> bytesOf(const FrameRecord& r) {
    std::vector<std::uint8_t> out;
    r.write(out);
    return out;
}

struct ReadResult {
    bool ok;
    std::string error;
    FrameRecord record;
};

// Reads into a record that held something before, so that a refusal must empty it.
ReadResult readBack(const std::vector<std::uint8_t>& bytes, psx::gpu::RecordForm form = psx::gpu::RecordForm::Current) {
    ReadResult result{false, "", fullRecord()};
    psx::state::SectionReader in(bytes);
    result.ok = result.record.read(in, result.error, form);
    return result;
}

// Overwrites four bytes in place, lowest byte first, as the stream stores its numbers: 0x40001
// becomes 01 00 04 00. The vector must already reach at + 3.
void putAt(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Eight bytes of sequence, one for complete, five for the start field and sixteen for the four
// insets.
constexpr std::size_t kHeaderBytes = 30;
// The header, then 4 bytes of entry count, 8 for each of the two empty pools, and 4 each for the
// counts of slot starts, table exits and chain runs: 30 + 4 + 16 + 12 = 62.
constexpr std::size_t kEmptyRecordBytes = 62;

TEST(FrameRecordStream, AnEmptyRecordIsSixtyTwoBytesAndReadsBackEqual) {
    FrameRecord empty;
    // Neither value is the default, which is sequence 0 and complete, so the read has something to
    // restore.
    empty.restart(3, false);
    const std::vector<std::uint8_t> bytes = bytesOf(empty);
    ASSERT_EQ(bytes.size(), kEmptyRecordBytes);
    // Only the first 14 bytes are spelled out; the rest is covered by the size and by reading the
    // record back.
    const std::vector<std::uint8_t> header{3, 0, 0, 0, 0, 0, 0, 0, /*complete*/ 0, /*start field*/ 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    const ReadResult back = readBack(bytes);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.record, empty);
}

TEST(FrameRecordStream, EveryFieldOfEveryKindRoundTrips) {
    const FrameRecord original = fullRecord();
    const ReadResult back = readBack(bytesOf(original));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.record, original);
    // Writing the record again also catches a difference that the record's equality would not look
    // at.
    EXPECT_EQ(bytesOf(back.record), bytesOf(original));
}

// Adds one item to a fresh record and measures how much the stream grows. These records are only
// written, never read back, so they need not be valid.
TEST(FrameRecordStream, EachItemHasItsFixedSize) {
    struct Case {
        const char* name;
        void (*add)(FrameRecord&);
        std::size_t bytes;
    };
    // The leading 1 is the kind byte in front of each entry. A slot start, table exit and chain
    // run have none, and each of them includes a draw state of 62 bytes: fifteen 4-byte numbers
    // and two bools.
    const Case cases[] = {
        {"primitive", [](FrameRecord& r) { r.append(RecordEntry{RecordPrimitive{}}); }, 1 + 246},
        {"fill", [](FrameRecord& r) { r.append(RecordEntry{RecordFill{}}); }, 1 + 22},
        {"copy", [](FrameRecord& r) { r.append(RecordEntry{RecordCopy{}}); }, 1 + 57},
        {"upload", [](FrameRecord& r) { r.append(RecordEntry{RecordUpload{}}); }, 1 + 26},
        {"backdrop", [](FrameRecord& r) { r.append(RecordEntry{RecordBackdrop{}}); }, 1 + 40},
        {"slot start", [](FrameRecord& r) { r.addSlotStart({}, false, {}); }, 78},
        {"table exit", [](FrameRecord& r) { r.addTableExit(0, {}); }, 72},
        {"chain run", [](FrameRecord& r) { r.openChainRun(0, {}, {}); }, 84},
        {"CLUT", [](FrameRecord& r) { r.appendClut(std::vector<std::uint16_t>(16)); }, 32},
    };
    for (const Case& c : cases) {
        FrameRecord r;
        c.add(r);
        EXPECT_EQ(bytesOf(r).size(), kEmptyRecordBytes + c.bytes) << c.name;
    }
}

TEST(FrameRecordStream, DrawStateBytesPutTheSkippedFieldBeforeTheMaskBits) {
    FrameRecord r;
    DrawState state = distinctState(0);
    state.skipField = -1;
    state.maskSet = false;
    state.maskCheck = true;
    r.addSlotStart(BucketRef{0x0102, 0x03040506}, true, state);
    const std::vector<std::uint8_t> bytes = bytesOf(r);
    // Header, entry count, both pools, the slot start count; then present, table, slot, index, counted.
    const std::size_t slot = kHeaderBytes + 4 + 16 + 4;
    EXPECT_EQ(bytes[slot], 1);
    // The table takes two bytes and the slot four, lowest byte first, so 0x0102 starts with 0x02
    // and 0x03040506 with 0x06. The index fills the eight bytes up to the counted flag at 15.
    EXPECT_EQ(bytes[slot + 1], 0x02);
    EXPECT_EQ(bytes[slot + 3], 0x06);
    EXPECT_EQ(bytes[slot + 15], 1);
    const std::size_t at = slot + 16;
    // Copies the bytes out because the draw state starts at offset 70, which is not a multiple of
    // four.
    auto i32At = [&](std::size_t offset) {
        std::int32_t v;
        std::memcpy(&v, &bytes[at + offset], 4);
        return v;
    };
    // The values of distinctState(0) in stream order. The -5 is offsetX, and the final -1 is
    // skipField at offset 56, with the two mask bytes right after it at 60 and 61.
    const std::int32_t expected[] = {1, 2, 3, 4, -5, 6, 7, 8, 2, 3, 9, 10, 11, 12, -1};
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(i32At(4 * i), expected[i]) << "offset " << 4 * i;
    EXPECT_EQ(bytes[at + 60], 0);  // maskSet
    EXPECT_EQ(bytes[at + 61], 1);  // maskCheck
}

TEST(FrameRecordStream, ABoolIsTrueWhenItsByteIsNotZero) {
    FrameRecord r;
    r.restart(1, true);
    std::vector<std::uint8_t> bytes = bytesOf(r);
    // Byte 8 follows the eight bytes of the sequence. The flip bytes of a chain run are stricter:
    // there a 2 is refused.
    bytes[8] = 0x80;
    const ReadResult back = readBack(bytes);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(back.record.complete);
}

// Offsets into the stream of a record with one fill, a 16-halfword CLUT pool, no uploads, one
// slot start, one table exit and one chain run.
struct SmallLayout {
    // Each offset is the one before plus the size of what lies between, so a change in an item's
    // size must be made here as well. The sizes are those of EachItemHasItsFixedSize, and the end
    // comes to 351 bytes.
    static constexpr std::size_t entryCount = kHeaderBytes;
    static constexpr std::size_t kind = entryCount + 4;
    static constexpr std::size_t clutCount = kind + 1 + 22;
    // The pool's length in bytes, twice the halfword count before it: 32 for 16 halfwords.
    static constexpr std::size_t clutLength = clutCount + 4;
    static constexpr std::size_t uploadCount = clutLength + 4 + 32;
    static constexpr std::size_t slotCount = uploadCount + 8;
    static constexpr std::size_t exitCount = slotCount + 4 + 78;
    static constexpr std::size_t runCount = exitCount + 4 + 72;
    // The run's 84 bytes less its two flips, which come last in the stream.
    static constexpr std::size_t flipX = runCount + 4 + 82;
    static constexpr std::size_t end = flipX + 2;
};

// The order of the calls is not the order in the stream, which groups the items by type. The run
// is opened before the one fill and closed after it, so it covers exactly that entry.
std::vector<std::uint8_t> smallStream() {
    FrameRecord r;
    r.restart(21, true);
    r.openChainRun(1, {}, {.flipY = true});
    r.addSlotStart({}, false, {});
    r.append(RecordEntry{RecordFill{}});
    r.appendClut(std::vector<std::uint16_t>(16, 3));
    r.addTableExit(0, {});
    r.closeChainRun();
    std::vector<std::uint8_t> bytes = bytesOf(r);
    // Ties SmallLayout to what the writer really produces; if this fails, the damage cases would
    // hit the wrong bytes.
    EXPECT_EQ(bytes.size(), SmallLayout::end);
    return bytes;
}

// A cut inside a list is not reported by that list but at the next check: a cut in the slot starts
// is refused as table exits that do not decode, a cut in the table exits as chain runs, and a cut
// in the chain runs as a truncated record.
TEST(FrameRecordStream, DamagedStreamsAreRefusedWithTheirDetailAndLeaveAnEmptyRecord) {
    using L = SmallLayout;
    struct Case {
        const char* name;
        void (*damage)(std::vector<std::uint8_t>&);
        const char* error;
    };
    // Where a count is just over its limit, the stream is also grown to hold more bytes than the
    // count, so the limit itself must refuse it. The other oversized counts stay under the limit
    // but exceed what is left: 200 table exits against 160 remaining bytes.
    const Case cases[] = {
        {"cut inside the header", [](auto& b) { b.resize(20); }, "frame record: its entry count does not decode"},
        {"an entry count of 0x40001", [](auto& b) { putAt(b, L::entryCount, 0x40001); b.resize(1 << 20); },
         "frame record: its entry count does not decode"},
        {"an entry count beyond the bytes left", [](auto& b) { putAt(b, L::entryCount, 1000); },
         "frame record: its entry count does not decode"},
        {"kind 5", [](auto& b) { b[L::kind] = 5; }, "frame record: entry 0 of 1 does not decode"},
        {"kind 255", [](auto& b) { b[L::kind] = 255; }, "frame record: entry 0 of 1 does not decode"},
        {"a body cut short", [](auto& b) { putAt(b, L::entryCount, 2); b.resize(L::kind + 23 + 10); },
         "frame record: entry 1 of 2 does not decode"},
        {"a pool count above the limit", [](auto& b) { putAt(b, L::clutCount, 0x800001); b.resize(0x1100000); },
         "frame record: a pool's size does not decode"},
        {"a pool count beyond the bytes left", [](auto& b) { putAt(b, L::clutCount, 400); },
         "frame record: a pool's size does not decode"},
        {"an odd pool length", [](auto& b) { putAt(b, L::clutLength, 31); },
         "frame record: a pool's halfwords do not decode"},
        {"a pool length beyond the bytes left",
         [](auto& b) { putAt(b, L::clutCount, 200); putAt(b, L::clutLength, 400); },
         "frame record: a pool's halfwords do not decode"},
        {"cut before the upload pool", [](auto& b) { b.resize(L::uploadCount + 2); },
         "frame record: a pool's size does not decode"},
        {"cut in the slot start count", [](auto& b) { b.resize(L::slotCount + 3); },
         "frame record: its slot starts do not decode"},
        {"too many slot starts", [](auto& b) { putAt(b, L::slotCount, 0x40001); b.resize(1 << 20); },
         "frame record: its slot starts do not decode"},
        {"cut inside the slot starts", [](auto& b) { b.resize(L::slotCount + 40); },
         "frame record: its table exits do not decode"},
        {"cut inside the table exits", [](auto& b) { b.resize(L::exitCount + 40); },
         "frame record: its chain runs do not decode"},
        {"more table exits than bytes", [](auto& b) { putAt(b, L::exitCount, 200); },
         "frame record: its table exits do not decode"},
        {"cut inside the chain runs", [](auto& b) { b.resize(L::runCount + 40); }, "frame record: it is truncated"},
        {"a chain run past its entries", [](auto& b) { putAt(b, L::runCount + 4 + 4 + 8, 2); },
         "frame record: a slot start, table exit or chain run lies past its entries"},
        {"a flip byte of 2", [](auto& b) { b[L::flipX] = 2; },
         "frame record: a chain run's texture flip is neither 0 nor 1"},
        {"a flip byte of 0xFF", [](auto& b) { b[L::flipX + 1] = 0xFF; },
         "frame record: a chain run's texture flip is neither 0 nor 1"},
        {"cut inside the flips", [](auto& b) { b.resize(L::flipX + 1); }, "frame record: it is truncated"},
    };
    for (const Case& c : cases) {
        // A fresh stream for each case, so that one damage does not add to another.
        std::vector<std::uint8_t> bytes = smallStream();
        c.damage(bytes);
        const ReadResult back = readBack(bytes);
        EXPECT_FALSE(back.ok) << c.name;
        EXPECT_EQ(back.error, c.error) << c.name;
        // readBack starts from a full record, so equality with a default one shows that both the
        // old contents and anything already read are gone.
        EXPECT_EQ(back.record, FrameRecord{}) << c.name;
    }
    // The undamaged stream must read, or the refusals above would prove nothing about the damage.
    const ReadResult whole = readBack(smallStream());
    EXPECT_TRUE(whole.ok) << whole.error;
    EXPECT_EQ(whole.record.sequence, 21u);
}

// The form before chain runs carried the texture flips: the same record without the two flip
// bytes of its run reads back with both flips clear.
TEST(FrameRecordStream, TheFormWithoutRunFlipsReadsThemClear) {
    std::vector<std::uint8_t> bytes = smallStream();
    // The stream has a single run and its flips come last, so dropping the tail gives the older
    // form. With more runs, each would have its own two bytes to remove.
    bytes.erase(bytes.begin() + SmallLayout::flipX, bytes.end());
    const ReadResult back = readBack(bytes, psx::gpu::RecordForm::WithoutRunFlips);
    ASSERT_TRUE(back.ok) << back.error;
    ASSERT_EQ(back.record.chainRuns.size(), 1u);
    EXPECT_FALSE(back.record.chainRuns[0].flipX);
    EXPECT_FALSE(back.record.chainRuns[0].flipY);
    // smallStream sets flipY, so the clear flag above comes from the older form and not from the
    // record itself.
    const ReadResult current = readBack(smallStream());
    ASSERT_TRUE(current.ok) << current.error;
    EXPECT_TRUE(current.record.chainRuns[0].flipY);
    EXPECT_FALSE(readBack(bytes).ok) << "the current form needs the flip bytes";
}

TEST(FrameRecordStream, ARecordThatReadsButDoesNotValidateIsRefusedAndEmptied) {
    FrameRecord bad;
    bad.restart(40, true);
    RecordPrimitive p;
    p.shape = 3;
    p.vertexCount = 1;
    // Put straight into entries without going through append. The stream is whole and every byte
    // can be read, so the refusal comes from checking the finished record.
    bad.entries.push_back(RecordEntry{p});
    const ReadResult back = readBack(bytesOf(bad));
    EXPECT_FALSE(back.ok);
    EXPECT_EQ(back.error, "frame record: a primitive's kind, vertex count or CLUT does not decode");
    EXPECT_EQ(back.record, FrameRecord{});
    // The sequence is neither the 40 in the stream nor the one fullRecord had, and complete is
    // back to its default of true.
    EXPECT_EQ(back.record.sequence, 0u);
    EXPECT_TRUE(back.record.complete);
}

}  // namespace
