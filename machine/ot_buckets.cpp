/*
 * Maps node addresses to 64-bit buckets, which tableOf packs as a slot index in the high half and
 * a table id in the low 16 bits. Registered layouts answer by arithmetic and stay until replaced,
 * while assignments and slot starts gather in lists that clearAssignments empties. An assign
 * closes bucketOf until sortForWalk has run, so the order is assign, sort, look up, clear.
 */
#include "machine/ot_buckets.hpp"

#include <algorithm>
#include <cstdlib>

#include "support/log.hpp"

namespace psx {

namespace {

// Drops the segment bits and the two low bits, so 0x80012345 and 0x00012344 name the same node.
constexpr std::uint32_t kNodeMask = 0x1FFFFC;

}  // namespace

void OtBuckets::registerTable(std::uint16_t id, std::uint32_t base, std::uint32_t count, std::uint32_t stride,
                              std::uint8_t uncounted) {
    const Layout layout{.id = id, .base = base & kNodeMask, .count = count, .stride = stride, .uncounted = uncounted};
    for (Layout& existing : layouts_)
        if (existing.base == layout.base) {
            existing = layout;
            return;
        }
    layouts_.push_back(layout);
}

void OtBuckets::assign(std::uint32_t node, std::uint64_t bucket) {
    // The sequence is the list's length before the append; std::sort keeps no order among equals,
    // so this number is what puts a node's latest assignment last.
    assignments_.push_back(Assignment{.node = node & kNodeMask,
                                      .sequence = static_cast<std::uint32_t>(assignments_.size()),
                                      .bucket = bucket});
    ready_ = false;
}

void OtBuckets::startSlot(std::uint64_t bucket, std::uint32_t node) {
    slotStarts_.push_back(SlotStart{.node = node & kNodeMask, .bucket = bucket});
}

std::optional<std::uint64_t> OtBuckets::tableOf(std::uint32_t node) const {
    const std::uint32_t n = node & kNodeMask;
    for (const Layout& t : layouts_) {
        if (n < t.base || t.stride == 0) continue;
        const std::uint64_t offset = n - t.base;
        // The product is taken in 64 bits so that a large count cannot wrap it. With base 0x1000,
        // stride 4 and count 8, node 0x1008 gives index 2 and 0x1020 is past the end.
        if (offset < std::uint64_t{t.count} * t.stride && offset % t.stride == 0)
            return (offset / t.stride) << 32 | t.id;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> OtBuckets::bucketOf(std::uint32_t node) const {
    if (!ready_) {
        vantor::log::logf(vantor::log::kError, "ot", "an assigned bucket was asked for outside a walk");
        std::abort();
    }
    const std::uint32_t n = node & kNodeMask;
    // Sorted by (node, sequence): the last entry of the node is its latest assignment.
    const auto end = std::upper_bound(assignments_.begin(), assignments_.end(), n,
                                      [](std::uint32_t key, const Assignment& a) { return key < a.node; });
    if (end == assignments_.begin() || std::prev(end)->node != n) return std::nullopt;
    return std::prev(end)->bucket;
}

std::optional<std::uint64_t> OtBuckets::slotStartAt(std::uint32_t node) const {
    const std::uint32_t n = node & kNodeMask;
    for (const SlotStart& s : slotStarts_)
        if (s.node == n) return s.bucket;
    return std::nullopt;
}

bool OtBuckets::counts(std::uint64_t bucket) const {
    const auto id = static_cast<std::uint16_t>(bucket);
    for (const Layout& t : layouts_)
        if (t.id == id) return t.uncounted == 0;
    return true;
}

void OtBuckets::sortForWalk() {
    std::sort(assignments_.begin(), assignments_.end(), [](const Assignment& a, const Assignment& b) {
        return a.node != b.node ? a.node < b.node : a.sequence < b.sequence;
    });
    ready_ = true;
}

void OtBuckets::clearAssignments() {
    assignments_.clear();
    slotStarts_.clear();
    ready_ = true;
}

}  // namespace psx
