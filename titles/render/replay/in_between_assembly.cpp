/*
 * Turns one in-between's walked packets into a complete frame record. inBetween answers from a
 * cache or calls checkChains, which matches the replayed chains to the walks of the new record,
 * has assemble splice the decoded packets in their place, then fades the CLUTs and marks the
 * primitives of the spliced entries. replacements_ carries the matched walks between these steps
 * and points into the record and the interval, so it holds good only within one call. Any failure
 * gives up the whole in-between, not just a chain.
 */
#include "titles/render/replay/in_between_assembly.hpp"

#include <algorithm>

#include "support/log.hpp"
#include "support/log_throttle.hpp"
#include "titles/render/chain/chain_decode.hpp"
#include "titles/render/replay/replay_section.hpp"

namespace psx::game {

namespace {

using vantor::log::kWarn;
using vantor::log::logf;

constexpr const char* kChannel = "replay";

}  // namespace

gpu::FrameRecord* InBetweenAssembly::inBetween(const gpu::FrameRecord& to, const gpu::FrameRecord& from,
                                               std::int32_t i, const CommittedInterval& interval,
                                               const ReplaySection& section, std::span<const std::uint16_t> vram) {
    // With a count of 0 no index passes. The highest count a pass makes is 4, so k stays within 0
    // to 2, the bounds of cache_ and assembled_.
    if (i <= 0 || i >= interval.count) return nullptr;
    const auto k = static_cast<std::size_t>(i - 1);
    Slot& slot = cache_[k];
    // The key is the sequence alone, which is why a commit must invalidate the cache. A held slot
    // returns null without trying again.
    if (slot.valid && slot.sequence == to.sequence) return slot.held ? nullptr : &assembled_[k];
    const float t = static_cast<float>(i) / static_cast<float>(interval.count);
    gpu::FrameRecord* made = checkChains(to, from, t, interval.clutCapture, interval.chains[k], i, section, vram);
    slot = {.sequence = to.sequence, .valid = true, .held = made == nullptr};
    // Counts builds, not requests, since a cached answer returns before this line.
    ++(made != nullptr ? shown_ : held_);
    return made;
}

gpu::FrameRecord* InBetweenAssembly::checkChains(const gpu::FrameRecord& to, const gpu::FrameRecord& from, float t,
                                                 const ClutCycleCapture& capture, const InBetweenChains& chains,
                                                 std::int32_t i, const ReplaySection& section,
                                                 std::span<const std::uint16_t> vram) {
    // Exactly one walk must be the section's own. With none there is nothing to replace, and with
    // two it is unclear which one the replay redrew.
    const gpu::ChainRun* own = nullptr;
    std::size_t outside = 0;
    for (const gpu::ChainRun& walk : to.chainRuns) {
        if (!section.isOutside(walk.address)) continue;
        own = &walk;
        ++outside;
    }
    if (outside != 1) {
        logf(kWarn, kChannel, "record {} walked {} chains, not exactly one of them the section's",
             to.sequence, to.chainRuns.size());
        return nullptr;
    }
    replacements_.clear();
    const std::span<const ChainPacket> items = chains.items;
    if (!checkPackets(to, *own, items.first(chains.sectionItems))) return nullptr;
    for (const RelinkedChain& chain : chains.relinked) {
        const gpu::ChainRun* walk = nullptr;
        std::size_t starts = 0;
        for (const gpu::ChainRun& run : to.chainRuns) {
            if (run.address != chain.head) continue;
            walk = &run;
            ++starts;
        }
        // A head walked twice is ambiguous, and one that isOutside accepts would replace the
        // section's own walk a second time.
        if (starts != 1 || section.isOutside(chain.head)) {
            logf(kWarn, kChannel, "record {} walked no single chain from the relinked head 0x{:08X}",
                 to.sequence, chain.head);
            return nullptr;
        }
        if (!checkPackets(to, *walk, items.subspan(chain.first, chain.end - chain.first))) return nullptr;
    }

    gpu::FrameRecord& made = assembled_[static_cast<std::size_t>(i - 1)];
    // False means a packet could not be decoded. Running past the entry limit returns true instead
    // and shows only in made.complete, tested next.
    if (!assemble(made, to, chains, i)) return nullptr;
    // A record cut at the entry limit lacks the tail of its entries and with it, maybe, the
    // replayed entries.
    if (!made.complete) {
        if (vantor::log::dueToLog(pastEntryLimit_))
            logf(kWarn, kChannel, "record {}'s in-between {} would pass the record's entry limit ({} so far)",
                 to.sequence, i, pastEntryLimit_);
        return nullptr;
    }
    made.insets = chains.insets;
    // The keys depend on the two records and not on t, so the first in-between of a pair collects
    // them and the others reuse them.
    if (!fadeKeys_.valid || fadeKeys_.to != to.sequence || fadeKeys_.from != from.sequence) {
        collectClutKeys(to, fadeKeys_.toKeys);
        collectClutKeys(from, fadeKeys_.fromKeys);
        fadeKeys_.to = to.sequence;
        fadeKeys_.from = from.sequence;
        fadeKeys_.valid = true;
    }
    crossFade_.to = fadeKeys_.toKeys;
    crossFade_.from = fadeKeys_.fromKeys;
    crossFade_.fromRecord = &from;
    crossFade_.capture = &capture;
    crossFade_.t = t;
    // Only the replayed entries are faded and marked; those copied from the real record keep what
    // they had.
    for (const Replacement& replacement : replacements_) {
        // The span points into made.entries, so nothing in this loop may grow that vector.
        const std::span<gpu::RecordEntry> entries =
            std::span(made.entries).subspan(replacement.first, replacement.end - replacement.first);
        for (gpu::RecordEntry& entry : entries) {
            gpu::RecordPrimitive* primitive = entry.primitive();
            if (primitive == nullptr) continue;
            if (!crossFadeClut(crossFade_, made, *primitive, vram)) {
                logf(kWarn, kChannel, "record {}'s in-between {} filled the CLUT pool", to.sequence, i);
                return nullptr;
            }
            markPrimitive(*primitive, chains);
        }
    }
    return &made;
}

// Accepts a walk by queueing its replacement. The walk's entries are dropped from the in-between,
// so an upload among them would vanish with them.
bool InBetweenAssembly::checkPackets(const gpu::FrameRecord& to, const gpu::ChainRun& walk,
                                     std::span<const ChainPacket> items) {
    const auto walked = std::span(to.entries).subspan(walk.first, walk.end - walk.first);
    if (std::ranges::any_of(walked, [](const gpu::RecordEntry& e) { return e.kind() == gpu::EntryKind::Upload; })) {
        logf(kWarn, kChannel, "record {}'s chain 0x{:08X} bakes an upload the replay cannot redraw",
             to.sequence, walk.address);
        return false;
    }
    replacements_.push_back({.walk = &walk, .items = items});
    return true;
}

// A copy of `to` whose replaced walks hold their packets decoded in place, the entries of `to`
// between them copied in runs: up to the entry limit, past which the record turns incomplete as
// one appended entry by entry would.
bool InBetweenAssembly::assemble(gpu::FrameRecord& made, const gpu::FrameRecord& to, const InBetweenChains& chains,
                                 std::int32_t i) {
    // The copy below goes through the real record once, front to back, so the walks must come in
    // entry order. Each replacement carries its own items, so sorting does not mix them up.
    std::ranges::sort(replacements_, {}, [](const Replacement& r) { return r.walk->first; });
    made.sequence = to.sequence;
    made.complete = to.complete;
    made.insets = to.insets;
    made.startField = to.startField;
    made.clutPool = to.clutPool;
    made.uploadPool = to.uploadPool;
    made.entries.clear();
    made.slotStarts.clear();
    made.tableExits.clear();
    // The chain runs stay empty because their ranges index the entries of the real record, and
    // splicing shifts those positions.
    made.chainRuns.clear();
    // An incomplete source is not worth copying; the caller turns the record away by its complete
    // flag.
    if (!made.complete) return true;

    const std::size_t count = to.entries.size();
    // False once the record passes the entry limit, which leaves it incomplete.
    const auto withinLimit = [&made] {
        // A record of exactly the limit still passes.
        if (made.entries.size() <= gpu::kMaxRecordEntries) return true;
        made.markIncomplete();
        return false;
    };
    // Runs of `to` between replacements; bounded so that a walk past the end copies nothing.
    const auto copyRun = [&](std::uint64_t from, std::uint64_t end) {
        end = std::min<std::uint64_t>(end, count);
        if (from < end)
            made.entries.insert(made.entries.end(), to.entries.begin() + static_cast<std::ptrdiff_t>(from),
                                to.entries.begin() + static_cast<std::ptrdiff_t>(end));
        return withinLimit();
    };
    // p is the first source entry not yet dealt with. For 100 entries, a walk of [30, 50) and 25
    // decoded entries, [0, 30) is copied, the replacement lies at [30, 55), and [50, 100) follows,
    // 105 entries in all.
    std::uint64_t p = 0;
    for (Replacement& replacement : replacements_) {
        const gpu::ChainRun& walk = *replacement.walk;
        if (!copyRun(p, walk.first)) return true;
        replacement.first = made.entries.size();
        // Decoding starts from the draw state and flips the real walk began with, as the chain's
        // packets may rely on state set before it.
        const ChainDecodeStart start{.state = walk.drawState, .flags = {.flipX = walk.flipX, .flipY = walk.flipY}};
        if (!decodeChainPackets(chains.words, chains.companions, replacement.items, start, made.entries)) {
            logf(kWarn, kChannel, "record {}'s in-between {} links a packet that does not draw", to.sequence, i);
            return false;
        }
        // Taken from the size after decoding, since the number of decoded entries need not equal
        // that of the walk they replace.
        replacement.end = made.entries.size();
        if (!withinLimit()) return true;
        p = walk.end;
    }
    // The result can be ignored: passing the limit has already marked the record incomplete.
    copyRun(p, count);
    return true;
}

void InBetweenAssembly::markPrimitive(gpu::RecordPrimitive& primitive, const InBetweenChains& chains) const {
    // Needs the packet lists sorted by address, as makeInBetween leaves them.
    primitive.uiLayer = std::ranges::binary_search(chains.uiPackets, primitive.nodeAddress);
    // Reset first, so an untextured primitive or one without a glyph entry ends up with no outline
    // font.
    primitive.outlineFont.reset();
    if (!primitive.textured) return;
    const auto glyph = std::ranges::lower_bound(chains.glyphPackets, primitive.nodeAddress, {}, &GlyphPacket::packet);
    // lower_bound gives the first packet not below the address, which may be a different one, so
    // equality is tested too.
    if (glyph != chains.glyphPackets.end() && glyph->packet == primitive.nodeAddress)
        primitive.outlineFont = glyph->font;
}

}  // namespace psx::game
