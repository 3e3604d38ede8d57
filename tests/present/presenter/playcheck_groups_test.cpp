// The still-picture check: the hash of a primitive over every drawn field, relative to the
// drawing offset; groups keyed by writer and ordering table; and the findings of a comparison.

#include "present/presenter/playcheck_groups.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using psx::debug::OwnerNote;
using psx::debug::WriterRecord;
using psx::present::FrameRecord;
using psx::present::PlaycheckGroups;
using psx::present::PrimitiveGroup;
using psx::present::RecordPrimitive;

// A lookup backed by a map the test fills. An id with no record gives nullopt rather than a
// default record, so an unknown writer stays distinguishable from one whose fields are zero.
class FakeWriters final : public psx::debug::OwnerWriterPort {
public:
    std::optional<WriterRecord> writer(std::uint32_t id) const override {
        const auto it = records.find(id);
        return it != records.end() ? std::optional(it->second) : std::nullopt;
    }
    std::map<std::uint32_t, WriterRecord> records;
};

// A textured rectangle at (90, 60) under a drawing offset of (100, 50), with an 8-bit CLUT.
RecordPrimitive rectangle() {
    // The fields that the hash cases alter start from set values, so that each alteration really
    // is one. The shape is a rectangle with one vertex: the size comes from width and height, not
    // from further vertices.
    RecordPrimitive p;
    p.command = 0x64;
    p.shape = psx::present::kShapeRectangle;
    p.vertexCount = 1;
    p.width = 16;
    p.height = 8;
    p.flipX = true;
    p.vertices[0] = {.x = 90, .y = 60, .r = 1, .g = 2, .b = 3, .u = 4, .v = 5, .subX = 0.25f, .subY = -0.5f};
    // Relative to this offset the vertex lies at (90 - 100, 60 - 50) = (-10, 10) and the drawing
    // area runs from (-10, 0) to (319, 239). Those differences are what must survive when the
    // offset moves.
    p.drawState.offsetX = 100;
    p.drawState.offsetY = 50;
    p.drawState.areaX0 = 90;
    p.drawState.areaY0 = 50;
    p.drawState.areaX1 = 419;
    p.drawState.areaY1 = 289;
    p.drawState.pageX = 320;
    p.drawState.pageY = 256;
    p.drawState.texDepth = 1;
    p.drawState.blend = 2;
    p.clutAttribute = 0x7F00;
    // Index 0 makes the CLUT start at the first entry of the record's pool, so this primitive has
    // to be hashed with a record that has 256 entries there, such as the one from withClut.
    p.clutIndex = 0;
    return p;
}

// Builds a record without entries whose pool holds exactly one 8-bit CLUT. The values are 0, 3, 6
// up to 765, so no two entries are equal and an entry read from the wrong place gives another
// colour.
FrameRecord withClut(std::uint64_t sequence) {
    FrameRecord record;
    record.sequence = sequence;
    for (std::uint16_t i = 0; i < 256; ++i) record.clutPool.push_back(static_cast<std::uint16_t>(i * 3));
    return record;
}

