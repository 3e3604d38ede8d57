// Milliseconds per in-between frame of the synthetic title drawing about 2,000 packets a frame,
// its frames 4 fields apart, so that each real frame has 3 in-betweens. After each real frame the
// benchmark makes its in-betweens again, each twice in turn: once whole, as the replay makes it
// and the presenter then decodes it, and once piece by piece, its cost split into the redraw
// scope's open and close, the replay (the motion interpolated into guest RAM and the draw section
// run again), the walk of the chain the section built and the decoding of the walked packets into
// record entries. Each figure is the median of its rounds with the lowest and highest. Then the
// cost of one redraw guest run that runs away until its budget of one emulated second stops it,
// and the headless session's speed with in-betweens on.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "app/game.hpp"
#include "bench/round_figures.hpp"
#include "gpu/gpu_device.hpp"
#include "support/cvar_registry.hpp"
#include "tests/support_title/synthetic_session.hpp"
#include "titles/render/chain/chain_decode.hpp"
#include "titles/render/chain/packet_chain_walker.hpp"
#include "titles/render/motion/motion_tracker.hpp"
#include "titles/render/redraw/guest_redraw.hpp"
#include "titles/render/replay/draw_section_replay.hpp"
#include "titles/render/replay/in_between_assembly.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kTriangles = 2000;
constexpr std::uint32_t kFieldsApart = 4;
constexpr std::uint32_t kMeasuredFrames = 60;
// The session's rounds, with in-betweens on and off in turn.
constexpr std::uint32_t kSessionRounds = 5;
constexpr std::uint32_t kSessionRoundFields = 480;
constexpr std::uint32_t kStoppedRuns = 3;
constexpr double kNtscFieldRate = 59.94;
// The runaway loop goes into the padding before the program's main routine, inside its code
// image, written inside the redraw and undone with it.
constexpr std::uint32_t kRunawayLoop = synthetic::kTextAddress + 0x78;

double millisecondsOf(const std::function<void()>& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Rounds {
    std::vector<double> whole, scope, replay, pairing, walk, decode;
    std::uint64_t packets = 0;
    // What the pieces walk and decode into, kept from round to round as the replay keeps its own.
    std::vector<psx::game::ChainPacket> items;
    std::vector<std::uint32_t> words;
    std::vector<psx::gpu::WordCompanion> companions;
    std::vector<psx::gpu::RecordEntry> entries;
};

// The real frame the last step drew and the one drawn before it.
struct RecordPair {
    const psx::gpu::FrameRecord* to = nullptr;
    const psx::gpu::FrameRecord* from = nullptr;
};

RecordPair lastRecords(psx::Game& game) {
    const auto& presenter = dynamic_cast<const psx::host::PresenterPresentation&>(*game.presentation).presenter();
    return {presenter.held[2].frameRecord, presenter.held[1].frameRecord};
}

// In-between i of the interval the last real frame ended: made whole, as the replay makes it and
// the presenter assembles it, then piece by piece.
bool measureInBetween(psx::Game& game, psx::game::DrawSectionReplay& replay, synthetic::DrawSection& section,
                      psx::game::MotionTracker& tracker, psx::game::CommittedInterval& interval,
                      psx::game::InBetweenAssembly& assembly, std::uint32_t i, Rounds& rounds) {
    psx::Core& core = game.core;
    const float t = static_cast<float>(i) / static_cast<float>(kFieldsApart);
    const RecordPair records = lastRecords(game);
    if (records.to == nullptr || records.from == nullptr || records.to->chainRuns.empty()) return false;
    auto* gpu = dynamic_cast<psx::gpu::GpuDevice*>(core.gpu());

    bool made = false;
    assembly.invalidate();
    rounds.whole.push_back(millisecondsOf([&] {
        made = replay.makeInBetween(core, t, interval.chains[i - 1]) &&
               assembly.inBetween(*records.to, *records.from, static_cast<std::int32_t>(i), interval, section,
                                  gpu->vram()) != nullptr;
    }));
    if (!made) return false;

    rounds.items.clear();
    rounds.words.clear();
    rounds.companions.clear();
    std::uint64_t head = 0;
    double open = 0, close = 0, paired = 0, replayed = 0, walked = 0;
    {
        Clock::time_point mark = Clock::now();
        const auto lap = [&mark] {
            const Clock::time_point now = Clock::now();
            const double ms = std::chrono::duration<double, std::milli>(now - mark).count();
            mark = now;
            return ms;
        };
        std::optional<psx::game::GuestRedraw> redraw(std::in_place, core);
        open = lap();
        psx::game::pairMotionRecords(tracker, *redraw, t);
        paired = lap();
        head = section.replay(core, *redraw);
        replayed = paired + lap();
        psx::game::PacketChainWalker(core).follow(static_cast<std::uint32_t>(head), rounds.items, rounds.words,
                                                  rounds.companions);
        walked = lap();
        redraw.reset();
        close = lap();
    }
    if ((head & psx::game::kReplayedHead) == 0) return false;
    const psx::game::ChainDecodeStart start{.state = records.to->chainRuns.back().drawState, .flags = {}};
    rounds.entries.clear();
    rounds.decode.push_back(millisecondsOf([&] {
        made = psx::game::decodeChainPackets(rounds.words, rounds.companions, rounds.items, start, rounds.entries);
    }));
    rounds.scope.push_back(open + close);
    rounds.replay.push_back(replayed);
    rounds.pairing.push_back(paired);
    rounds.walk.push_back(walked);
    rounds.packets = rounds.items.size();
    return made;
}

}  // namespace

