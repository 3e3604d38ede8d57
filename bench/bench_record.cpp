// The cost of following a busy frame into a frame record and of planning that record, beside
// the software GPU's time for the same GP0 stream in the same run. The frame is the busy frame
// of bench/busy_frame.hpp.
//
// The software GPU is timed on a device without a tap; the tap's cost is what a tap adds to a
// device fed the same words (its hand-over of the record once per frame included); the plan's
// cost is one record build at scale 1 and at scale 4. Each figure is the best per-frame time of
// several rounds of at least 300 ms, the rounds of the figures compared taking turns.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "bench/busy_frame.hpp"
#include "gpu/gpu_device.hpp"
#include "present/plan/record_plan.hpp"
#include "present/record/frame_record.hpp"
#include "present/record/record_tap.hpp"

namespace {

using busy_frame::kPrimitives;
using busy_frame::loadTextures;
using busy_frame::makeFrame;
using busy_frame::roundSeconds;
constexpr int kRounds = 8;

// The best per-frame time, in seconds, of each kind of frame over kRounds rounds; the kinds take
// turns within every round, so that a change in the machine's load meets all of them.
template <typename... Frames>
std::array<double, sizeof...(Frames)> bestFrameSeconds(Frames... frames) {
    std::array<double, sizeof...(Frames)> best;
    best.fill(1e30);
    for (int round = 0; round < kRounds; ++round) {
        std::size_t i = 0;
        ((best[i] = std::min(best[i], roundSeconds(frames)), ++i), ...);
    }
    return best;
}

}  // namespace

int main() {
    const std::vector<std::uint32_t> frame = makeFrame();
    // Two devices: a tap follows its device from the start. They share the one GPU record, so
    // every round takes its device's turn once.
    psx::gpu::GpuDevice plain;
    loadTextures(plain);
    psx::gpu::GpuDevice followed;
    followed.attachRecordTap(std::make_unique<psx::present::RecordTap>());
    loadTextures(followed);
    auto feed = [&](psx::gpu::GpuDevice& device) {
        for (const std::uint32_t w : frame) device.writeGp0(w, {});
    };

    psx::present::FrameRecord record;
    const auto [software, tapped] = bestFrameSeconds([&] { feed(plain); },
                                                     [&] {
                                                         feed(followed);
                                                         followed.takeRecord(record);
                                                     });
    std::size_t primitives = 0, uploads = 0;
    for (const psx::present::RecordEntry& entry : record.entries) {
        primitives += entry.kind() == psx::present::EntryKind::Primitive;
        uploads += entry.kind() == psx::present::EntryKind::Upload;
    }
    if (!record.complete || primitives != kPrimitives) {
        std::fprintf(stderr, "bench_record: the tap recorded %zu of %d primitives (complete %d)\n", primitives,
                     kPrimitives, record.complete ? 1 : 0);
        return 1;
    }

    const std::unique_ptr<psx::present::RecordPlan> plan = psx::present::RecordPlan::create();
    auto planAt = [&](std::int32_t scale) {
        return [&, scale] {
            plan->buildRecord(record, scale, {}, psx::present::BackdropSnapshot{}, false, std::nullopt);
        };
    };
    const auto [plan1, plan4] = bestFrameSeconds(planAt(1), planAt(4));

    const double tap = std::max(tapped - software, 0.0);
    const double words = static_cast<double>(frame.size());
    std::printf("record_frame_words: %zu words\n", frame.size());
    std::printf("record_frame_entries: %zu entries (%zu uploads)\n", record.entries.size(), uploads);
    std::printf("record_software_gpu: %.3f ms/frame\n", software * 1e3);
    std::printf("record_tap: %.3f ms/frame\n", tap * 1e3);
    std::printf("record_tap_per_word: %.1f ns/word\n", tap / words * 1e9);
    std::printf("record_plan_scale1: %.3f ms/frame\n", plan1 * 1e3);
    std::printf("record_plan_scale1_per_word: %.1f ns/word\n", plan1 / words * 1e9);
    std::printf("record_plan_scale4: %.3f ms/frame\n", plan4 * 1e3);
    std::printf("record_plan_scale4_per_word: %.1f ns/word\n", plan4 / words * 1e9);
    std::printf("record_tap_plus_plan_scale1_share: %.1f %% of the software GPU (target at most 25 %%)\n",
                (tap + plan1) / software * 100.0);
    std::printf("record_tap_plus_plan_scale4_share: %.1f %% of the software GPU (target at most 25 %%)\n",
                (tap + plan4) / software * 100.0);
    return 0;
}
