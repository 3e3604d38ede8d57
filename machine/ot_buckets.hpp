#pragma once
// Which ordering-table slot each node of a game's frame belongs to, for the frame record. Title
// code registers the layouts of its tables once and assigns loose nodes (packets linked into a
// slot) while it builds a frame; the walk of the next table looks nodes up and drops the
// assignments when it ends, so every frame assigns afresh.

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/device_ports.hpp"

namespace psx {

class OtBuckets {
public:
    struct Layout {
        std::uint16_t id = 0;
        std::uint32_t base = 0;  // masked to a main-RAM word address
        std::uint32_t count = 0;
        std::uint32_t stride = 0;  // bytes
        std::uint8_t uncounted = 0;  // non-zero: the table's buckets do not count
    };

    // A layout with the same base replaces the one registered before.
    void registerTable(std::uint16_t id, std::uint32_t base, std::uint32_t count, std::uint32_t stride,
                       std::uint8_t uncounted);
    void assign(std::uint32_t node, std::uint64_t bucket);
    void startSlot(std::uint64_t bucket, std::uint32_t node);

    // The slot of a node that lies inside a registered table: index << 32 | table id.
    std::optional<std::uint64_t> tableOf(std::uint32_t node) const;
    // The bucket of the node's latest assignment; only between sortForWalk and the walk's end.
    std::optional<std::uint64_t> bucketOf(std::uint32_t node) const;
    // The bucket of the first slot start at the node.
    std::optional<std::uint64_t> slotStartAt(std::uint32_t node) const;
    // Whether a bucket's table counts: its layout's flag is 0, or no layout has its id.
    bool counts(std::uint64_t bucket) const;

    // The start of a walk: sorts the assignments so that they may be looked up.
    void sortForWalk();
    void clearAssignments();
    bool ready() const { return ready_; }

    static BucketRef refOf(std::uint64_t bucket) {
        return BucketRef{.table = static_cast<std::uint16_t>(bucket), .slot = static_cast<std::uint32_t>(bucket >> 32)};
    }

private:
    struct Assignment {
        std::uint32_t node = 0;
        std::uint32_t sequence = 0;
        std::uint64_t bucket = 0;
    };
    struct SlotStart {
        std::uint32_t node = 0;
        std::uint64_t bucket = 0;
    };

    std::vector<Layout> layouts_;
    std::vector<Assignment> assignments_;
    std::vector<SlotStart> slotStarts_;
    bool ready_ = true;
};

}  // namespace psx
