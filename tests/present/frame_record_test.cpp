// The frame record's operations: its limits turn it incomplete once and for the rest of the
// frame, and its checks bound every pool index before trusting it.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "machine/section_reader.hpp"
#include "present/record/frame_record.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using namespace psx::present;

// Builds a one-vertex rectangle whose only variable parts are the CLUT index and the texture
// depth. Tests that need some other part to be at fault pass a CLUT index of -1, the value
// appendClut returns when it stores nothing, so that the CLUT is not what decides the result.
RecordPrimitive texturedWithClut(std::int32_t clutIndex, std::int32_t texDepth) {
    RecordPrimitive p;
    p.shape = kShapeRectangle;
    p.vertexCount = 1;
    p.textured = true;
    p.clutIndex = clutIndex;
    p.drawState.texDepth = texDepth;
    return p;
}

// A skip field of -1 stands for a fill without skipped lines; 0 and 1 are real values, so zero
// must not be read as "none".
RecordFill fillWithSkip(std::int32_t skipField) {
    RecordFill fill;
    fill.skipField = skipField;
    return fill;
}

RecordPrimitive primitiveWithSkip(std::int32_t skipField) {
    RecordPrimitive p = texturedWithClut(-1, 0);
    p.drawState.skipField = skipField;
    return p;
}

// A record with something in every sequence and every header field set.
FrameRecord populated(std::uint64_t sequence) {
    FrameRecord r;
    // The restart has to come first, because it clears the start field and the insets set below
    // it. The fill and the upload are both appended while the chain run is open, so the run covers
    // entries 0 to 2, the slot start marks entry 0 and the table exit marks entry 2.
    r.restart(sequence, true);
    r.noteStartField(77);
    r.insets = {1, 2, 3, 4};
    r.openChainRun(0x80010000, DrawState{}, {});
    r.addSlotStart(BucketRef{1, 5}, true, DrawState{});
    r.append(RecordEntry{fillWithSkip(0)});
    r.appendClut(std::vector<std::uint16_t>(16, 0x7FFF));
    r.appendUpload(RecordUpload{.width = 2, .height = 1}, std::vector<std::uint16_t>{5, 6});
    r.addTableExit(1, DrawState{});
    r.closeChainRun();
    return r;
}

// These three builders vary only the entry indices, since those are what validate compares with
// the number of entries. Everything else keeps a neutral value.
SlotStart slotAt(std::uint64_t entryIndex) { return SlotStart{BucketRef{}, entryIndex, false, DrawState{}}; }
TableExit exitAt(std::uint64_t entryIndex) { return TableExit{0, entryIndex, DrawState{}}; }
ChainRun runOver(std::uint64_t first, std::uint64_t end) { return ChainRun{0, first, end, DrawState{}}; }

// Looks at the sequences alone. The header fields are left to each test, because restart resets
// the start field and insets while markIncomplete keeps them.
void expectEmptied(const FrameRecord& r) {
    EXPECT_TRUE(r.entries.empty());
    EXPECT_TRUE(r.clutPool.empty());
    EXPECT_TRUE(r.uploadPool.empty());
    EXPECT_TRUE(r.slotStarts.empty());
    EXPECT_TRUE(r.tableExits.empty());
    EXPECT_TRUE(r.chainRuns.empty());
}

