/*
 * Keeps two captures of guest motion records and turns them into in-between values.
 * captureMotionRecords swaps the two captures, refills the current one kind by kind and samples
 * the sources. pairMotionRecords then walks both captures together and matches entries by address
 * and identity, and applyMotionPair writes each match through the redraw. Each pairing pass adds
 * to the interval's counts, which settle either moves into the totals or throws away.
 */
#include "titles/render/motion/motion_tracker.hpp"

#include <algorithm>
#include <utility>

#include "machine/core.hpp"
#include "support/log.hpp"
#include "titles/render/redraw/guest_redraw.hpp"

namespace psx::game {

namespace {

bool inRange(Core& core, std::uint32_t entry, const ByteRangeTest& test) {
    const std::uint8_t byte = core.read8(entry + static_cast<std::uint32_t>(test.offset));
    return byte >= test.low && byte <= test.high;
}

// The number of words stored ahead of the fields in a record; it must agree with what
// captureMotionKind pushes.
std::size_t identityLength(const MotionRecordKind& kind) {
    return kind.identity.size() + (kind.incarnation != nullptr ? 1 : 0);
}

// Compared word by word: an identity is a word or two, shorter than a call to compare memory.
bool sameIdentity(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, std::size_t words) {
    for (std::size_t i = 0; i < words; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

void add(MotionCounts& into, const MotionCounts& counts) {
    into.total += counts.total;
    into.unpaired += counts.unpaired;
}

}  // namespace

// The vectors keep their capacity, so a refill of like size need not allocate.
void MotionCapture::clear() {
    keys.clear();
    starts.clear();
    words.clear();
    kindEnds.clear();
}

// The spans only refer to the tables, so both must outlive the tracker. The counts are sized once
// here, kinds first and sources after them.
MotionTracker::MotionTracker(std::span<const MotionRecordKind> kinds, std::span<MotionSource* const> sources)
    : kinds_(kinds), sources_(sources), totals_(kinds.size() + sources.size()), run_(kinds.size() + sources.size()) {}

void MotionTracker::settle(bool commit) {
    for (std::size_t i = 0; i < run_.size(); ++i) {
        if (commit) add(totals_[i], run_[i]);
        run_[i] = {};
    }
}

void MotionTracker::reportRunEnd() const {
    for (std::size_t j = 0; j < kinds_.size(); ++j)
        log::logf(log::kInfo, "motion", "run-end: {}: {} of {} record draw(s) unpaired", kinds_[j].name,
                  totals_[j].unpaired, totals_[j].total);
    for (std::size_t l = 0; l < sources_.size(); ++l) {
        const MotionCounts& counts = totals_[kinds_.size() + l];
        log::logf(log::kInfo, "motion", "run-end: {}: {} of {} item draw(s) unpaired", sources_[l]->name(),
                  counts.unpaired, counts.total);
    }
}

void captureMotionKind(MotionCapture& capture, Core& core, const MotionRecordKind& kind) {
    // The pointer is read anew at each capture, so a table that has moved gives its entries other
    // keys.
    const std::uint32_t table = kind.viaPointer == 1 ? core.read32(kind.base) : kind.base;
    // Refreshed once per table, before the alive queries below rely on it.
    if (kind.liveness != nullptr) kind.liveness->update(core);
    // At least one word has to be backed by storage even when the stride is smaller.
    const std::uint32_t span = std::max<std::uint32_t>(kind.stride, 4);
    for (std::uint32_t i = 0; i < kind.count; ++i) {
        const std::uint32_t entry = table + i * kind.stride;
        // A table that runs off guest storage ends quietly; what was captured stands.
        if (core.hostPointer(entry, span) == nullptr) break;
        // A stop match ends the table, while a failed accept test or a dead entry skips that entry
        // alone.
        if (kind.stop.enabled == 1 && inRange(core, entry, kind.stop)) break;
        if (kind.accept.enabled == 1 && !inRange(core, entry, kind.accept)) continue;
        if (kind.liveness != nullptr && !kind.liveness->alive(entry)) continue;
        capture.keys.push_back(entry);
        capture.starts.push_back(capture.words.size());
        // The order is fixed: masked identity words, the incarnation if there is one, then the
        // fields. pairMotionRecords cuts the record by these lengths.
        for (const MotionIdentity& identity : kind.identity)
            capture.words.push_back(core.read32(entry + static_cast<std::uint32_t>(identity.offset)) & identity.mask);
        if (kind.incarnation != nullptr) capture.words.push_back(kind.incarnation->incarnation(core, entry));
        for (const MotionField& field : kind.fields)
            capture.words.push_back(core.read32(entry + static_cast<std::uint32_t>(field.offset)));
    }
}

void captureMotionRecords(MotionTracker& tracker, Core& core) {
    // Swapping the pointers makes the last capture the previous one without copying; the older one
    // is then cleared and refilled.
    std::swap(tracker.previous_, tracker.current_);
    MotionCapture& current = *tracker.current_;
    current.clear();
    for (const MotionRecordKind& kind : tracker.kinds_) {
        captureMotionKind(current, core, kind);
        current.kindEnds.push_back(current.keys.size());
    }
    for (MotionSource* source : tracker.sources_) source->sample(core);
    // Climbs to 2 and stays there, so pairing needs two captures since the start or the last
    // forget.
    tracker.generations_ = tracker.generations_ == 0 ? 1 : 2;
}

void applyMotionPair(MotionTracker& tracker, GuestRedraw& redraw, const MotionRecordKind& kind,
                     const MotionRecordPair& pair, float t) {
    const std::span<const MotionField> fields = kind.fields;
    std::vector<std::uint32_t>& values = tracker.scratch_;
    values.resize(fields.size());
    if (kind.rule != nullptr) {
        kind.rule->interpolate(pair, t, values);
    } else {
        for (std::size_t i = 0; i < fields.size(); ++i)
            values[i] = interpolateField(fields[i].kind, pair.previous[i], pair.current[i], t);
    }
    // Fields that follow one another word by word go to the guest as one run.
    for (std::size_t first = 0; first < fields.size();) {
        // Offsets 0, 4, 8 and 16 make two writes, one of three words and one of a single word.
        std::size_t end = first + 1;
        while (end < fields.size() && fields[end].offset == fields[end - 1].offset + 4) ++end;
        redraw.writeWords(pair.key + static_cast<std::uint32_t>(fields[first].offset),
                          std::span<const std::uint32_t>(values).subspan(first, end - first));
        first = end;
    }
}

void pairMotionRecords(MotionTracker& tracker, GuestRedraw& redraw, float t) {
    if (!tracker.pairable()) return;
    const MotionCapture& before = *tracker.previous_;
    const MotionCapture& now = *tracker.current_;
    // The span runs on to the end of all words, so its users must limit it to the identity and
    // field lengths.
    const auto recordOf = [](const MotionCapture& capture, std::size_t index) {
        return std::span(capture.words).subspan(capture.starts[index]);
    };
    for (std::size_t j = 0; j < tracker.kinds_.size(); ++j) {
        const MotionRecordKind& kind = tracker.kinds_[j];
        const std::size_t identity = identityLength(kind);
        const std::size_t fields = kind.fields.size();
        std::size_t p = j == 0 ? 0 : before.kindEnds[j - 1];
        std::size_t c = j == 0 ? 0 : now.kindEnds[j - 1];
        const std::size_t pEnd = before.kindEnds[j];
        const std::size_t cEnd = now.kindEnds[j];
        const std::size_t records = cEnd - c;
        std::uint64_t paired = 0;
        // A merge that relies on rising keys. Old keys 0x100, 0x140, 0x180 against new keys 0x100,
        // 0x180, 0x1C0 can pair twice, giving 3 records with 1 unpaired; 0x140 is gone and is not
        // counted.
        while (p < pEnd && c < cEnd) {
            const std::uint32_t oldKey = before.keys[p], newKey = now.keys[c];
            if (oldKey < newKey) {
                ++p;
                continue;
            }
            if (newKey < oldKey) {
                ++c;
                continue;
            }
            const std::span<const std::uint32_t> oldRecord = recordOf(before, p++);
            const std::span<const std::uint32_t> newRecord = recordOf(now, c++);
            // Both sides have already moved on, so a reused slot counts as unpaired and keeps its
            // new words.
            if (!sameIdentity(oldRecord, newRecord, identity)) continue;
            applyMotionPair(tracker, redraw, kind,
                            {newKey, oldRecord.subspan(identity, fields), newRecord.subspan(identity, fields)}, t);
            ++paired;
        }
        log::logf(log::kDebug, "motion", "{}: {} of {} records paired at t={:.2f}", kind.name, paired, records, t);
        tracker.run_[j].total += records;
        tracker.run_[j].unpaired += records - paired;
    }
    for (std::size_t l = 0; l < tracker.sources_.size(); ++l)
        add(tracker.run_[tracker.kinds_.size() + l], tracker.sources_[l]->apply(redraw, t));
}

}  // namespace psx::game
