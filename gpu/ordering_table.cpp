#include "gpu/ordering_table.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "gpu/vertex_shift.hpp"
#include "machine/game_hardware.hpp"
#include "machine/gpu_dma.hpp"
#include "machine/precise_shadow.hpp"
#include "support/log.hpp"

namespace psx::gpu {

namespace {

constexpr std::uint32_t kNodeMask = 0x1FFFFC;
constexpr std::uint32_t kKseg0 = 0x80000000;

std::uint64_t fieldsOf(const Core& core) { return core.game != nullptr ? core.game->timing.fieldsElapsed() : 0; }

void setBucket(GpuPort& gpu, const OtBuckets& buckets, std::uint64_t bucket) {
    const BucketRef ref = OtBuckets::refOf(bucket);
    gpu.setAssignedBucket(&ref, buckets.counts(bucket));
}

// The node's words lie in main RAM, wrapping at its end as the DMA's addresses do; the wrap is
// checked once per node rather than per word.
void copyGuestNodeWords(const Core& core, std::uint32_t node, std::uint32_t n, std::span<std::uint32_t, 255> out) {
    const std::uint32_t first = (node + 4) & kNodeMask;
    const std::uint32_t before = std::min(n, (kRamSize - first) / 4);
    std::memcpy(out.data(), core.ram.data() + first, 4 * std::size_t{before});
    if (before != n) std::memcpy(out.data() + before, core.ram.data(), 4 * std::size_t{n - before});
}

}  // namespace

LoadedNode loadNodeWords(Core& core, std::uint32_t node, std::uint32_t header, std::span<std::uint32_t, 255> out) {
    const std::uint32_t n = header >> 24;
    if (n == 0) return {};
    node &= kNodeMask;
    HostPackets& hostPackets = core.hostPackets;
    const std::span<const std::uint32_t> replacement = hostPackets.replacementOf(node);
    if (!replacement.empty() && replacement.size() != n) {
        vantor::log::logf(vantor::log::kError, "host-packets",
                          "node 0x{:08X} at field {} holds {} word(s) and was replaced by {}", kKseg0 | node,
                          fieldsOf(core), n, replacement.size());
        std::abort();
    }
    if (replacement.empty())
        copyGuestNodeWords(core, node, n, out);
    else
        std::copy(replacement.begin(), replacement.end(), out.begin());
    const std::int32_t moveDelta = hostPackets.moveDeltaOf(node);
    if (moveDelta != 0 && !shiftVerticesX(out.first(n), moveDelta)) {
        vantor::log::logf(vantor::log::kError, "host-packets",
                          "node 0x{:08X} at field {} was given a move, but its {} word(s) hold a poly-line or a cut "
                          "command",
                          kKseg0 | node, fieldsOf(core), n);
        std::abort();
    }
    return {n, moveDelta};
}

OrderingTableCursor::OrderingTableCursor(Core& core, std::uint32_t head, GpuDmaServices& services)
    : core_(core), hostPackets_(core.hostPackets), services_(services), node_(head & kNodeMask) {
    header_ = core_.read32(node_);
    mark_ = node_;
    hostPackets_.prepareWalk(head);
    load();
}

bool OrderingTableCursor::advance() {
    const std::uint32_t link = header_ & 0xFFFFFF;
    if (link - 1 > 0xFFFFFDu) return false;
    const std::uint32_t left = node_;
    const std::uint32_t next = header_ & kNodeMask;
    node_ = next;
    std::memcpy(&header_, core_.ram.data() + next, 4);
    // The nodes lie anywhere in RAM, so each header read would wait for memory: the one after
    // this node is fetched now, while the GPU and the tap take this node's words. Its words
    // follow it, often into the next line.
    __builtin_prefetch(core_.ram.data() + (header_ & kNodeMask));
    __builtin_prefetch(core_.ram.data() + ((header_ + 32) & kNodeMask));
    ++steps_;
    if (next == mark_) {
        const std::string writer = services_.describeNodeWriter(core_, kKseg0 | left);
        services_.latchDrawListCycle(
            core_, kKseg0 | next, "gpu/ordering_table:OrderingTableCursor::advance",
            vantor::log::safe_format("node 0x{:08X} links back to it after {} nodes; {}", kKseg0 | left, steps_,
                                     writer));
        return false;
    }
    if (++lam_ == power_) {
        mark_ = next;
        power_ *= 2;
        lam_ = 0;
    }
    return true;
}

void OrderingTableCursor::load() {
    const std::uint32_t n = header_ >> 24;
    edited_ = hostPackets_.hasPreparedEdit(node_);
    if (n != 0 && !edited_) {
        copyGuestNodeWords(core_, node_, n, words_);
        wordCount_ = n;
        moveDelta_ = 0;
        return;
    }
    const LoadedNode loaded = loadNodeWords(core_, node_, header_, words_);
    wordCount_ = loaded.wordCount;
    moveDelta_ = loaded.moveDelta;
}

bool OrderingTableCursor::advanceAndLoad() {
    if (!advance()) return false;
    load();
    return true;
}

void walkOrderingTable(Core& core, GpuPort& gpu, std::uint32_t head, GpuDmaServices& services) {
    HostPackets& packets = core.hostPackets;
    OtBuckets& buckets = core.otBuckets;
    packets.dropConsumed(head);
    OrderingTableCursor cursor(core, head, services);
    // Companions stay empty but where a word's record put one, so a word without one costs only
    // its three origin fields.
    std::array<Gp0Origin, 255> origins{};
    gpu.noteRecordStartLine(fieldsOf(core));
    buckets.sortForWalk();
    gpu.setAssignedBucket(nullptr, true);
    gpu.openTableWalk(kKseg0 | (head & kNodeMask));
    do {
        services.pollPresentDue();
        const std::uint32_t node = kKseg0 | cursor.node();
        const std::span<const std::uint32_t> words = cursor.words();
        // Most nodes have no edit: the bit the cursor read spares them both insert searches.
        if (cursor.edited()) packets.emitInserts(gpu, node, HostPackets::kBefore);
        // A node inside a registered table moves the bucket even without words; a loose node
        // with words takes its latest assignment, and without one the bucket stays.
        if (const std::optional<std::uint64_t> slot = buckets.tableOf(node)) {
            setBucket(gpu, buckets, *slot);
        } else if (!words.empty()) {
            if (const std::optional<std::uint64_t> assigned = buckets.bucketOf(node))
                setBucket(gpu, buckets, *assigned);
        }
        if (!words.empty()) {
            const std::uint32_t writer = services.ownerOf(node + 4);
            const PreciseShadow& shadow = core.preciseShadow;
            for (std::uint32_t i = 0; i < words.size(); ++i) {
                const std::uint32_t address = nodeWordAddress(cursor.node(), i);
                // Most words (colours, texture words, words no native wrote) have no record: the
                // shadow's valid bit, read here, spares them the lookup's call.
                Gp0Origin& origin = origins[i];
                origin.guestAddress = address;
                origin.nodeAddress = node;
                origin.writerId = writer;
                if (shadow.wordValid(PreciseShadow::wordIndex(address)))
                    origin.companion = gp0Companion(shadow, address, words[i]);
                else if (origin.companion.present)
                    origin.companion = {};
            }
            gpu.writeGp0Words(words, std::span(origins).first(words.size()));
        }
        if (cursor.edited()) packets.emitInserts(gpu, node, HostPackets::kAfter);
        if (const std::optional<std::uint64_t> start = buckets.slotStartAt(node)) setBucket(gpu, buckets, *start);
    } while (cursor.advanceAndLoad());
    gpu.closeTableWalk();
    gpu.setAssignedBucket(nullptr, true);
    buckets.clearAssignments();
    packets.endWalk(core);
}

}  // namespace psx::gpu
