#pragma once
// Turns each real frame into the one to three pictures shown between it and the previous real
// frame when interpolated 60 fps is on. Once per real frame the pass captures the title's motion
// records; when the last two real frames lie 2 to 4 fields apart it makes the in-betweens at
// t = i / n, each by interpolating the motion into guest RAM inside a redraw scope, replaying the
// title's draw section and walking the chains it built before the scope undoes everything. The
// presenter files the interval under the record it commits next and asks for the in-betweens,
// which are assembled from the walked packets then.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "machine/perf/perf_phases.hpp"
#include "titles/render/motion/motion_tracker.hpp"
#include "titles/render/replay/frame_replay.hpp"
#include "titles/render/replay/in_between_assembly.hpp"
#include "titles/render/replay/live_classifier.hpp"
#include "titles/render/replay/replay_intervals.hpp"
#include "titles/runtime/in_between_replay.hpp"

namespace psx::game {

class ReplaySection;

// The title's parts a replay works with; none is owned, and all outlive the replay.
struct ReplayParts {
    ReplaySection* section = nullptr;
    std::span<const MotionRecordKind> kinds;
    std::span<MotionSource* const> sources;
    ClutCycleSource* clutCycleSource = nullptr;  // null: no CLUT row is cycled
    LiveClassifier* classifier = nullptr;        // null: nothing is widened, cropped or outlined
};

struct ReplayCounters {
    std::uint64_t intervalsReplayed = 0;
    std::uint64_t refusedBySection = 0;
    std::uint64_t inBetweensMade = 0;
};

class DrawSectionReplay final : public InBetweenReplay, public FrameReplay {
public:
    // fps60 is the machine's interpolated 60 fps mode as accepted for the title; the replay works
    // only while it is on.
    DrawSectionReplay(const ReplayParts& parts, const std::int32_t& fps60, host::PerfPhases& perf);

    void replayInterval(Core& core) override;
    void reset() override;
    void reportRunEnd() const override;
    InBetweenReplay* state() override { return this; }

    void noteRecord(Core& core, std::uint64_t sequence, bool draws) override;
    bool hasInBetweens(std::uint64_t sequence) const override;
    bool matchesInterval(std::uint64_t current, std::uint64_t previous, std::int32_t fields) const override;
    gpu::FrameRecord* inBetween(const gpu::FrameRecord& current, const gpu::FrameRecord& previous, std::int32_t k,
                                std::span<const std::uint16_t> vram) override;
    void machineStateLoaded() override;
    std::optional<float> replayT() const override { return replayT_; }
    // The section relinked the chain at head during the replay now running; outside a replay it
    // is a broken invariant.
    void noteRelinkedChain(std::uint32_t head);

    // One in-between at t into out; false when the section refused.
    bool makeInBetween(Core& core, float t, InBetweenChains& out);

    const MotionTracker& tracker() const { return tracker_; }
    const ReplayCounters& counters() const { return counters_; }
    const InBetweenAssembly& assembly() const { return assembly_; }

private:
    const CommittedInterval* entryOf(std::uint64_t sequence) const;

    ReplaySection* section_;
    MotionTracker tracker_;
    ClutCycleSource* clutCycleSource_;
    LiveClassifier* classifier_;
    const std::int32_t* fps60_;
    host::PerfPhases* perf_;
    std::optional<std::uint32_t> lastField_;
    std::optional<float> replayT_;
    std::vector<std::uint32_t> relinked_;
    ReplayInterval pending_;
    ReplayInterval held_;
    std::optional<std::uint64_t> lastCommitted_;
    std::array<CommittedInterval, 3> ring_;
    std::size_t ringCursor_ = 0;
    InBetweenAssembly assembly_;
    ReplayCounters counters_;
};

}  // namespace psx::game
