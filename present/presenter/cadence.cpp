// The interpolated presentation of a commit: which held record is on screen, whether the
// interval since the record shown at the previous commit may be filled with in-betweens, and
// one picture per display field placed by the presentation lag.

#include <algorithm>
#include <string_view>

#include "gpu/gpu_device.hpp"
#include "host/pacing/present_clock.hpp"
#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "present/presenter/frame_presenter.hpp"
#include "support/log.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/in_between_replay.hpp"

namespace psx::present {

namespace {

// Why an interval loses its in-betweens, as the journal notes it.
enum Cause : std::uint8_t { kCutCause = 1, kNothingShown = 2, kNothingShownBefore = 3, kNotContinuous = 4, kOtherInterval = 5 };

// A start field 9 or more fields back counts as no lateness at all instead of being capped, so the
// lateness used for placement stays within 0 to 8.
constexpr std::int64_t kMaxLate = 9;
// Start fields less than 1 or more than 8 apart do not measure an interval; the commit's own field
// count stands in for them.
constexpr std::int64_t kMaxInterval = 8;
constexpr std::uint64_t kReportEvery = 600;

bool wroteInto(const FrameRecord& record, const VramRect& bounds) {
    return std::ranges::any_of(record.entries, [&](const RecordEntry& entry) { return entryOverlaps(entry, bounds); });
}

// Callers pass d of at least 1. With d = 2, k = 1 gives 0.5, k = 3 gives 1 and a negative k gives
// 0.
float clampedT(std::int64_t k, std::int64_t d) { return std::clamp(static_cast<float>(k) / static_cast<float>(d), 0.0f, 1.0f); }

// The counters of the records shown so far, after the lead.
void logRecordCounters(const FramePresenter& presenter, int level, std::string_view lead) {
    vantor::log::logf(level, "playcheck",
                      "{}: presents={} in_betweens={} without_in_between={} repeats={} backwards={} stalled={}", lead,
                      presenter.presents, presenter.in_betweens, presenter.without_in_between, presenter.repeats,
                      presenter.backwards, presenter.stalled);
}

// The empty span for any other kind of GPU makes requestGlyphs return early.
std::span<const std::uint16_t> vramOf(Core& core) {
    auto* device = dynamic_cast<gpu::GpuDevice*>(core.gpu());
    return device != nullptr ? device->vram() : std::span<const std::uint16_t>{};
}

}  // namespace

void FramePresenter::reportRecords() const { logRecordCounters(*this, vantor::log::kInfo, "records"); }

// Searches from newest to oldest for a record with a primitive whose drawing area spans the
// display. A later write overlapping that area voids the answer: null then means that no single
// held record accounts for what is on screen.
const HeldRecord* FramePresenter::findShownRecord(const VramRect& bounds) const {
    const HeldRecord* found = nullptr;
    for (auto it = held.rbegin(); it != held.rend() && found == nullptr; ++it) {
        if (it->frameRecord == nullptr) continue;
        const auto spans = [&](const RecordEntry& entry) {
            const RecordPrimitive* primitive = entry.primitive();
            return primitive != nullptr && areaSpansDisplay(primitive->drawState, bounds);
        };
        if (std::ranges::any_of(it->frameRecord->entries, spans)) found = &*it;
    }
    if (found == nullptr) return nullptr;
    const std::uint64_t seq = found->frameRecord->sequence;
    for (const HeldRecord& entry : held)
        if (entry.frameRecord != nullptr && entry.frameRecord->sequence > seq && wroteInto(*entry.frameRecord, bounds))
            return nullptr;
    // Records that drew nothing never enter the held list, so their writes are looked up here.
    for (const UndrawnWrite& write : undrawnWrites)
        if (write.seq > seq && write.bounds.overlaps(bounds)) return nullptr;
    // A current record that drew nothing is not held either, so it is tested on its own.
    if (current != nullptr && current->sequence > seq && wroteInto(*current, bounds)) return nullptr;
    return found;
}

// Finds the record on screen, decides whether the interval since the previously shown one can be
// filled, then presents either one picture or n pictures, one per field. Whatever blocks
// in-betweens is noted in the journal, so selectScreen has to run before the first note.
void FramePresenter::checkCadence(Core& core, std::uint32_t fields) {
    game::GameRuntime& runtime = runtimeOf(core);
    const auto n = static_cast<std::int64_t>(fields);
    const host::DisplayGeometry area = host::display_geometry(core, 0);
    const HeldRecord* shown = findShownRecord(clampToVram(area.x, area.y, area.width, area.height));

    const auto withSequence = [&](std::uint64_t seq) -> const HeldRecord* {
        const auto it = std::ranges::find_if(
            held, [&](const HeldRecord& entry) { return entry.frameRecord != nullptr && entry.frameRecord->sequence == seq; });
        return it != held.end() ? &*it : nullptr;
    };
    // Copied before lastShownValid and lastShownSeq are overwritten below; the repeat and
    // backwards counters compare against these old values.
    const bool shownBefore = lastShownValid;
    const std::uint64_t shownBeforeSeq = lastShownSeq;
    const HeldRecord* previous = shownBefore ? withSequence(lastShownSeq) : nullptr;
    // Stays false when nothing is found on screen, so the next commit has no earlier record to
    // start an interval from.
    lastShownValid = false;

    if (++presents % kReportEvery == 0) logRecordCounters(*this, vantor::log::kDebug, "records so far");

    const auto now = static_cast<std::int64_t>(core.game->timing.fieldsElapsed());
    std::int64_t late = 0;
    if (shown != nullptr) {
        const FrameRecord& record = *shown->frameRecord;
        lastShownSeq = record.sequence;
        lastShownValid = true;
        if (shownBefore && record.sequence == shownBeforeSeq) ++repeats;
        else if (shownBefore && record.sequence < shownBeforeSeq) ++backwards;
        if (journal != nullptr) journal->selectScreen(core, shown->screenKey);
        // With now = 102, a start field of 100 gives late = 2, while 90 lies 12 fields back and
        // leaves late at 0.
        if (record.startField && *record.startField <= now && now - *record.startField < kMaxLate)
            late = now - *record.startField;
    } else if (journal != nullptr) {
        journal->selectScreen(core, runtime.screenKey(core));
    }
    const std::int64_t base = now - late;

    // The fallback picture also moves the lag anchor to the field where the shown record started,
    // so later in-betweens are placed after it.
    const auto onePicture = [&] {
        presentPicture(core, {fields, 1}, shown, nullptr, nullptr, 1.0f, 0);
        lagAnchor = base;
        lagAnchorSet = true;
    };
    // A frame of one field has no room for an extra picture, so it is not counted as a lost
    // interval.
    if (n <= 1) return onePicture();

    const std::uint64_t cur = shown != nullptr ? shown->frameRecord->sequence : 0;
    const std::uint64_t prev = previous != nullptr ? previous->frameRecord->sequence : 0;
    // The interval excludes prev and includes cur, because a record's flags describe the step that
    // leads into it. For prev = 10 and cur = 12, records 11 and 12 are examined and 10 is not.
    const auto inInterval = [&](const HeldRecord& entry) {
        return entry.frameRecord != nullptr && entry.frameRecord->sequence > prev && entry.frameRecord->sequence <= cur;
    };
    // The prev < cur test also rejects a repeated or older record, whose interval would be empty.
    const auto continuous = [&] {
        return prev < cur && std::ranges::all_of(held, [&](const HeldRecord& entry) { return !inInterval(entry) || entry.continuous; });
    };
    // The order matters: continuous() is meaningful only once both records exist. A previous
    // record that has already dropped out of the held list counts as nothing shown before.
    const std::uint8_t refusal = shown == nullptr      ? kNothingShown
                                 : previous == nullptr ? kNothingShownBefore
                                 : !continuous()       ? kNotContinuous
                                                       : 0;
    if (refusal != 0) {
        ++without_in_between;
        note(core, refusal, true);
        return onePicture();
    }

    ++in_betweens;
    const FrameRecord& shownRecord = *shown->frameRecord;
    const FrameRecord& previousRecord = *previous->frameRecord;
    const bool cut = std::ranges::any_of(held, [&](const HeldRecord& entry) { return inInterval(entry) && entry.cut; });
    // d is the interval's length in fields. Start fields 100 and 103 give 3; equal ones leave it
    // at n.
    std::int64_t d = n;
    if (shownRecord.startField && previousRecord.startField) {
        const std::int64_t between = std::int64_t{*shownRecord.startField} - std::int64_t{*previousRecord.startField};
        if (between >= 1 && between <= kMaxInterval) d = between;
    }

    game::InBetweenReplay* replay = runtime.replayState(core);
    // With this lag the last picture has k = late + d + n - 1 - least = d, the end of the
    // interval.
    const std::int64_t least = late + n - 1;
    bool useReplay = false;
    bool refused = false;
    bool placed = false;
    if (replay != nullptr && replay->hasInBetweens(cur)) {
        if (cut || !replay->matchesInterval(cur, prev, static_cast<std::int32_t>(d))) {
            note(core, cut ? kCutCause : kOtherInterval, !cut);
            presentLag = static_cast<std::int32_t>(least);
            refused = true;
        } else {
            useReplay = true;
            placed = true;
        }
    } else if (cut) {
        note(core, kCutCause, false);
        presentLag = static_cast<std::int32_t>(least);
    } else {
        // Without replayed in-betweens, the two records are compared. If they match, the pictures
        // are still placed by the lag, but fetch returns null for each of them.
        const bool still = groups.compare(previousRecord, shownRecord, owners);
        if (journal != nullptr)
            for (const debug::OwnerNote& finding : groups.findings) journal->addRow(core, finding, !still);
        if (still) {
            placed = true;
        } else {
            presentLag = static_cast<std::int32_t>(least);
            refused = true;
        }
    }

    const std::span<const std::uint16_t> vram = vramOf(core);
    // Only 0 < k < d asks the replay for a record. One failure sets refused, which makes every
    // later fetch return null, so a commit does not mix composed and plain pictures.
    const auto fetch = [&](std::int64_t k) -> FrameRecord* {
        if (!useReplay || refused || k <= 0 || k >= d) return nullptr;
        FrameRecord* record = replay->inBetween(shownRecord, previousRecord, static_cast<std::int32_t>(k), vram);
        if (record == nullptr) refused = true;
        return record;
    };
    FrameRecord* last = nullptr;
    if (placed) {
        // A picture at k stands for field base - d + k, so the first one stands for now -
        // presentLag. The bound late + d keeps its k from going below 0, and the anchor bound puts
        // it after the last field already covered.
        std::int64_t hi = late + d;
        if (lagAnchorSet) hi = std::min(hi, now - lagAnchor - 1);
        // The lag does not shrink unless hi forces it. With late = 0, n = d = 2, presentLag = 0,
        // now = 102 and lagAnchor = 100, both bounds give 1; the pictures then get k = 1 and k =
        // 2, so t = 0.5 and 1.
        const std::int64_t lo = std::max<std::int64_t>(least, presentLag);
        presentLag = static_cast<std::int32_t>(std::min(hi, lo));
        // The last picture and the middle ones are requested before anything is presented, and the
        // loop below starts by asking for the first, so a refusal comes early enough to affect
        // them all. The record in last has to stay valid across those further requests.
        last = fetch(late + d + n - 1 - presentLag);
        for (std::int64_t i = n - 2; i >= 1 && !refused; --i) fetch(late + d + i - presentLag);
    }

    const PresentFields pair{fields, fields};
    float previousT = -1.0f;
    // Presents n - 1 pictures; presentPicture adds the last, which makes one per field.
    for (std::int64_t j = 0; j <= n - 2; ++j) {
        const std::int64_t k = late + d + j - presentLag;
        FrameRecord* shownInBetween = fetch(k);
        if (shownInBetween != nullptr) requestGlyphs(core, runtime, shownInBetween->entries, vram);
        const float t = clampedT(k, d);
        // Counts a picture that does not advance past the one before. The first cannot count,
        // since previousT starts at -1.
        if (shownInBetween != nullptr && t <= previousT) ++stalled;
        previousT = t;
        // presented() exposes this pointer, so it is set only around the present call.
        inBetween = shownInBetween;
        finalInBetween = false;
        clock_->flushThenPresentDevice();
        inBetween = nullptr;
        dumpFrame(core, true);
        schedule(core, pair,
                 {.fence = fence,
                  .shown = cur,
                  .shownKnown = true,
                  .from = prev,
                  .fromKnown = true,
                  .t = t,
                  .span = static_cast<std::int32_t>(d),
                  .fields = {fields, fields},
                  .composed = shownInBetween != nullptr,
                  .cut = cut});
    }

    const float t = clampedT(late + d + n - 1 - presentLag, d);
    if (t <= previousT && !refused) ++stalled;
    if (last != nullptr && !refused) requestGlyphs(core, runtime, last->entries, vram);
    // After a cut no starting record is passed, so the picture is reported with t = 1.
    presentPicture(core, pair, shown, refused ? nullptr : last, cut ? nullptr : previous, t, static_cast<std::int32_t>(d));
    // Remembers the field the last picture stood for, now + n - 1 - presentLag, but no later than
    // base. In the example above, that is 102, and the next commit at 104 again allows a lag of 1.
    lagAnchor = !cut && !refused ? std::min(now - presentLag - 1 + n, base) : base;
    lagAnchorSet = true;
}

}  // namespace psx::present