TEST(PlaycheckHash, EveryDrawnPropertyChangesTheHashAndTheDrawingOffsetDoesNot) {
    const FrameRecord record = withClut(1);
    // The reference hash. Each case below is measured against this one value, so both the record
    // and the untouched rectangle must stay as they are for the whole test.
    const std::uint64_t base = psx::present::primitiveHash(record, rectangle());
    // One alteration of the rectangle; `changes` tells whether the hash has to differ from the
    // reference afterwards.
    struct Case {
        const char* name;
        std::function<void(RecordPrimitive&)> change;
        bool changes;
    };
    // Each case touches a single property, so a failure names the one that the hash leaves out.
    // The last three are the opposite: a vertex beyond vertexCount, the origin of the primitive in
    // memory, and a common shift, none of which alters the picture.
    const Case cases[] = {
        {"command", [](RecordPrimitive& p) { p.command = 0x65; }, true},
        {"shape", [](RecordPrimitive& p) { p.shape = psx::present::kShapeLine; }, true},
        {"vertex count", [](RecordPrimitive& p) { p.vertexCount = 2; }, true},
        {"width", [](RecordPrimitive& p) { p.width = 17; }, true},
        {"height", [](RecordPrimitive& p) { p.height = 9; }, true},
        {"horizontal flip", [](RecordPrimitive& p) { p.flipX = false; }, true},
        {"vertical flip", [](RecordPrimitive& p) { p.flipY = true; }, true},
        {"x by one", [](RecordPrimitive& p) { ++p.vertices[0].x; }, true},
        {"y by one", [](RecordPrimitive& p) { ++p.vertices[0].y; }, true},
        {"red", [](RecordPrimitive& p) { p.vertices[0].r = 9; }, true},
        {"green", [](RecordPrimitive& p) { p.vertices[0].g = 9; }, true},
        {"blue", [](RecordPrimitive& p) { p.vertices[0].b = 9; }, true},
        {"u", [](RecordPrimitive& p) { p.vertices[0].u = 6; }, true},
        {"v", [](RecordPrimitive& p) { p.vertices[0].v = 6; }, true},
        {"sub-pixel x", [](RecordPrimitive& p) { p.vertices[0].subX = 0.5f; }, true},
        {"sub-pixel y", [](RecordPrimitive& p) { p.vertices[0].subY = 0.5f; }, true},
        {"area left edge", [](RecordPrimitive& p) { p.drawState.areaX0 = 91; }, true},
        {"area top edge", [](RecordPrimitive& p) { p.drawState.areaY0 = 51; }, true},
        {"area right edge", [](RecordPrimitive& p) { p.drawState.areaX1 = 418; }, true},
        {"area bottom edge", [](RecordPrimitive& p) { p.drawState.areaY1 = 288; }, true},
        {"texture page x", [](RecordPrimitive& p) { p.drawState.pageX = 384; }, true},
        {"texture page y", [](RecordPrimitive& p) { p.drawState.pageY = 0; }, true},
        {"texture depth", [](RecordPrimitive& p) { p.drawState.texDepth = 2; }, true},
        {"blend", [](RecordPrimitive& p) { p.drawState.blend = 3; }, true},
        {"CLUT attribute", [](RecordPrimitive& p) { p.clutAttribute = 0x7F10; }, true},
        {"the CLUT's place in the pool", [](RecordPrimitive& p) { p.clutIndex = -1; }, true},
        {"a vertex that is not drawn", [](RecordPrimitive& p) { p.vertices[2].x = 5; }, false},
        {"the writer and the word address", [](RecordPrimitive& p) { p.owner = 9, p.wordAddress = 0x1000; }, false},
        {"everything moved with the drawing offset",
         [](RecordPrimitive& p) {
             // The offset goes from (100, 50) to (132, 43) and the vertex from (90, 60) to (122,
             // 53), so the difference is still (-10, 10).
             p.drawState.offsetX += 32, p.drawState.offsetY -= 7;
             p.vertices[0].x += 32, p.vertices[0].y -= 7;
             // The area edges are absolute coordinates too and have to move along. Left behind,
             // the left edge would go from -10 to -42 relative to the offset, and the hash would
             // rightly change.
             p.drawState.areaX0 += 32, p.drawState.areaX1 += 32, p.drawState.areaY0 -= 7, p.drawState.areaY1 -= 7;
         },
         false},
    };
    for (const Case& c : cases) {
        // A new rectangle for each case keeps one alteration from leaking into the next.
        RecordPrimitive p = rectangle();
        c.change(p);
        // Comparing the inequality with the flag lets one assertion cover both directions: a hash
        // that misses a drawn field and a hash that takes in a field it should ignore.
        EXPECT_EQ(psx::present::primitiveHash(record, p) != base, c.changes) << c.name;
    }
    // The CLUT is 256 entries for 8-bit texels and 16 for 4-bit ones.
    const auto changedAt = [&](const RecordPrimitive& p, std::size_t entry) {
        FrameRecord other = record;
        other.clutPool[entry] ^= 1;
        return psx::present::primitiveHash(other, p) != psx::present::primitiveHash(record, p);
    };
    // Entry 255 is the last of an 8-bit CLUT that starts at 0, so a hash that stopped one entry
    // early would fail here.
    EXPECT_TRUE(changedAt(rectangle(), 255));
    RecordPrimitive fourBit = rectangle();
    // Depth 0 selects 4-bit texels, where the rectangle's own depth of 1 selects 8-bit ones. The
    // CLUT still starts at pool entry 0.
    fourBit.drawState.texDepth = 0;
    EXPECT_TRUE(changedAt(fourBit, 15));
    // With 16 entries, 15 is the last one read and 16 the first one past it. A change there
    // belongs to colours the primitive cannot show and must not count as a difference.
    EXPECT_FALSE(changedAt(fourBit, 16));
}

