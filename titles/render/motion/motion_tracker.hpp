#pragma once
// Captures the motion records of each real frame, pairs the records of two consecutive frames
// and writes the interpolated values through a redraw scope, which undoes them at its close.
// Unpaired records (new, changed identity, gone) stay as the new real frame left them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "titles/render/motion/motion_records.hpp"

namespace psx::game {

// One real frame's records of all kinds. Within a kind the keys rise.
struct MotionCapture {
    std::vector<std::uint32_t> keys;
    std::vector<std::uint64_t> starts;  // the first word of each record
    std::vector<std::uint32_t> words;
    std::vector<std::uint64_t> kindEnds;  // records up to and including each kind

    void clear();
};

class MotionTracker {
public:
    MotionTracker(std::span<const MotionRecordKind> kinds, std::span<MotionSource* const> sources);

    // Once per interval: commit adds the interval's counts to the totals; either way they go.
    void settle(bool commit);
    // After a state load, a discontinuity or while interpolation is off: nothing pairs until two
    // more captures.
    void forget() { generations_ = 0; }
    void reportRunEnd() const;

    std::uint32_t generations() const { return generations_; }
    bool pairable() const { return generations_ == 2; }
    const MotionCapture& previous() const { return *previous_; }
    const MotionCapture& current() const { return *current_; }
    // Entry j < kinds belongs to kind j, kinds + l to source l.
    std::span<const MotionCounts> totals() const { return totals_; }
    std::span<const MotionCounts> run() const { return run_; }

private:
    friend void captureMotionRecords(MotionTracker& tracker, Core& core);
    friend void pairMotionRecords(MotionTracker& tracker, GuestRedraw& redraw, float t);
    friend void applyMotionPair(MotionTracker& tracker, GuestRedraw& redraw, const MotionRecordKind& kind,
                                const MotionRecordPair& pair, float t);

    std::span<const MotionRecordKind> kinds_;
    std::span<MotionSource* const> sources_;
    MotionCapture captures_[2];
    MotionCapture* previous_ = &captures_[0];
    MotionCapture* current_ = &captures_[1];
    std::vector<std::uint32_t> scratch_;
    std::vector<MotionCounts> totals_;
    std::vector<MotionCounts> run_;
    std::uint32_t generations_ = 0;
};

// Once per real frame, after the title's draw phase.
void captureMotionRecords(MotionTracker& tracker, Core& core);
void captureMotionKind(MotionCapture& capture, Core& core, const MotionRecordKind& kind);
// Once per in-between inside its redraw scope; only while the tracker is pairable.
void pairMotionRecords(MotionTracker& tracker, GuestRedraw& redraw, float t);
void applyMotionPair(MotionTracker& tracker, GuestRedraw& redraw, const MotionRecordKind& kind,
                     const MotionRecordPair& pair, float t);

}  // namespace psx::game
