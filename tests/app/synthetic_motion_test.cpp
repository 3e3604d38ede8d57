// The synthetic title's motion and cadence in a product session: each of its frames lasts the
// fields its script word asks, its motion table moves and turns every row it draws each frame,
// each frame's record holds every row's triangle that faces the viewer exactly where the host's
// own projection of the row puts it, and the motion its runtime declares pairs and interpolates
// the rows as the host's own rules do.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "gpu/record/frame_record.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_title/synthetic_oracle.hpp"
#include "tests/support_title/synthetic_session.hpp"
#include "titles/render/motion/motion_tracker.hpp"
#include "titles/render/redraw/guest_redraw.hpp"

namespace {

using namespace synthetic;
using psx::gpu::FrameRecord;
using psx::gpu::RecordPrimitive;

void boot(SessionRig& rig) {
    ASSERT_TRUE(rig.ready()) << rig.probed.reason;
    bool booted = false;
    const std::string log = machine_test::captureLog("", [&] { booted = rig.session->boot(); });
    ASSERT_TRUE(booted) << log;
}

std::uint32_t result(psx::Game& game, std::uint32_t offset) { return game.core.read32(kResults + offset); }

const FrameRecord& currentRecord(psx::Game& game) {
    const auto& presentation = dynamic_cast<const psx::host::PresenterPresentation&>(*game.presentation);
    return *presentation.presenter().current;
}

std::vector<const RecordPrimitive*> primitivesOf(const FrameRecord& record) {
    std::vector<const RecordPrimitive*> primitives;
    for (const psx::gpu::RecordEntry& entry : record.entries)
        if (const RecordPrimitive* primitive = entry.primitive()) primitives.push_back(primitive);
    return primitives;
}

// The script word can change between any two frames: the frame drawn last lasts the fields the
// word says when the program waits out that frame.
TEST(SyntheticMotion, EachFrameLastsTheFieldsItsScriptWordAsks) {
    SessionRig rig{1000};
    boot(rig);
    psx::Game& game = *rig.session->game();
    rig.session->step();
    for (const auto [script, fields] : {std::pair{0u, 1u}, {2u, 2u}, {3u, 3u}, {1u, 1u}, {4u, 4u}}) {
        SCOPED_TRACE(script);
        rig.catalog.titleRuntime.frameFields = script;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t frames = result(game, kFrames);
            const std::uint32_t counted = result(game, kFieldCounter);
            const std::uint64_t fence = game.presentation->fence();
            const std::uint64_t elapsed = game.timing.fieldsElapsed();
            rig.session->step();
            EXPECT_EQ(result(game, kFrames), frames + 1) << "one frame a step";
            EXPECT_EQ(game.presentation->fence(), fence + 1) << "one present a step";
            EXPECT_EQ(result(game, kFieldCounter), counted + fields);
            EXPECT_EQ(game.timing.fieldsElapsed(), elapsed + fields);
            EXPECT_EQ(result(game, kFieldsSeen), counted + fields - 1) << "the frame began at the last one's last field";
        }
    }
}

TEST(SyntheticMotion, AFrameThatNeverEndsItsWaitEndsTheRun) {
    SessionRig rig{1000};
    boot(rig);
    rig.catalog.titleRuntime.frameFields = 1000;
    rig.session->step();
    std::string log = machine_test::captureLog("", [&] { rig.session->step(); });
    EXPECT_NE(log.find("[synthetic:error] frame 2 waited 64 fields without drawing"), std::string::npos) << log;
    EXPECT_EQ(rig.runToEnd(), psx::host::SessionResult::RunEnded);
    EXPECT_EQ(rig.session->game()->presentation->fence(), 2u) << "the step still presented";
}

