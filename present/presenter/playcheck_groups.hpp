#pragma once
// Tells whether the picture stood still between two records when the title made no in-betweens
// for the interval: the primitives of each record are grouped by the guest code that wrote them
// and the ordering table they came from, each group folds its primitives into one hash, and a
// group whose count or hash differs, or that appeared or vanished, is a finding.

#include <cstdint>
#include <vector>

#include "present/presenter/owner_ports.hpp"
#include "present/record/frame_record.hpp"

namespace psx::present {

struct PrimitiveGroup {
    // The key.
    std::uint8_t writerKind = 0;
    std::int32_t writerEntry = 0;
    std::int32_t writerFunction = 0;
    std::int16_t table = -1;  // -1: the primitives came from no bucket
    std::uint64_t hash = 0;
    std::int32_t primitives = 0;
    std::uint32_t firstBucket = ~0u;  // ~0: none
    std::uint32_t lastBucket = 0;
    // The group's first primitive.
    std::uint32_t owner = 0;
    std::uint32_t wordAddress = 0;
    std::uint8_t command = 0;

    bool sameKey(const PrimitiveGroup& other) const {
        return writerKind == other.writerKind && writerEntry == other.writerEntry &&
               writerFunction == other.writerFunction && table == other.table;
    }
};

// x XOR (v + golden ratio + (x << 6) + (x >> 2)) on 64 bits.
constexpr std::uint64_t combineHash(std::uint64_t x, std::uint64_t v) {
    return x ^ (v + 0x9E3779B97F4A7C15ull + (x << 6) + (x >> 2));
}

// Every field of the primitive and its draw state, positions relative to the drawing offset,
// and its CLUT from the record's pool.
std::uint64_t primitiveHash(const FrameRecord& record, const RecordPrimitive& primitive);

// The record's primitive groups in order of first appearance; without a writer table every
// writer is of kind 0.
void buildGroups(const FrameRecord& record, const debug::OwnerWriterPort* owners, std::vector<PrimitiveGroup>& groups);

class PlaycheckGroups {
public:
    // Whether the newer record drew what the older one did; the findings name what differs. The
    // newer record's groups are kept, so comparing the next pair in a row builds one list only.
    bool compare(const FrameRecord& older, const FrameRecord& newer, const debug::OwnerWriterPort* owners);

    std::vector<PrimitiveGroup> olderGroups;
    std::vector<PrimitiveGroup> newerGroups;
    std::uint64_t newerSequence = 0;
    bool newerValid = false;
    std::vector<debug::OwnerNote> findings;
};

}  // namespace psx::present