int main() {
    if (vantor::cvar::VarBase* fps60 = vantor::cvar::find("fps60")) fps60->parse("1", vantor::cvar::Layer::Runtime);
    synthetic::SessionRig rig{1'000'000};
    if (!rig.ready()) {
        std::fprintf(stderr, "bench_inbetween: the synthetic title could not be made: %s\n", rig.probed.reason.c_str());
        return 1;
    }
    synthetic::Runtime& runtime = rig.catalog.titleRuntime;
    runtime.inBetweens = true;
    runtime.frameFields = kFieldsApart;
    runtime.angleStep = 29;
    runtime.triangles = kTriangles;
    if (!rig.session->boot()) {
        std::fprintf(stderr, "bench_inbetween: the synthetic title did not boot\n");
        return 1;
    }
    psx::Game& game = *rig.session->game();
    auto* replay = dynamic_cast<psx::game::DrawSectionReplay*>(runtime.replayState(game.core));
    if (replay == nullptr || game.video.fps60 == 0) {
        std::fprintf(stderr, "bench_inbetween: the session makes no in-betweens\n");
        return 1;
    }
    synthetic::DrawSection section;
    psx::game::MotionTracker tracker(synthetic::motionKinds(), {});
    psx::game::CommittedInterval interval;
    interval.count = static_cast<std::int32_t>(kFieldsApart);
    interval.chains.resize(kFieldsApart - 1);
    psx::game::InBetweenAssembly assembly;

    Rounds rounds;
    for (std::uint32_t frame = 0; rounds.whole.size() < kMeasuredFrames * (kFieldsApart - 1); ++frame) {
        rig.session->step();
        psx::game::captureMotionRecords(tracker, game.core);
        if (!tracker.pairable() || !replay->tracker().pairable()) continue;
        for (std::uint32_t i = 1; i < kFieldsApart; ++i)
            if (!measureInBetween(game, *replay, section, tracker, interval, assembly, i, rounds)) {
                std::fprintf(stderr, "bench_inbetween: in-between %u of frame %u was refused\n", i, frame);
                return 1;
            }
    }
    std::printf("inbetween_packets_per_frame: %llu packets\n", static_cast<unsigned long long>(rounds.packets));
    bench::printFigure("inbetween_ms_per_in_between", bench::roundFigure(rounds.whole), 1, 3, "ms");
    bench::printFigure("inbetween_scope_open_close_ms", bench::roundFigure(rounds.scope), 1, 3, "ms");
    bench::printFigure("inbetween_replay_ms", bench::roundFigure(rounds.replay), 1, 3, "ms");
    bench::printFigure("inbetween_replay_pairing_ms", bench::roundFigure(rounds.pairing), 1, 3, "ms");
    bench::printFigure("inbetween_walk_ms", bench::roundFigure(rounds.walk), 1, 3, "ms");
    bench::printFigure("inbetween_decode_ms", bench::roundFigure(rounds.decode), 1, 3, "ms");

    std::vector<double> stopped;
    for (std::uint32_t run = 0; run < kStoppedRuns; ++run) {
        bool returned = true;
        stopped.push_back(millisecondsOf([&] {
            psx::game::GuestRedraw redraw(game.core);
            redraw.writeWord(kRunawayLoop, 0x1000FFFF);  // b . (its delay slot a nop)
            redraw.writeWord(kRunawayLoop + 4, 0);
            returned = redraw.callGuest(kRunawayLoop);
        }));
        if (returned) {
            std::fprintf(stderr, "bench_inbetween: the runaway guest run returned\n");
            return 1;
        }
    }
    bench::printFigure("inbetween_stopped_run_ms", bench::roundFigure(stopped), 1, 1, "ms");

    // The fields per second of a round; the mode takes effect from the round's first frame.
    const auto sessionRound = [&](std::int32_t fps60) {
        game.video.fps60 = fps60;
        const std::uint64_t before = game.timing.fieldsElapsed();
        const double seconds = millisecondsOf([&] {
            while (game.timing.fieldsElapsed() - before < kSessionRoundFields) rig.session->step();
        }) / 1000.0;
        return static_cast<double>(game.timing.fieldsElapsed() - before) / seconds;
    };
    const std::uint64_t madeBefore = replay->counters().inBetweensMade;
    std::vector<double> on, off;
    for (std::uint32_t round = 0; round < kSessionRounds; ++round) {
        on.push_back(sessionRound(1) / kNtscFieldRate);
        off.push_back(sessionRound(0) / kNtscFieldRate);
    }
    bench::printFigure("inbetween_session_realtime_ratio", bench::roundFigure(on), 1, 2, "x");
    bench::printFigure("inbetween_session_off_realtime_ratio", bench::roundFigure(off), 1, 2, "x");
    std::printf("inbetween_session_in_betweens_made: %llu in-betweens\n",
                static_cast<unsigned long long>(replay->counters().inBetweensMade - madeBefore));
    return 0;
}