TEST(FrameRecord, TheLastEntryFitsAndTheNextMarksTheRecordIncompleteForTheRestOfTheFrame) {
    FrameRecord r;
    r.restart(7, true);
    r.noteStartField(3);
    r.insets = {0, 0, 40, 40};
    const RecordEntry fill{RecordFill{}};
    // Fills the record exactly to its limit. The literal 262144 below pins the value of the
    // constant, so changing kMaxRecordEntries shows up here and in the expected log text.
    for (std::size_t i = 0; i < kMaxRecordEntries; ++i) r.append(fill);
    ASSERT_EQ(r.entries.size(), 262144u);
    EXPECT_TRUE(r.complete);

    const std::string log = machine_test::captureLog("", [&] {
        // This append is the one that crosses the limit: it drops what was recorded and logs the
        // warning. Every call after it meets a record that is already incomplete and must neither
        // store anything nor warn again.
        r.append(fill);
        EXPECT_FALSE(r.complete);
        r.append(fill);
        // The caller gets -1 in place of a pool index, so a primitive built from the result refers
        // to no CLUT rather than to a place in the emptied pool.
        EXPECT_EQ(r.appendClut(std::vector<std::uint16_t>(16)), -1);
        r.appendUpload(RecordUpload{.width = 1, .height = 1}, std::vector<std::uint16_t>{1});
        r.addSlotStart(BucketRef{}, false, DrawState{});
        r.addTableExit(0, DrawState{});
        r.openChainRun(0, DrawState{}, {});
    });
    EXPECT_FALSE(r.complete);
    expectEmptied(r);
    // A capacity of zero shows that the storage was released and not merely cleared, which size
    // checks alone could not tell.
    EXPECT_EQ(r.entries.capacity(), 0u);
    EXPECT_EQ(machine_test::countOf(log, "[record:warn] record 7 reached 262144 entries; it is marked incomplete"), 1u)
        << log;
    // Counts the bare word, so a second warning with different wording, such as one from a pool or
    // a table list, would be caught as well.
    EXPECT_EQ(machine_test::countOf(log, "incomplete"), 1u) << log;
    // What the record keeps of its frame.
    EXPECT_EQ(r.sequence, 7u);
    EXPECT_EQ(r.startField, 3u);
    EXPECT_EQ(r.insets[2], 40);
}

