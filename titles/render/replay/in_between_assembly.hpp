#pragma once
// Builds an in-between record from what one replay walked: a copy of the new real record in
// which the entries of the section's own table walk, and of every chain the section relinked,
// give way to the replayed packets decoded, with their CLUTs resolved or faded and the title's
// cropped-UI and outline-text marks. Each in-between of a record is built once per commit; a
// failure is kept as well, so it is counted and logged once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/record/frame_record.hpp"
#include "titles/render/chain/clut_fade.hpp"
#include "titles/render/replay/replay_intervals.hpp"

namespace psx::game {

class ReplaySection;

class InBetweenAssembly {
public:
    // In-between i of the interval filed under `to`, whose previous drawing record is `from`;
    // null when the interval has no such in-between or its assembly failed.
    gpu::FrameRecord* inBetween(const gpu::FrameRecord& to, const gpu::FrameRecord& from, std::int32_t i,
                                const CommittedInterval& interval, const ReplaySection& section,
                                std::span<const std::uint16_t> vram);
    // A commit makes every assembled in-between stale.
    void invalidate() {
        cache_ = {};
        fadeKeys_.valid = false;
    }

    std::uint64_t shown() const { return shown_; }
    std::uint64_t held() const { return held_; }

private:
    struct Slot {
        std::uint64_t sequence = 0;
        bool valid = false;
        bool held = false;
    };
    // The CLUT keys of the records an in-between fades between, the same for every in-between
    // of them until the next commit.
    struct FadeKeys {
        std::uint64_t to = 0;
        std::uint64_t from = 0;
        bool valid = false;
        ClutKeySet toKeys;
        ClutKeySet fromKeys;
    };

    gpu::FrameRecord* checkChains(const gpu::FrameRecord& to, const gpu::FrameRecord& from, float t,
                                  const ClutCycleCapture& capture, const InBetweenChains& chains, std::int32_t i,
                                  const ReplaySection& section, std::span<const std::uint16_t> vram);
    // A walk whose entries give way to its replayed packets, decoded where they go in the record.
    struct Replacement {
        const gpu::ChainRun* walk = nullptr;
        std::span<const ChainPacket> items;
        std::uint64_t first = 0, end = 0;  // where its decoded entries lie in the assembled record
    };

    bool checkPackets(const gpu::FrameRecord& to, const gpu::ChainRun& walk, std::span<const ChainPacket> items);
    bool assemble(gpu::FrameRecord& made, const gpu::FrameRecord& to, const InBetweenChains& chains,
                  std::int32_t i);
    void markPrimitive(gpu::RecordPrimitive& primitive, const InBetweenChains& chains) const;

    std::array<gpu::FrameRecord, 3> assembled_;
    std::array<Slot, 3> cache_{};
    ClutFade crossFade_;
    FadeKeys fadeKeys_;
    std::vector<Replacement> replacements_;  // one per accepted walk, kept from one assembly to the next
    std::uint64_t shown_ = 0;
    std::uint64_t held_ = 0;
    std::uint64_t pastEntryLimit_ = 0;  // the throttle of their warning
};

}  // namespace psx::game
