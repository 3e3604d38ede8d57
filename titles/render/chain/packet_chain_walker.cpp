/*
 * Walks a linked packet chain in guest RAM and flattens it into three lists that grow together:
 * packets, their words and the words' companions. follow() drives the walk, checking each node for
 * a loop and against the bounds, and surrounds the node's own packet with its host inserts. Words
 * and companions are appended in step, because a packet's first and count index both. The
 * visited-node count lasts as long as the walker, while the loop check starts afresh with each
 * chain.
 */
#include "titles/render/chain/packet_chain_walker.hpp"

#include <span>

#include "gpu/ordering_table.hpp"
#include "machine/core.hpp"
#include "machine/gpu_dma.hpp"
#include "machine/host_packets.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"

namespace psx::game {

namespace {

// Keeps a word-aligned offset within 2 MiB of RAM, so links that differ only in their upper bits
// name the same node.
constexpr std::uint32_t kNodeMask = 0x1FFFFC;
constexpr std::uint32_t kKseg0 = 0x80000000;
constexpr const char* kChannel = "packet-chain";

// Only the low 24 bits are the link; the top byte of a header is its word count. 0x04FFFFFF
// therefore announces four words and ends the chain after them.
bool endsChain(std::uint32_t link) {
    const std::uint32_t low = link & 0xFFFFFF;
    return low == 0 || low == 0xFFFFFF;
}

}  // namespace

bool PacketChainWalker::follow(std::uint32_t link, std::vector<ChainPacket>& items, std::vector<std::uint32_t>& words,
                               std::vector<gpu::WordCompanion>& companions) {
    // Must come before the loop, since appendInserts reads the inserts prepared here.
    core_.hostPackets.prepareWalk(link);
    if (endsChain(link)) return true;
    // Brent's loop check: the saved node jumps to the current one after 1, 2, 4, ... steps, so
    // a chain that returns to itself is found within a bounded number of extra nodes.
    std::uint32_t saved = kNodeMask + 4;  // no node
    // The 1st, 3rd, 7th, ... nodes are saved. For A, B, A the third step meets the saved A and
    // stops; in longer loops some nodes may be copied twice before the match.
    std::uint64_t power = 1, steps = 0;
    for (std::uint32_t a = link;;) {
        const std::uint32_t offset = a & kNodeMask;
        const std::uint32_t node = kKseg0 | offset;
        if (offset == saved) {
            reportCycle(link, node);
            return false;
        }
        if (steps + 1 == power) {
            saved = offset;
            power *= 2;
            steps = 0;
        } else {
            ++steps;
        }
        const std::uint32_t header = core_.read32(node);
        // Inserts placed before a node are appended ahead of the bounds check, so they stay in the
        // lists even when the node itself is refused.
        appendInserts(node, HostPackets::kBefore, items, words, companions);
        const std::uint32_t length = header >> 24;
        if (outsideBounds(node, length)) return false;
        appendPacket(node, header, items, words, companions);
        appendInserts(node, HostPackets::kAfter, items, words, companions);
        if (endsChain(header)) return true;
        // The whole header is carried over; the mask at the top of the loop strips its length
        // byte.
        a = header;
    }
}

void PacketChainWalker::appendPacket(std::uint32_t node, std::uint32_t header, std::vector<ChainPacket>& items,
                                     std::vector<std::uint32_t>& words,
                                     std::vector<gpu::WordCompanion>& companions) {
    // The loaded word count is used from here on, not the header's length, because host edits can
    // change what the node sends.
    const gpu::LoadedNode loaded = gpu::loadNodeWords(core_, node, header, words_);
    // A bare table entry sends nothing.
    if (loaded.wordCount == 0) return;
    ChainPacket& item = items.emplace_back(
        ChainPacket{.node = node, .first = static_cast<std::uint32_t>(words.size()), .count = loaded.wordCount});
    // The tag is the writer every recorded word names; words without a record do not count.
    bool tagSeen = false, tagsDiffer = false;
    for (std::uint32_t i = 0; i < loaded.wordCount; ++i) {
        const Gp0Companion c = gp0Companion(core_.preciseShadow, gpu::nodeWordAddress(node, i), words_[i]);
        if (c.present) {
            // Once set, the difference sticks: writers A, B, B still end with tag 0, although the
            // last two agree.
            tagsDiffer = tagsDiffer || (tagSeen && c.writerPc != item.tag);
            item.tag = c.writerPc;
            tagSeen = true;
        }
        words.push_back(words_[i]);
        companions.push_back(gpu::wordCompanionOf(c));
    }
    if (tagsDiffer) item.tag = 0;
}

void PacketChainWalker::appendInserts(std::uint32_t node, std::uint8_t side, std::vector<ChainPacket>& items,
                                      std::vector<std::uint32_t>& words,
                                      std::vector<gpu::WordCompanion>& companions) const {
    const HostPackets& packets = core_.hostPackets;
    // Most frames insert nothing: no search for a node's place among no inserts.
    if (packets.preparedInsertCount() == 0) return;
    const std::uint32_t n = node & kNodeMask;
    // The loop stops at the first insert for another node or side, so it relies on matching
    // inserts being adjacent in the prepared order.
    for (std::size_t p = packets.firstInsertAt(n, side); p < packets.preparedInsertCount(); ++p) {
        const HostPackets::EditRecord& edit = packets.preparedInsert(p);
        if (edit.node != n || edit.side != side) break;
        items.push_back(ChainPacket{
            .node = node, .first = static_cast<std::uint32_t>(words.size()), .count = edit.wordCount, .tag = edit.tag});
        const std::span<const std::uint32_t> own = packets.wordsOf(edit);
        words.insert(words.end(), own.begin(), own.end());
        for (const Gp0Companion& c : packets.companionsOf(edit)) companions.push_back(gpu::wordCompanionOf(c));
    }
}

// Counts the visit as well as testing it, so it must be called exactly once per node. With a
// packetLimit of 2 the third node is refused, whichever chain it belongs to.
bool PacketChainWalker::outsideBounds(std::uint32_t node, std::uint32_t length) {
    bool refused = false;
    if (bounds_.size != 0) {
        // The base must take the same form as node for the subtraction: 0x00100000 becomes
        // 0x80100000. A base with bits set in 0x1F800000 lies outside the 2 MiB of RAM and keeps
        // its physical address.
        const std::uint32_t base = (bounds_.base & 0x1F800000) != 0 ? bounds_.base & 0x1FFFFFFF
                                                                     : (bounds_.base & 0x1FFFFF) | kKseg0;
        const std::uint32_t off = node - base;
        // A node below the base wraps to a large unsigned offset and fails the first test. The
        // extra 4 bytes are the header: with size 0x100, a node at offset 0xF0 fits with three
        // words but not with four.
        refused = off >= bounds_.size || std::uint64_t{off} + 4 * std::uint64_t{length} + 4 > bounds_.size;
    }
    ++nodesVisited_;
    if (nodesVisited_ > bounds_.packetLimit) refused = true;
    if (refused) {
        static std::uint64_t refusals = 0;
        if (vantor::log::dueToLog(refusals))
            vantor::log::logf(vantor::log::kWarn, kChannel,
                              "a {}-word packet at 0x{:08X} past {} packets or outside [0x{:08X},+0x{:X}); the walk "
                              "ends there ({} time(s))",
                              length, node, bounds_.packetLimit, bounds_.base, bounds_.size, refusals);
    }
    return refused;
}

void PacketChainWalker::reportCycle(std::uint32_t link, std::uint32_t node) const {
    const std::string detail =
        vantor::log::safe_format("the chain from link 0x{:08X} into slot {}:{} returns to it after {} packets", link,
                                 0, 0, nodesVisited_);
    // With DMA services attached the loop is latched there and not logged here; the throttled
    // warning is the fallback.
    if (GpuDmaServices* services = core_.dma.gpuServices) {
        services->latchDrawListCycle(core_, node, "present/packet_chains:PacketChainWalker::follow", detail);
        return;
    }
    static std::uint64_t cycles = 0;
    if (vantor::log::dueToLog(cycles)) vantor::log::logf(vantor::log::kWarn, kChannel, "{} ({} time(s))", detail, cycles);
}

}  // namespace psx::game
