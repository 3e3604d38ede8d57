/*
 * Decides whether two frame records draw the same picture, by sorting their primitives into groups
 * and comparing each group's count and hash. buildGroups forms the groups by writer and ordering
 * table, and primitiveHash reduces each primitive to a value independent of its draw offset.
 * compare matches the groups of both records and leaves one finding per difference; no findings
 * means the picture stood still. The newer record's groups are kept between calls, so consecutive
 * comparisons build only one side.
 */
#include "present/presenter/playcheck_groups.hpp"

#include <algorithm>
#include <bit>

#include "support/log.hpp"

namespace psx::present {

namespace {

// Passes through 32 unsigned bits so a negative value does not spread into the upper half of a
// packed word: -1 becomes 0xFFFFFFFF.
std::uint64_t u32(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Without a writer table, or for an id it does not know, the writer fields keep their defaults and
// primitives are told apart by table alone.
PrimitiveGroup keyOf(const RecordPrimitive& primitive, const debug::OwnerWriterPort* owners) {
    PrimitiveGroup key;
    if (owners != nullptr) {
        if (const auto writer = owners->writer(primitive.owner)) {
            key.writerKind = writer->kind;
            // An entry of 0 means unknown, so the program counter stands in for it.
            key.writerEntry = static_cast<std::int32_t>(writer->entry != 0 ? writer->entry : writer->pc);
            key.writerFunction = static_cast<std::int32_t>(writer->function);
        }
    }
    key.table = primitive.bucket ? static_cast<std::int16_t>(primitive.bucket->table) : std::int16_t{-1};
    return key;
}

// A first bucket still at ~0u means no primitive of the group had a bucket; it is reported as 0.
debug::OwnerNote findingOf(const PrimitiveGroup& group, std::int32_t primitives) {
    return {.reason = static_cast<std::uint8_t>(group.writerKind != 0 ? 1 : 0),
            .cause = 0,
            .writer = group.owner,
            .writerWord = 0,
            .table = group.table,
            .firstBucket = group.firstBucket == ~0u ? 0 : static_cast<std::int32_t>(group.firstBucket),
            .lastBucket = static_cast<std::int32_t>(group.lastBucket),
            .primitives = primitives,
            .wordAddress = group.wordAddress,
            .command = group.command};
}

// The result points into the vector and is valid only until the vector grows.
const PrimitiveGroup* findKey(const std::vector<PrimitiveGroup>& groups, const PrimitiveGroup& key) {
    const auto it = std::ranges::find_if(groups, [&](const PrimitiveGroup& group) { return group.sameKey(key); });
    return it != groups.end() ? &*it : nullptr;
}

}  // namespace

// Positions are taken relative to the draw offset, so the same picture drawn into another buffer
// hashes alike: x = 340 with offset 320 and x = 20 with offset 0 both give 20.
std::uint64_t primitiveHash(const FrameRecord& record, const RecordPrimitive& p) {
    const DrawState& s = p.drawState;
    const std::int32_t ox = s.offsetX, oy = s.offsetY;
    std::uint64_t h = 0;
    h = combineHash(h, p.command);
    h = combineHash(h, p.shape + std::uint64_t{p.vertexCount} * 256);
    h = combineHash(h, std::uint64_t{p.width} | std::uint64_t{p.height} << 16 | std::uint64_t{p.flipX} << 32 |
                           std::uint64_t{p.flipY} << 33);
    // The second bound keeps the loop inside the vertex array if the count exceeds it.
    for (std::uint32_t i = 0; i < p.vertexCount && i < p.vertices.size(); ++i) {
        const RecordVertex& v = p.vertices[i];
        h = combineHash(h, u32(v.y - oy) | u32(v.x - ox) << 32);
        h = combineHash(h, (std::uint64_t{v.r} | std::uint64_t{v.g} << 8 | std::uint64_t{v.b} << 16 |
                            std::uint64_t{v.u} << 24) |
                               std::uint64_t{v.v} << 32);
        // Compares the exact bit patterns, so even the smallest subpixel movement changes the
        // hash.
        h = combineHash(h, std::uint64_t{std::bit_cast<std::uint32_t>(v.subY)} |
                               std::uint64_t{std::bit_cast<std::uint32_t>(v.subX)} << 32);
    }
    // Packs the clip area into four 16-bit lanes; the masks keep a negative X from spilling into
    // the Y above it.
    h = combineHash(h, u32(((s.areaX0 - ox) & 0xFFFF) | ((s.areaY0 - oy) << 16)) + (u32((s.areaX1 - ox) & 0xFFFF) << 32) +
                           (u32(s.areaY1 - oy) << 48));
    h = combineHash(h, u32((s.pageX & 0xFFFF) | (s.pageY << 16)) + (u32(s.texDepth & 15) << 32) +
                           (u32(s.blend & 15) << 36));
    h = combineHash(h, p.clutAttribute);
    // The palette's contents count as well as its position, so a colour animation in place is seen
    // as a change.
    for (const std::uint16_t halfword : record.clutOf(p)) h = combineHash(h, halfword);
    return h;
}

void buildGroups(const FrameRecord& record, const debug::OwnerWriterPort* owners, std::vector<PrimitiveGroup>& groups) {
    groups.clear();
    // Remembers the group of the previous primitive, which spares the search for runs with one
    // key. It is an index because emplace_back may move the groups.
    std::size_t last = 0;
    for (const RecordEntry& entry : record.entries) {
        const RecordPrimitive* primitive = entry.primitive();
        if (primitive == nullptr) continue;
        const PrimitiveGroup key = keyOf(*primitive, owners);
        if (last >= groups.size() || !groups[last].sameKey(key)) {
            const PrimitiveGroup* found = findKey(groups, key);
            last = found != nullptr ? static_cast<std::size_t>(found - groups.data()) : groups.size();
            if (found == nullptr) {
                PrimitiveGroup& added = groups.emplace_back(key);
                // These details come from the group's first primitive and serve to describe it in
                // a finding.
                added.owner = primitive->owner;
                added.wordAddress = primitive->wordAddress;
                added.command = primitive->command;
            }
        }
        PrimitiveGroup& group = groups[last];
        // Hashes are chained in record order within the group.
        group.hash = combineHash(group.hash, primitiveHash(record, *primitive));
        ++group.primitives;
        if (primitive->bucket) {
            const std::uint32_t slot = primitive->bucket->slot;
            group.firstBucket = std::min(group.firstBucket, slot);
            group.lastBucket = std::max(group.lastBucket, slot);
        }
    }
}

bool PlaycheckGroups::compare(const FrameRecord& older, const FrameRecord& newer, const debug::OwnerWriterPort* owners) {
    // After comparing 10 with 12, a call for 12 and 14 reuses the groups of 12 by swapping; the
    // leftover groups are cleared when 14 is built.
    if (newerValid && newerSequence == older.sequence) olderGroups.swap(newerGroups);
    else buildGroups(older, owners, olderGroups);
    buildGroups(newer, owners, newerGroups);
    newerSequence = newer.sequence;
    newerValid = true;

    findings.clear();
    // New groups and those with another count or hash are reported with their new count, so
    // growing from 4 to 5 primitives yields a finding of 5.
    for (const PrimitiveGroup& group : newerGroups) {
        const PrimitiveGroup* before = findKey(olderGroups, group);
        if (before == nullptr || before->primitives != group.primitives || before->hash != group.hash)
            findings.push_back(findingOf(group, group.primitives));
    }
    // A group that vanished has no newer counterpart and is reported with 0 primitives.
    for (const PrimitiveGroup& group : olderGroups)
        if (findKey(newerGroups, group) == nullptr) findings.push_back(findingOf(group, 0));
    const bool still = findings.empty();
    vantor::log::logf(vantor::log::kDebug, "verdict", "record={}->{}: {} group(s), {} finding(s), still={}",
                      older.sequence, newer.sequence, newerGroups.size(), findings.size(), still);
    return still;
}

}  // namespace psx::present