// Six rows: the large pair at the centre, of which the one facing away is culled, and four small
// ones on the grid; the angle step takes the rows most of the way round in 80 frames.
TEST(SyntheticMotion, EveryFrameDrawsEachRowWhereTheHostsProjectionPutsIt) {
    constexpr std::uint32_t kRows = 6;
    constexpr std::uint32_t kStep = 37;
    SessionRig rig{1000};
    rig.catalog.titleRuntime.angleStep = kStep;
    rig.catalog.titleRuntime.triangles = kRows;
    boot(rig);
    psx::Game& game = *rig.session->game();
    std::uint32_t culled = 0;
    for (int i = 0; i < 80 && !HasFailure(); ++i) {
        rig.session->step();
        const std::uint32_t frame = result(game, kFrames);
        SCOPED_TRACE(frame);
        std::vector<ProjectedTriangle> expected;
        for (std::uint32_t row = 0; row < kRows; ++row) {
            const MotionRow motion = readRow(game.core, row);
            EXPECT_EQ(motion.x, static_cast<std::int32_t>(frame & 63)) << "row " << row;
            const std::uint32_t start = row < 2 ? 0 : row * 64;
            const std::uint32_t turned = row % 2 == 0 ? start + frame * kStep : start - frame * kStep;
            EXPECT_EQ(motion.angle, turned & 0xFFF) << "row " << row;
            const ProjectedTriangle projected = projectRow(game.core, motion);
            if (projected.nclip > 0) expected.insert(expected.begin(), projected);  // each linked in front
            else ++culled;
        }
        EXPECT_NE(game.core.read8(rowAddress(kRows) + kRowEnd), 0u) << "the row after the last ends the table";

        const std::vector<const RecordPrimitive*> drawn = primitivesOf(currentRecord(game));
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t k = 0; k < drawn.size(); ++k)
            for (std::size_t v = 0; v < 3; ++v) {
                EXPECT_EQ(drawn[k]->vertices[v].x, screenX(expected[k].screenXY[v])) << "triangle " << k << " " << v;
                EXPECT_EQ(drawn[k]->vertices[v].y, screenY(expected[k].screenXY[v])) << "triangle " << k << " " << v;
            }
    }
    EXPECT_EQ(culled, 80u) << "the triangle facing away, at every angle";
}

// Frames 3 fields apart, the rows crossing 0 and the odd ones turning backwards: between two real
// frames the declared motion writes each drawn row as the host works it out, and only those rows.
TEST(SyntheticMotion, TheDeclaredMotionPairsTheDrawnRowsAndWritesThemAsTheHostWorksThemOut) {
    constexpr std::uint32_t kRows = 5;
    SessionRig rig{1000};
    rig.catalog.titleRuntime.frameFields = 3;
    rig.catalog.titleRuntime.angleStep = 700;
    rig.catalog.titleRuntime.triangles = kRows;
    boot(rig);
    psx::Game& game = *rig.session->game();
    psx::game::MotionTracker tracker(motionKinds(), {});
    std::vector<MotionRow> previous;
    for (int frame = 0; frame < 70 && !HasFailure(); ++frame) {
        rig.session->step();
        psx::game::captureMotionRecords(tracker, game.core);
        std::vector<MotionRow> current;
        for (std::uint32_t row = 0; row < kRows; ++row) current.push_back(readRow(game.core, row));
        ASSERT_EQ(tracker.current().keys.size(), kRows) << "the rows up to the one that ends the table";
        if (tracker.pairable()) {
            for (const float t : {1.0f / 3.0f, 2.0f / 3.0f}) {
                SCOPED_TRACE(t);
                psx::game::GuestRedraw redraw(game.core);
                psx::game::pairMotionRecords(tracker, redraw, t);
                for (std::uint32_t row = 0; row < kRows; ++row)
                    EXPECT_EQ(readRow(game.core, row), rowBetween(previous[row], current[row], t)) << "row " << row;
            }
            EXPECT_EQ(tracker.run()[0].unpaired, 0u);
        }
        for (std::uint32_t row = 0; row < kRows; ++row) EXPECT_EQ(readRow(game.core, row), current[row]);
        previous = current;
    }
    EXPECT_EQ(tracker.run()[0].total, 2u * kRows * 69);
}

}  // namespace