// Two writers, the second dispatched from an entry, each over a table and without one.
struct GroupRig {
    GroupRig() {
        // The first writer has entry 0, which makes its group fall back to the pc. The second has
        // a different pc, entry and function, so a test can tell which of the three ended up in a
        // field.
        writers.records[1] = {.kind = 0, .pc = 0x8001'0000, .entry = 0, .function = 0x8001'0000};
        writers.records[2] = {.kind = 2, .pc = 0x8002'0040, .entry = 0x8002'0000, .function = 0x8002'0010};
    }
    // The frame: writer 1 in table 0 slots 5 and 3, writer 2 without a bucket, writer 1 in slot 9.
    FrameRecord frame(std::uint64_t sequence) const {
        FrameRecord record;
        record.sequence = sequence;
        const auto add = [&](std::uint32_t owner, std::optional<psx::present::BucketRef> bucket, std::uint32_t address) {
            RecordPrimitive p = rectangle();
            // These records have no CLUT pool, so the index 0 set by rectangle() would point past
            // its end.
            p.clutIndex = -1;
            p.owner = owner;
            p.bucket = bucket;
            p.wordAddress = address;
            record.entries.push_back({p});
        };
        // The buckets come as 5, 3, 9, so the lowest is neither the first nor the last to appear.
        // A range taken from the order of the entries would give 5 to 9 instead of 3 to 9. Writer
        // 2 stands between the second and the third, so grouping by adjacent entries would split
        // writer 1 in two.
        add(1, psx::present::BucketRef{0, 5}, 0x100);
        add(1, psx::present::BucketRef{0, 3}, 0x110);
        add(2, std::nullopt, 0x200);
        add(1, psx::present::BucketRef{0, 9}, 0x120);
        return record;
    }
    FakeWriters writers;
};

TEST(PlaycheckGroups, GroupsAreKeyedByWriterAndTableInOrderOfFirstAppearance) {
    GroupRig rig;
    std::vector<PrimitiveGroup> groups;
    psx::present::buildGroups(rig.frame(1), &rig.writers, groups);
    // Four primitives become two groups: (writer 1, table 0) with three of them and (writer 2, no
    // table) with one.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].writerKind, 0);
    // Addresses from 0x80000000 up do not fit a positive int32, so the group keeps them as
    // negative numbers and the expected value needs the same cast.
    EXPECT_EQ(groups[0].writerEntry, static_cast<std::int32_t>(0x8001'0000));  // its pc: no entry
    EXPECT_EQ(groups[0].table, 0);
    EXPECT_EQ(groups[0].primitives, 3);
    EXPECT_EQ(groups[0].firstBucket, 3u);
    EXPECT_EQ(groups[0].lastBucket, 9u);
    // The address is that of the group's first primitive in the frame, at 0x100, and not that of
    // the one in the lowest bucket, at 0x110.
    EXPECT_EQ(groups[0].wordAddress, 0x100u);
    EXPECT_EQ(groups[1].writerKind, 2);
    EXPECT_EQ(groups[1].writerEntry, static_cast<std::int32_t>(0x8002'0000));
    EXPECT_EQ(groups[1].writerFunction, static_cast<std::int32_t>(0x8002'0010));
    EXPECT_EQ(groups[1].table, -1);
    EXPECT_EQ(groups[1].primitives, 1);
    // Without a bucket the lower bound is the largest unsigned value. Code that reads it has to
    // look at table == -1 first and not take it for a slot.
    EXPECT_EQ(groups[1].firstBucket, ~0u);
    EXPECT_EQ(groups[1].owner, 2u);

    // Without a writer table every writer is one of kind 0.
    psx::present::buildGroups(rig.frame(1), nullptr, groups);
    // The vector still held the two groups of the call above. A size of 2 shows that buildGroups
    // replaces its contents instead of appending, and that the groups stay apart by table even
    // though no writer can be looked up.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].primitives, 3);
    EXPECT_EQ(groups[1].table, -1);
    EXPECT_EQ(groups[1].writerEntry, 0);
}

TEST(PlaycheckGroups, ComparisonsNameTheGroupsThatChangedAppearedOrVanished) {
    GroupRig rig;
    const FrameRecord older = rig.frame(1);
    // An alteration of the newer frame and the findings it must give, in the order in which the
    // comparison lists them.
    struct Case {
        const char* name;
        std::function<void(FrameRecord&)> change;
        std::vector<OwnerNote> findings;
    };
    const OwnerNote firstWriter{.writer = 1, .table = 0, .firstBucket = 3, .lastBucket = 9, .primitives = 3,
                                .wordAddress = 0x100, .command = 0x64};
    // A note carries 0 for both buckets when the group has none, where the group itself holds ~0u
    // as its lower bound.
    const OwnerNote secondWriter{.reason = 1, .writer = 2, .table = -1, .firstBucket = 0, .lastBucket = 0,
                                 .primitives = 1, .wordAddress = 0x200, .command = 0x64};
    // A vanished group is reported with what it had in the older frame, except that its count of
    // primitives is 0.
    OwnerNote vanished = secondWriter;
    vanished.primitives = 0;
    // Erasing the second entry takes bucket 3 away. Buckets 5 and 9 remain, so the count drops to
    // 2 and the range starts at 5; the note describes the newer frame's group.
    OwnerNote fewer = firstWriter;
    fewer.primitives = 2;
    fewer.firstBucket = 5;
    // In the last case only the bucket of writer 2 changes. The table is part of the key, so going
    // from no table to table 1 makes a new group and loses the old one, and the new one is listed
    // first.
    const Case cases[] = {
        {"the same frame", [](FrameRecord&) {}, {}},
        {"one primitive moved by a pixel",
         [](FrameRecord& r) { ++r.entries[1].primitive()->vertices[0].x; }, {firstWriter}},
        {"a group that vanished", [](FrameRecord& r) { r.entries.erase(r.entries.begin() + 2); }, {vanished}},
        {"a group with a primitive fewer", [](FrameRecord& r) { r.entries.erase(r.entries.begin() + 1); }, {fewer}},
        {"a group that appeared and one that vanished",
         [](FrameRecord& r) { r.entries[2].primitive()->bucket = psx::present::BucketRef{1, 0}; },
         {OwnerNote{.reason = 1, .writer = 2, .table = 1, .primitives = 1, .wordAddress = 0x200, .command = 0x64}, vanished}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Apart from its sequence number this frame equals the older one until the case alters it,
        // so the first case also shows that the number is not compared.
        FrameRecord newer = rig.frame(2);
        c.change(newer);
        PlaycheckGroups groups;
        // The result is true exactly when there is nothing to report.
        EXPECT_EQ(groups.compare(older, newer, &rig.writers), c.findings.empty());
        EXPECT_EQ(groups.findings, c.findings);

        // The next comparison in a row starts from the groups it kept.
        FrameRecord next = rig.frame(3);
        // An object that has compared nothing yet must build both sides and serves as the
        // reference. Since `next` has the contents of `older`, an object that had wrongly kept the
        // older groups would see no difference in the altered cases, while this one does.
        PlaycheckGroups fresh;
        const bool still = fresh.compare(newer, next, &rig.writers);
        EXPECT_EQ(groups.compare(newer, next, &rig.writers), still);
        EXPECT_EQ(groups.findings, fresh.findings);
    }
}

}  // namespace
