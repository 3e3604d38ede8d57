/*
 * Each pass over a real frame measures the fields since the last one, captures the motion records
 * and, when the interval can be bridged, replays the draw section once per in-between, leaving the
 * walked packets in pending_. noteRecord then files an interval in a three-entry ring under the
 * sequence of the drawing record being committed, so the pass must run before that commit. A
 * section that keeps the field stamp has its intervals filed one drawing commit later, by way of
 * held_. The queries find an entry by sequence, and inBetween passes it on to the assembly.
 */
#include "titles/render/replay/draw_section_replay.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "support/log.hpp"
#include "titles/render/redraw/guest_redraw.hpp"
#include "titles/render/replay/replay_section.hpp"
#include "titles/runtime/outline_font.hpp"

namespace psx::game {

namespace {

constexpr const char* kChannel = "replay";
constexpr std::uint32_t kFewestFields = 2;
constexpr std::uint32_t kMostFields = 4;

// Stands in for a missing classifier so that classifier_ is never null; the base class keeps no
// state, so one instance serves every replay.
LiveClassifier g_noClassifier;

// Engaged while the section replays, whichever way the replay ends.
class ReplayFraction {
public:
    ReplayFraction(std::optional<float>& fraction, float t) : fraction_(fraction) { fraction_ = t; }
    ~ReplayFraction() { fraction_.reset(); }
    ReplayFraction(const ReplayFraction&) = delete;
    ReplayFraction& operator=(const ReplayFraction&) = delete;

private:
    std::optional<float>& fraction_;
};

// Only the buffers trade places here; noteRecord files the scalar fields itself. The entry's old
// buffers go back to the interval, where the next pass reuses their capacity.
void swapInterval(ReplayInterval& interval, CommittedInterval& entry) {
    entry.chains.swap(interval.chains);
    std::swap(entry.clutCapture, interval.clutCapture);
}

}  // namespace

DrawSectionReplay::DrawSectionReplay(const ReplayParts& parts, const std::int32_t& fps60, host::PerfPhases& perf)
    : section_(parts.section),
      tracker_(parts.kinds, parts.sources),
      clutCycleSource_(parts.clutCycleSource),
      classifier_(parts.classifier != nullptr ? parts.classifier : &g_noClassifier),
      fps60_(&fps60),
      perf_(&perf) {}

void DrawSectionReplay::replayInterval(Core& core) {
    // The mode is read afresh on each pass through the kept pointer. Forgetting the tracker keeps
    // motion captured before the mode went off from being paired after it comes back on.
    if (*fps60_ == 0) {
        tracker_.forget();
        pending_.ready = false;
        return;
    }
    host::PerfPhases::ScopedPhase phase(*perf_, host::perf::kReplayCode);
    // Set before any early return, so an interval that is too long or refused still counts as
    // passed over.
    pending_.passRan = true;
    const auto field = core.game != nullptr ? static_cast<std::uint32_t>(core.game->timing.fieldsElapsed()) : 0;
    if (section_->keepsFieldStamp()) pending_.fieldStamp = field;
    else if (GpuPort* gpu = core.gpu()) gpu->setRecordFieldStamp(field);
    // A first pass, or a field counter that went backwards, gives 0 instead of a wrapped
    // difference, and 0 fails the range test below.
    const std::uint32_t fields = lastField_ && field >= *lastField_ ? field - *lastField_ : 0;
    lastField_ = field;

    // Captured even when this interval is not replayed, since the next one may pair with this
    // frame.
    captureMotionRecords(tracker_, core);
    pending_.ready = false;
    // An interval of one field has no room for an in-between, and four fields give three, the
    // number of slots the assembly has.
    if (!tracker_.pairable() || fields < kFewestFields || fields > kMostFields) return;

    pending_.count = static_cast<std::int32_t>(fields);
    captureClutCycle(pending_.clutCapture, core, clutCycleSource_);
    pending_.chains.resize(fields - 1);
    for (std::uint32_t i = 1; i < fields; ++i) {
        // Three fields give two in-betweens, at t = 1/3 and 2/3, stored at indices 0 and 1.
        const float t = static_cast<float>(i) / static_cast<float>(fields);
        if (makeInBetween(core, t, pending_.chains[i - 1])) continue;
        // One refusal drops the whole interval: ready stays false, so noteRecord files a count of
        // 0 and the chains already made are not used.
        ++counters_.refusedBySection;
        tracker_.settle(false);
        log::logf(log::kWarn, kChannel, "the draw section's replay at {}/{} refused; the interval is shown as drawn", i,
                  fields);
        return;
    }
    ++counters_.intervalsReplayed;
    counters_.inBetweensMade += fields - 1;
    tracker_.settle(true);
    pending_.ready = true;
}

bool DrawSectionReplay::makeInBetween(Core& core, float t, InBetweenChains& out) {
    // The scope stays open until the function returns, on refusal too, so everything read from the
    // replayed guest state must be copied into out before then.
    GuestRedraw redraw(core);
    pairMotionRecords(tracker_, redraw, t);
    relinked_.clear();
    std::uint64_t result = 0;
    {
        const ReplayFraction fraction(replayT_, t);
        result = section_->replay(core, redraw);
    }
    // Done before the refusal test so that neither outcome leaves the replay's assignments behind.
    core.otBuckets.clearAssignments();
    // The result carries a flag beside the head address; the cast below keeps the low 32 bits as
    // the head.
    if ((result & kReplayedHead) == 0) return false;

    out.items.clear();
    out.words.clear();
    out.companions.clear();
    out.relinked.clear();
    PacketChainWalker walker(core);
    walker.follow(static_cast<std::uint32_t>(result), out.items, out.words, out.companions);
    out.sectionItems = out.items.size();
    // All chains share one item list. With 40 section items and a relinked chain of 5,
    // sectionItems is 40 and that chain's range is [40, 45).
    for (const std::uint32_t head : relinked_) {
        const std::uint64_t first = out.items.size();
        walker.follow(head, out.items, out.words, out.companions);
        out.relinked.push_back({.head = head, .first = first, .end = out.items.size()});
    }

    // The classifiers read guest state that only the redraw holds.
    out.insets = classifier_->widescreenInsets(core);
    out.uiPackets.clear();
    out.glyphPackets.clear();
    const OutlineGlyphs* glyphs = classifier_->outlineGlyphs(core);
    for (const ChainPacket& item : out.items) {
        if (classifier_->isCroppedUiPacket(core, item.node)) out.uiPackets.push_back(item.node);
        if (glyphs == nullptr) continue;
        const std::uint16_t glyph = glyphs->classify(item.node);
        // The classification holds a flag and, in its low byte, the font, which the cast keeps.
        if ((glyph & kOutlineText) != 0)
            out.glyphPackets.push_back({.packet = item.node, .font = static_cast<std::uint8_t>(glyph)});
    }
    // The items come in chain order, but the assembly looks packets up by binary search on their
    // address.
    std::ranges::sort(out.uiPackets);
    std::ranges::sort(out.glyphPackets, {}, &GlyphPacket::packet);
    return true;
}

void DrawSectionReplay::noteRecord(Core& core, std::uint64_t sequence, bool draws) {
    // A record that draws nothing leaves the interval waiting for the next drawing record and does
    // not become anyone's predecessor.
    if (!draws) return;
    const bool keepsStamp = section_->keepsFieldStamp();
    // With the stamp kept, the commit after pass A files the older held_ interval and moves A into
    // held_; the commit after pass B then files A.
    ReplayInterval& source = keepsStamp ? held_ : pending_;
    CommittedInterval& entry = ring_[ringCursor_];
    ringCursor_ = (ringCursor_ + 1) % ring_.size();
    entry.sequence = sequence;
    entry.from = source.ready ? lastCommitted_ : std::nullopt;
    entry.count = source.ready ? source.count : 0;
    entry.passRan = source.passRan;
    swapInterval(source, entry);
    // Cleared so that a drawing commit with no new pass behind it files an empty interval, not the
    // recycled buffers just swapped in.
    source.ready = false;
    source.passRan = false;
    source.fieldStamp.reset();
    if (keepsStamp) {
        std::swap(held_, pending_);
        if (held_.fieldStamp)
            if (GpuPort* gpu = core.gpu()) gpu->setRecordFieldStamp(*held_.fieldStamp);
    }
    // Updated only after the entry took its from, which must name the drawing record before this
    // one.
    lastCommitted_ = sequence;
    assembly_.invalidate();
}

// Entries with no sequence never match. The pointer is good only until noteRecord reuses the
// entry, three drawing commits after it was filed.
const CommittedInterval* DrawSectionReplay::entryOf(std::uint64_t sequence) const {
    const auto entry = std::ranges::find(ring_, std::optional(sequence), &CommittedInterval::sequence);
    return entry != ring_.end() ? &*entry : nullptr;
}

// True whenever the pass ran, even if it made nothing; matchesInterval is what tests the count.
bool DrawSectionReplay::hasInBetweens(std::uint64_t sequence) const {
    const CommittedInterval* entry = entryOf(sequence);
    return entry != nullptr && entry->passRan;
}

// An interval that was not made has an empty from, which equals no sequence, so it never matches.
bool DrawSectionReplay::matchesInterval(std::uint64_t current, std::uint64_t previous, std::int32_t fields) const {
    const CommittedInterval* entry = entryOf(current);
    return entry != nullptr && entry->from == previous && entry->count == fields;
}

// The previous record is not compared with the entry's from here; matchesInterval makes that test.
gpu::FrameRecord* DrawSectionReplay::inBetween(const gpu::FrameRecord& current, const gpu::FrameRecord& previous,
                                               std::int32_t k, std::span<const std::uint16_t> vram) {
    const CommittedInterval* entry = entryOf(current.sequence);
    if (entry == nullptr) return nullptr;
    return assembly_.inBetween(current, previous, k, *entry, *section_, vram);
}

// Committed ring entries and held_ stay, so in-betweens already filed can still be asked for.
void DrawSectionReplay::reset() {
    tracker_.forget();
    pending_.ready = false;
}

void DrawSectionReplay::machineStateLoaded() {
    reset();
    // The loaded machine's records may number themselves as the ring's entries are numbered, and
    // an interval held back belongs to the machine it replaced.
    for (CommittedInterval& entry : ring_) entry.sequence.reset();
    held_.ready = false;
}

void DrawSectionReplay::noteRelinkedChain(std::uint32_t head) {
    // replayT_ is engaged only around the section's replay call. A head noted at another time
    // would be cleared before the next replay and lost.
    if (!replayT_) {
        log::logf(log::kError, kChannel, "chain 0x{:08X} relinked outside a replay", head);
        std::abort();
    }
    relinked_.push_back(head);
}

void DrawSectionReplay::reportRunEnd() const {
    log::logf(log::kInfo, kChannel,
              "run-end: {} interval(s) replayed ({} in-between(s)), {} refused by the section; {} in-between(s) "
              "shown, {} held at assembly",
              counters_.intervalsReplayed, counters_.inBetweensMade, counters_.refusedBySection, assembly_.shown(),
              assembly_.held());
    tracker_.reportRunEnd();
}

}  // namespace psx::game
