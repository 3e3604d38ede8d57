// The cost of following a busy frame into a frame record and of planning that record, beside
// the software GPU's time for the same GP0 stream in the same run. The frame is the busy frame
// of bench/busy_frame.hpp.
//
// The software GPU is timed on a device without a tap; the tap's cost is what a tap adds to a
// device fed the same words (its hand-over of the record once per frame included), taken within
// each round; the plan's cost is one record build at scale 1 and at scale 4. Every round times
// each kind of frame once, for at least 300 ms, the kinds taking turns; each figure is the median
// of its rounds, printed with the lowest and highest.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "bench/busy_frame.hpp"
#include "bench/round_figures.hpp"
#include "gpu/gpu_device.hpp"
#include "present/plan/record_plan.hpp"
#include "present/record/frame_record.hpp"
#include "present/record/record_tap.hpp"

namespace {

using bench::printFigure;
using bench::roundFigure;
using busy_frame::kPrimitives;
using busy_frame::loadTextures;
using busy_frame::makeFrame;
using busy_frame::roundSeconds;
constexpr int kRounds = 9;

// The per-frame seconds of each kind of frame in every round; the kinds take turns within every
// round, so that a change in the machine's load meets all of them.
template <typename... Frames>
std::array<std::vector<double>, sizeof...(Frames)> roundFrameSeconds(Frames... frames) {
    std::array<std::vector<double>, sizeof...(Frames)> rounds;
    for (int round = 0; round < kRounds; ++round) {
        std::size_t i = 0;
        ((rounds[i++].push_back(roundSeconds(frames))), ...);
    }
    return rounds;
}

// f(a[i], b[i], ...) for every round i.
template <typename F, typename... Rounds>
std::vector<double> perRound(F f, const Rounds&... rounds) {
    std::vector<double> out;
    for (std::size_t i = 0; i < kRounds; ++i) out.push_back(f(rounds[i]...));
    return out;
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
    auto tapFrame = [&] {
        feed(followed);
        followed.takeRecord(record);
    };
    // The plans build the record the tap handed over last; one frame first, so there is one.
    tapFrame();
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
    const auto [software, tapped, plan1, plan4] =
        roundFrameSeconds([&] { feed(plain); }, tapFrame, planAt(1), planAt(4));

    // The tap's cost is the difference of two neighbours in one round; under load it may come out
    // below zero, which the spread then shows.
    const std::vector<double> tap = perRound([](double t, double s) { return t - s; }, tapped, software);
    const double words = static_cast<double>(frame.size());
    const auto share = [&](const std::vector<double>& planned) {
        return roundFigure(perRound([](double t, double p, double s) { return (t + p) / s; }, tap, planned, software));
    };
    std::printf("record_frame_words: %zu words\n", frame.size());
    std::printf("record_frame_entries: %zu entries (%zu uploads)\n", record.entries.size(), uploads);
    printFigure("record_software_gpu", roundFigure(software), 1e3, 3, "ms/frame");
    printFigure("record_tap", roundFigure(tap), 1e3, 3, "ms/frame");
    printFigure("record_tap_per_word", roundFigure(tap), 1e9 / words, 1, "ns/word");
    printFigure("record_plan_scale1", roundFigure(plan1), 1e3, 3, "ms/frame");
    printFigure("record_plan_scale1_per_word", roundFigure(plan1), 1e9 / words, 1, "ns/word");
    printFigure("record_plan_scale4", roundFigure(plan4), 1e3, 3, "ms/frame");
    printFigure("record_plan_scale4_per_word", roundFigure(plan4), 1e9 / words, 1, "ns/word");
    const char* shareUnit = "% of the software GPU (target at most 25 %)";
    printFigure("record_tap_plus_plan_scale1_share", share(plan1), 100.0, 1, shareUnit);
    printFigure("record_tap_plus_plan_scale4_share", share(plan4), 100.0, 1, shareUnit);
    return 0;
}