TEST(FrameRecord, EachTableListIsBoundedLikeTheEntriesSoThatEveryRecordReadsBack) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each adds to one
        // list and to no other, so the limit is reached with an empty entry list and each list is
        // shown to keep its own count.
        void (*add)(FrameRecord&);
    };
    const Case cases[] = {
        {"slot starts", [](FrameRecord& r) { r.addSlotStart(BucketRef{}, false, DrawState{}); }},
        {"table exits", [](FrameRecord& r) { r.addTableExit(0, DrawState{}); }},
        {"chain runs", [](FrameRecord& r) { r.openChainRun(0, DrawState{}, {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRecord r;
        r.restart(9, true);
        for (std::size_t i = 0; i < kMaxRecordEntries; ++i) c.add(r);
        ASSERT_TRUE(r.complete);
        std::vector<std::uint8_t> bytes;
        // A full list must survive a write and a read: if the reader's limit were even one lower
        // than the limit on adding, a record could be written that never loads. The chain runs are
        // never closed here, yet they stay valid, because an open run begins and ends at the same
        // entry, here 0.
        r.write(bytes);
        psx::state::SectionReader in{bytes.data(), bytes.size()};
        FrameRecord back;
        std::string error;
        EXPECT_TRUE(back.read(in, error)) << error;

        // One element more than the limit makes the record incomplete, and the warning names the
        // list that overflowed by the same text as the case.
        const std::string log = machine_test::captureLog("", [&] { c.add(r); });
        EXPECT_FALSE(r.complete);
        EXPECT_EQ(machine_test::countOf(log, std::string("[record:warn] record 9 reached 262144 ") + c.what +
                                                 "; it is marked incomplete"),
                  1u)
            << log;
    }
}

TEST(FrameRecord, PoolsTakeTheirLastHalfwordAndRefuseTheNext) {
    FrameRecord cluts;
    cluts.restart(9, true);
    // Sizing the pool directly spares 524287 appends. 8388592 is 16 short of 8388608, so one more
    // CLUT of 16 fits exactly and its index is the pool's old size.
    cluts.clutPool.resize(8388592);
    EXPECT_EQ(cluts.appendClut(std::vector<std::uint16_t>(16, 1)), 8388592);
    EXPECT_EQ(cluts.clutPool.size(), 8388608u);
    std::string log = machine_test::captureLog("", [&] {
        EXPECT_EQ(cluts.appendClut(std::vector<std::uint16_t>(16, 1)), -1);
    });
    EXPECT_FALSE(cluts.complete);
    expectEmptied(cluts);
    EXPECT_EQ(machine_test::countOf(log, "[record:warn] record 9 CLUT pool reached 8388608 halfwords; it is marked "
                                         "incomplete"),
              1u)
        << log;

    FrameRecord uploads;
    uploads.restart(10, true);
    // Leaves room for four halfwords, which the 2 by 2 upload uses up. Its offset is therefore
    // 8388608 - 4 = 8388604, and the single pixel that follows is already too much.
    uploads.uploadPool.resize(8388608 - 4);
    uploads.appendUpload(RecordUpload{.width = 2, .height = 2}, std::vector<std::uint16_t>{1, 2, 3, 4});
    ASSERT_EQ(uploads.entries.size(), 1u);
    EXPECT_EQ(std::get<RecordUpload>(uploads.entries[0].value).poolOffset, 8388604u);
    log = machine_test::captureLog("", [&] {
        uploads.appendUpload(RecordUpload{.width = 1, .height = 1}, std::vector<std::uint16_t>{5});
    });
    EXPECT_FALSE(uploads.complete);
    expectEmptied(uploads);
    EXPECT_EQ(machine_test::countOf(log, "[record:warn] record 10 upload pool reached 8388608 halfwords; it is marked "
                                         "incomplete"),
              1u)
        << log;
}

TEST(FrameRecord, AnUploadTakesThePoolOffsetWhereItsPixelsBegin) {
    FrameRecord r;
    r.restart(1, true);
    // The offset of 999 is there to be overwritten: appendUpload sets it to the pool's size before
    // the pixels go in, which is 0 for this upload. The other fields pass through unchanged.
    r.appendUpload(RecordUpload{.x = 4, .width = 3, .height = 1, .poolOffset = 999, .sourceAddress = 0x80001000},
                   std::vector<std::uint16_t>{7, 8, 9});
    // An upload without pixels still becomes an entry. It adds nothing to the pool, and its offset
    // is the size the first upload left behind, 3.
    r.appendUpload(RecordUpload{.width = 0, .height = 5, .poolOffset = 999}, {});
    ASSERT_EQ(r.entries.size(), 2u);
    const auto& first = std::get<RecordUpload>(r.entries[0].value);
    EXPECT_EQ(first.poolOffset, 0u);
    EXPECT_EQ(first.x, 4);
    EXPECT_EQ(first.sourceAddress, 0x80001000u);
    EXPECT_EQ(std::get<RecordUpload>(r.entries[1].value).poolOffset, 3u);
    EXPECT_EQ(r.uploadPool, (std::vector<std::uint16_t>{7, 8, 9}));
}

TEST(FrameRecord, RestartKeepsCapacityAndMarkIncompleteOnceReleasesIt) {
    FrameRecord r = populated(4);
    const std::size_t entryCapacity = r.entries.capacity();
    r.restart(5, true);
    expectEmptied(r);
    // Keeping the allocation lets a record that is reused for the next frame take as many entries
    // again without growing its storage.
    EXPECT_EQ(r.entries.capacity(), entryCapacity);
    EXPECT_FALSE(r.startField.has_value());
    EXPECT_EQ(r.insets, (std::array<std::int32_t, 4>{}));
    EXPECT_EQ(r.sequence, 5u);

    r = populated(6);
    r.markIncomplete();
    EXPECT_FALSE(r.complete);
    expectEmptied(r);
    EXPECT_EQ(r.clutPool.capacity(), 0u);
    EXPECT_EQ(r.startField, 77u);
    // Marking a second time must change nothing, so callers need not check complete first. The
    // start field of 77 has survived the first call, unlike after a restart.
    const FrameRecord before = r;
    r.markIncomplete();
    EXPECT_EQ(r, before);

    // Started incomplete: nothing is taken until the next restart.
    r.restart(8, false);
    r.append(RecordEntry{RecordFill{}});
    EXPECT_TRUE(r.entries.empty());
    // The start field is header data and is taken even when the record accepts no entries.
    r.noteStartField(12);
    EXPECT_EQ(r.startField, 12u);
}

TEST(FrameRecord, TableListsMarkTheEntryCountWhenTheyAreAdded) {
    FrameRecord r;
    r.restart(1, true);
    DrawState state;
    // A value other than the default lets the comparisons below tell a stored state from one that
    // was left out.
    state.offsetX = 16;
    // The expected marks follow from the entry count at each call: the run opens at 0, the slot
    // start comes after one entry and gets 1, and the exit and the closing of the run come after
    // three and get 3. An end index is thus one past the last entry.
    r.openChainRun(0x80020000, state, {});
    r.append(RecordEntry{RecordFill{}});
    r.addSlotStart(BucketRef{2, 300}, true, state);
    r.append(RecordEntry{RecordFill{}});
    r.append(RecordEntry{RecordFill{}});
    r.addTableExit(2, state);
    r.closeChainRun();
    r.noteStartField(40);
    // The first start field of a frame holds, so this second call is ignored until a restart
    // clears the value.
    r.noteStartField(41);

    ASSERT_EQ(r.chainRuns.size(), 1u);
    EXPECT_EQ(r.chainRuns[0], (ChainRun{0x80020000, 0, 3, state}));
    EXPECT_EQ(r.slotStarts, (std::vector<SlotStart>{{BucketRef{2, 300}, 1, true, state}}));
    EXPECT_EQ(r.tableExits, (std::vector<TableExit>{{2, 3, state}}));
    EXPECT_EQ(r.startField, 40u);

    // A run that has just been opened already has an end equal to its first entry, so the record
    // is consistent even if the run is never closed.
    r.openChainRun(0x80030000, state, {});
    EXPECT_EQ(r.chainRuns[1].first, 3u);
    EXPECT_EQ(r.chainRuns[1].end, 3u);
}

TEST(FrameRecord, BackAndPopBack) {
    FrameRecord r;
    EXPECT_EQ(r.back(), nullptr);
    // Removing from an empty record does nothing, so callers can pop without testing for an entry.
    // The record was never restarted, and the appends below show that a default-built one accepts
    // entries.
    r.popBack();
    r.append(RecordEntry{fillWithSkip(0)});
    r.append(RecordEntry{fillWithSkip(1)});
    ASSERT_NE(r.back(), nullptr);
    EXPECT_EQ(std::get<RecordFill>(r.back()->value).skipField, 1);
    r.popBack();
    EXPECT_EQ(std::get<RecordFill>(r.back()->value).skipField, 0);
    r.popBack();
    EXPECT_EQ(r.back(), nullptr);
}

TEST(FrameRecord, ClutOfSpansTheDepthsLengthInsideThePool) {
    FrameRecord r;
    r.clutPool.resize(300);
    // Each pool value equals its own index, so the first value of a returned span tells where the
    // span begins.
    for (std::size_t i = 0; i < r.clutPool.size(); ++i) r.clutPool[i] = static_cast<std::uint16_t>(i);
    struct Case {
        std::int32_t index, texDepth;
        std::size_t size;
    };
    // Depth 0 needs 16 colours, depths 1 and 2 need 256, and the whole length must fit in the 300.
    // So 44 + 256 = 300 is taken while 45 + 256 = 301 gives an empty span. The index -16 matters
    // because -16 + 16 = 0 is within the pool: testing the end alone would let it through, so the
    // sign needs its own test.
    const Case cases[] = {
        {16, 2, 256}, {44, 1, 256}, {45, 1, 0}, {284, 0, 16}, {285, 0, 0}, {-1, 0, 0}, {-16, 0, 0}, {300, 0, 0},
    };
    for (const Case& c : cases) {
        const auto clut = r.clutOf(texturedWithClut(c.index, c.texDepth));
        EXPECT_EQ(clut.size(), c.size) << c.index << " depth " << c.texDepth;
        if (!clut.empty()) EXPECT_EQ(clut.front(), c.index);
    }
}

TEST(FrameRecord, LastSkipFieldIsDecidedByTheLastPrimitiveOrFill) {
    struct Case {
        const char* name;
        std::vector<RecordEntry> entries;
        std::optional<std::uint32_t> expected;
    };
    // The scan runs from the back and passes over copies and uploads. The first primitive or fill
    // it meets decides, even when its skip field is -1: the result is then empty, although an
    // earlier entry holds a 1 or a 0.
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"copies and uploads only", {{RecordCopy{}}, {RecordUpload{}}}, std::nullopt},
        {"last primitive", {{fillWithSkip(0)}, {primitiveWithSkip(1)}, {RecordCopy{}}}, 1u},
        {"last fill", {{primitiveWithSkip(1)}, {fillWithSkip(0)}, {RecordUpload{}}}, 0u},
        {"a primitive without skipped lines stops the scan",
         {{fillWithSkip(1)}, {primitiveWithSkip(-1)}},
         std::nullopt},
        {"a fill without skipped lines stops the scan", {{primitiveWithSkip(0)}, {fillWithSkip(-1)}}, std::nullopt},
    };
    for (const Case& c : cases) {
        FrameRecord r;
        r.entries = c.entries;
        EXPECT_EQ(r.lastSkipField(), c.expected) << c.name;
    }
}

TEST(FrameRecord, SwapExchangesEveryField) {
    FrameRecord a = populated(1);
    FrameRecord b;
    b.restart(2, false);
    // Together with the other sequence number and the false complete flag, these insets make the
    // two records differ in header as well as in contents, so a field left out of the swap shows
    // in the comparisons.
    b.insets = {9, 9, 9, 9};
    const FrameRecord aBefore = a, bBefore = b;
    a.swap(b);
    EXPECT_EQ(a, bBefore);
    EXPECT_EQ(b, aBefore);
}

// A record read from a machine state is outside input: values no GP0 command can give are
// refused before the plan computes with them at up to eight times their size.
TEST(FrameRecord, ValidateRefusesValuesOutsideTheConsolesRange) {
    // Both builders start from an entry that passes and change one thing, so the outcome rests on
    // that change. Three vertices and a 1 by 1 size are needed because a count or width of zero is
    // refused by itself.
    const auto polygon = [](auto change) {
        RecordPrimitive p;
        p.vertexCount = 3;
        change(p);
        return RecordEntry{p};
    };
    const auto copy = [](auto change) {
        RecordCopy c;
        c.width = 1;
        c.height = 1;
        change(c);
        return RecordEntry{c};
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        RecordEntry entry;
        bool valid;
    };
    // Sub-pixel offsets must stay below 2 in size, and NaN must fail too: it compares false with
    // everything, so a test of the form "refuse if too large" would let it in. Positions and sizes
    // are bounded separately and not by their sum, which is why a copy 1024 wide to column 1023
    // and a fill 1024 wide from column 1008 are valid.
    const Case cases[] = {
        {"vertices at the ends of their range", polygon([](RecordPrimitive& p) {
             p.vertices[0].x = -2048;
             p.vertices[1].y = 2047;
             p.vertices[2].subX = -1.99f;
         }), true},
        {"a vertex past 2047", polygon([](RecordPrimitive& p) { p.vertices[2].x = 2048; }), false},
        {"a vertex near the end of i32", polygon([](RecordPrimitive& p) { p.vertices[0].y = -2147483600; }), false},
        {"an unused vertex is not read", polygon([](RecordPrimitive& p) { p.vertices[3].x = 1 << 30; }), true},
        {"a sub-pixel offset of 2", polygon([](RecordPrimitive& p) { p.vertices[1].subY = 2; }), false},
        {"a NaN sub-pixel offset", polygon([&](RecordPrimitive& p) { p.vertices[1].subX = nan; }), false},
        {"an infinite sub-pixel offset", polygon([&](RecordPrimitive& p) { p.vertices[0].subY = -inf; }), false},
        {"a rectangle wider than VRAM", polygon([](RecordPrimitive& p) {
             p.shape = psx::present::kShapeRectangle;
             p.vertexCount = 1;
             p.width = 1025;
         }), false},
        {"texture depth 3", polygon([](RecordPrimitive& p) { p.drawState.texDepth = 3; }), false},
        {"a drawing offset past 11 bits", polygon([](RecordPrimitive& p) { p.drawState.offsetX = 1024; }), false},
        {"a texture window past 5 bits", polygon([](RecordPrimitive& p) { p.drawState.windowMaskY = 32; }), false},
        {"a whole-VRAM copy", copy([](RecordCopy& c) { c.width = 1024, c.height = 512, c.dstX = 1023; }), true},
        {"a copy of width 0", copy([](RecordCopy& c) { c.width = 0; }), false},
        {"a copy past the last row", copy([](RecordCopy& c) { c.srcY = 512; }), false},
        {"a copy with a NaN sub-pixel", copy([&](RecordCopy& c) { c.sizeSub.x = nan; }), false},
        {"a fill of 1024 columns", {RecordFill{.x = 1008, .width = 1024, .height = 511}}, true},
        {"a fill of 512 rows", {RecordFill{.height = 512}}, false},
        {"an upload at a negative x", {RecordUpload{.x = -1}}, false},
        {"a backdrop far outside VRAM", {RecordBackdrop{.srcX = 1 << 28}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRecord r;
        r.restart(4, true);
        // Pushing straight into the list puts the entry there as a read would, without going
        // through append.
        r.entries.push_back(c.entry);
        std::string error;
        EXPECT_EQ(r.validate(error), c.valid) << error;
        if (!c.valid) {
            EXPECT_EQ(error, "frame record: an entry's position, size or draw state lies outside the console's range");
            EXPECT_TRUE(r.entries.empty());
        }
    }
}

TEST(FrameRecord, ValidateNamesTheFirstBrokenInvariantAndEmptiesTheRecord) {
    RecordUpload pastThePool{.width = 2, .height = 2, .poolOffset = 1};  // 4 pixels from 1 in a pool of 4
    // -1 times 0 is no pixels at all, so a test of the area alone would take this for an empty
    // upload; the sign of each side has to be checked.
    RecordUpload negative{.width = -1, .height = 0};
    RecordPrimitive badShape = texturedWithClut(-1, 0);
    badShape.shape = 3;
    RecordPrimitive noVertices = texturedWithClut(-1, 0);
    noVertices.vertexCount = 0;
    RecordPrimitive fiveVertices = texturedWithClut(-1, 0);
    fiveVertices.vertexCount = 5;
    const char* kUpload = "frame record: an upload's pixels lie past the pool";
    // One message covers shape, vertex count and CLUT, so a case that expects it must be wrong in
    // just the part it names.
    const char* kPrimitive = "frame record: a primitive's kind, vertex count or CLUT does not decode";
    const char* kLists = "frame record: a slot start, table exit or chain run lies past its entries";

    struct Case {
        const char* name;
        std::vector<RecordEntry> entries;
        std::vector<SlotStart> slotStarts;
        std::vector<TableExit> tableExits;
        std::vector<ChainRun> chainRuns;
        const char* error;  // null when valid
    };
    // The pools hold 16 CLUT entries and 4 pixels, so a CLUT of 16 at index 1 would end at 17 and
    // is refused. A mark may equal the number of entries, as slotAt(2) does with two, because it
    // can stand after the last one; slotAt(1) with none cannot. In the last case both ends lie
    // within the single entry, and only their order is wrong.
    const Case cases[] = {
        {"whole",
         {{texturedWithClut(0, 0)}, {RecordUpload{.width = 2, .height = 2}}},
         {slotAt(2)},
         {exitAt(2)},
         {runOver(0, 2)},
         nullptr},
        {"an empty upload past the pool",
         {{RecordUpload{.width = 0, .height = 7, .poolOffset = 900}}},
         {}, {}, {}, nullptr},
        {"an upload past the pool", {{pastThePool}}, {}, {}, {}, kUpload},
        {"a negative upload", {{negative}}, {}, {}, {}, kUpload},
        {"shape 3", {{badShape}}, {}, {}, {}, kPrimitive},
        {"no vertices", {{noVertices}}, {}, {}, {}, kPrimitive},
        {"five vertices", {{fiveVertices}}, {}, {}, {}, kPrimitive},
        {"a CLUT past the pool", {{texturedWithClut(1, 0)}}, {}, {}, {}, kPrimitive},
        {"a 256-entry CLUT in a pool of 16", {{texturedWithClut(0, 2)}}, {}, {}, {}, kPrimitive},
        {"a negative CLUT index", {{texturedWithClut(-2, 0)}}, {}, {}, {}, kPrimitive},
        {"the first failure decides", {{badShape}, {pastThePool}}, {}, {}, {}, kPrimitive},
        {"entries before lists", {{pastThePool}}, {slotAt(9)}, {}, {}, kUpload},
        {"a slot start past the end", {}, {slotAt(1)}, {}, {}, kLists},
        {"a table exit past the end", {}, {}, {exitAt(1)}, {}, kLists},
        {"a chain run past the end", {}, {}, {}, {runOver(0, 1)}, kLists},
        {"a chain run ending before it begins", {{RecordFill{}}}, {}, {}, {runOver(1, 0)}, kLists},
    };
    for (const Case& c : cases) {
        FrameRecord r;
        r.restart(5, true);
        r.clutPool.resize(16);
        r.uploadPool.resize(4);
        r.entries = c.entries;
        r.slotStarts = c.slotStarts;
        r.tableExits = c.tableExits;
        r.chainRuns = c.chainRuns;
        r.noteStartField(1);
        r.insets = {1, 1, 1, 1};
        const FrameRecord before = r;
        // The text is a marker: a valid record must leave the caller's error string alone, so only
        // the return value tells success.
        std::string error = "untouched";
        const bool valid = r.validate(error);
        EXPECT_EQ(valid, c.error == nullptr) << c.name;
        if (valid) {
            EXPECT_EQ(r, before) << c.name;
            EXPECT_EQ(error, "untouched") << c.name;
            continue;
        }
        EXPECT_EQ(error, c.error) << c.name;
        // A refused record equals a default-built one, which means that the sequence, start field
        // and insets go as well. markIncomplete, by contrast, keeps them.
        EXPECT_EQ(r, FrameRecord{}) << c.name;
    }
}

}  // namespace
