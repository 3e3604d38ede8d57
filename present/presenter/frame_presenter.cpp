/*
 * Takes each finished frame from the GPU's record tap into a free slot, lets the title runtime
 * decorate it, and keeps it held while it may still be shown. commit fills the slot and passes it
 * to present, which updates the held list and then either hands over to checkCadence or shows a
 * single picture. Cut and break flags gather across records that draw nothing until one that draws
 * takes them over. Each picture goes to the present clock first and is scheduled afterwards with
 * its pacing result.
 */
#include "present/presenter/frame_presenter.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "config/render_path.hpp"
#include "gpu/gpu_device.hpp"
#include "host/pacing/frame_pacer.hpp"
#include "host/pacing/present_clock.hpp"
#include "machine/core.hpp"
#include "support/log.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/in_between_replay.hpp"
#include "titles/runtime/widescreen_projection.hpp"

namespace psx::present {

namespace {

[[noreturn]] void stop(std::string_view line) {
    vantor::log::logf(vantor::log::kError, "presentation", "{}", line);
    std::abort();
}

// Uploads or other entries alone do not count as drawing; such a record becomes current but is not
// held.
bool draws(const FrameRecord& record) {
    return std::ranges::any_of(record.entries, [](const RecordEntry& entry) { return entry.kind() == EntryKind::Primitive; });
}

}  // namespace

// The interpolation setting is kept by address, so a change applies from the next commit, and the
// referenced value must outlive the presenter.
FramePresenter::FramePresenter(host::PresentClock& clock, host::FramePacer& pacer, const std::int32_t& interpolation)
    : clock_(&clock), pacer_(&pacer), interpolation_(&interpolation) {}

game::GameRuntime& FramePresenter::runtimeOf(Core& core) {
    if (core.game == nullptr || core.runtime == nullptr) stop("FramePresenter::commit requires a bound Core/Game");
    return *core.runtime;
}

void FramePresenter::commit(Core& core, std::uint32_t fields) {
    game::GameRuntime& runtime = runtimeOf(core);
    clock_->flushDue();
    FrameRecord& slot = freeSlot();
    auto* device = dynamic_cast<gpu::GpuDevice*>(core.gpu());
    if (device != nullptr) device->takeRecord(slot);
    else slot = FrameRecord{};  // no tap: an empty record, never a stale slot's
    if (core.renderPath == static_cast<std::uint8_t>(config::RenderPath::Record))
        game::updateProjection(core, game::guestDisplaySize(core), clock_->sinkSize());
    slot.insets = runtime.widescreenInsets(core);
    runtime.markUiPackets(core, slot.entries);
    if (device != nullptr) requestGlyphs(core, runtime, slot.entries, device->vram());
    // Zero fields are raised to 1, so the cadence and the pacer do not receive an empty frame.
    present(core, slot, std::max(fields, 1u));
}

void FramePresenter::requestGlyphs(Core& core, game::GameRuntime& runtime, std::span<RecordEntry> entries,
                                   std::span<const std::uint16_t> vram) {
    // Without a GPU device there is no VRAM to read the glyphs from.
    if (outlineText == nullptr || vram.empty()) return;
    const std::span<const game::OutlineFont> fonts = runtime.hudGlyphs(core);
    if (fonts.empty()) return;
    outlineText->requestGlyphs(fonts, runtime.outlineGlyphs(core), entries, vram);
}

// The held list and the current record take at most 3 + 1 of the 5 slots, so one remains free. The
// abort guards that relation between kSlots and kHeld.
FrameRecord& FramePresenter::freeSlot() {
    for (FrameRecord& slot : slots) {
        const bool taken = &slot == current ||
                           std::ranges::any_of(held, [&](const HeldRecord& entry) { return entry.frameRecord == &slot; });
        if (!taken) return slot;
    }
    stop("every record slot is held");
}

void FramePresenter::present(Core& core, FrameRecord& record, std::uint32_t n) {
    game::GameRuntime& runtime = runtimeOf(core);
    const bool interpolated = core.renderPath == 0 && *interpolation_ != 0;
    const bool cut = interpolated && runtime.pairsFrames(core, record, n);

    // The first record and any gap in the sequence, such as 7 followed by 9, break continuity.
    const bool broken = !haveLastSeq || record.sequence != lastCommitSeq + 1;
    lastCommitSeq = record.sequence;
    haveLastSeq = true;
    current = &record;
    // If record 11 is a cut but draws nothing, the flag waits and marks record 12 when that one
    // draws.
    cutPending = cutPending || cut;
    breakPending = breakPending || broken || !record.complete;

    const bool drawing = draws(record);
    if (drawing) {
        // Dropping the oldest entry is what releases its slot for a later commit.
        std::shift_left(held.begin(), held.end(), 1);
        held.back() = {.frameRecord = &record,
                       .cut = cutPending,
                       .continuous = !breakPending,
                       .screenKey = runtime.screenKey(core)};
        cutPending = false;
        breakPending = false;
        if (game::InBetweenReplay* replay = runtime.replayState(core)) replay->noteRecord(core, record.sequence, true);
    }
    // Must follow the shift, because the oldest held record decides which writes are still worth
    // keeping.
    updateUndrawnWrites(drawing);
    // Raised once per commit and before presenting, so all pictures of one commit carry the same
    // fence.
    ++fence;

    if (interpolated) {
        checkCadence(core, n);
        return;
    }
    // Forgetting the shown record and the anchor makes interpolation start afresh if it is
    // switched on later.
    lastShownValid = false;
    lagAnchorSet = false;
    presentPicture(core, {n, 1}, nullptr, nullptr, nullptr, 1.0f, 0);
}

// Keeps the list that findShownRecord consults. Writes older than the oldest held record cannot
// cover any candidate and are dropped; with nothing held, the whole list is cleared.
void FramePresenter::updateUndrawnWrites(bool currentDraws) {
    const auto oldest = std::ranges::find_if(held, [](const HeldRecord& entry) { return entry.frameRecord != nullptr; });
    if (oldest == held.end()) {
        undrawnWrites.clear();
        return;
    }
    const std::uint64_t oldestSeq = oldest->frameRecord->sequence;
    std::erase_if(undrawnWrites, [&](const UndrawnWrite& write) { return write.seq < oldestSeq; });
    if (current == nullptr || current->entries.empty() || currentDraws) return;
    for (const RecordEntry& entry : current->entries) {
        const EntryBounds bounds = entryBounds(entry);
        if (!bounds.valid) continue;
        // An equal rectangle only gets the newer sequence, so repeated writes to one place do not
        // grow the list.
        const auto same = std::ranges::find(undrawnWrites, bounds.rect, &UndrawnWrite::bounds);
        if (same != undrawnWrites.end()) same->seq = current->sequence;
        else undrawnWrites.push_back({bounds.rect, current->sequence});
    }
}

// Shows the last or only picture of a commit. Null shown, inBetweenRecord and from are all allowed
// and leave the matching parts of the schedule info unset.
void FramePresenter::presentPicture(Core& core, PresentFields fields, const HeldRecord* shown,
                                    const FrameRecord* inBetweenRecord, const HeldRecord* from, float t,
                                    std::int32_t interval) {
    inBetween = inBetweenRecord;
    finalInBetween = inBetweenRecord != nullptr;
    clock_->presentStep(host::PresentClock::kPresenterPicture);
    inBetween = nullptr;
    finalInBetween = false;
    dumpFrame(core, false);

    host::PresentInfo info{.fence = fence, .span = interval, .fields = {fields[0], fields[1]}};
    if (shown != nullptr) {
        info.shown = shown->frameRecord->sequence;
        info.shownKnown = true;
    }
    // A starting record is reported only for a composed picture short of the end; otherwise t is
    // 1, whatever was passed in.
    if (inBetweenRecord != nullptr && from != nullptr && t < 1.0f) {
        info.from = from->frameRecord->sequence;
        info.fromKnown = true;
        info.t = t;
    } else {
        info.t = 1.0f;
    }
    info.composed = inBetweenRecord != nullptr;
    schedule(core, fields, info);
}

void FramePresenter::schedule(Core& core, PresentFields fields, const host::PresentInfo& info) {
    // The title may pace the frame itself; the common pacer steps in only when it returns nothing.
    std::optional<host::PaceResult> pace = runtimeOf(core).paceFrame(core, fields);
    if (!pace)
        pace = pacer_->paceOnly(core, static_cast<std::int32_t>(fields[0]), static_cast<std::int32_t>(fields[1]));
    clock_->schedule(*pace, info);
}

// Table -1 marks a note that concerns the whole interval and not one primitive group.
void FramePresenter::note(Core& core, std::uint8_t cause, bool lost) {
    if (journal != nullptr) journal->addRow(core, {.reason = 3, .cause = cause, .table = -1}, lost);
}

std::vector<const FrameRecord*> FramePresenter::heldRecords() const {
    std::vector<const FrameRecord*> records;
    for (const HeldRecord& entry : held)
        if (entry.frameRecord != nullptr && std::ranges::find(records, entry.frameRecord) == records.end())
            records.push_back(entry.frameRecord);
    if (current != nullptr && std::ranges::find(records, current) == records.end()) records.push_back(current);
    return records;
}

}  // namespace psx::present
