// In-between frames end to end: the synthetic title in a shown window at 60 fps, its frames 3
// fields apart and its triangles moving and turning. Each real frame is shown after two
// in-betweens at t = 1/3 and 2/3 that its draw section's replay made on the interpolated motion
// table, and their triangles lie exactly where the host's own projection of the interpolated rows
// puts them. Every replay is undone: guest RAM matches a run without in-betweens at every field.
// The window needs a display server (tools/test starts Xvfb) and skips without one.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/game.hpp"
#include "gpu/gpu_device.hpp"
#include "gpu/record/frame_record.hpp"
#include "support/log.hpp"
#include "tests/app/synthetic_window_test.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/gpu_device_fixture.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_title/synthetic_oracle.hpp"
#include "titles/render/replay/draw_section_replay.hpp"

namespace {

using namespace synthetic;
using psx::gpu::FrameRecord;
using psx::gpu::RecordPrimitive;

constexpr std::uint32_t kFieldsApart = 3;
// The first step's frame takes one field, every later one three: 601 fields.
constexpr std::uint32_t kSteps = 201;
constexpr std::uint32_t kFields = 1 + (kSteps - 1) * kFieldsApart;
constexpr std::uint32_t kRows = 6;
constexpr std::uint32_t kWatched = 5;

std::uint32_t framesOf(psx::Core& core) { return core.read32(kResults + kFrames); }

std::vector<MotionRow> rowsOf(psx::Core& core) {
    std::vector<MotionRow> rows;
    for (std::uint32_t row = 0; row < kRows; ++row) rows.push_back(readRow(core, row));
    return rows;
}

// The triangles a picture of the rows shows, in the order the table walk sends them: each row
// that faces the viewer, linked in front of the ones before it.
std::vector<ProjectedTriangle> expectedTriangles(psx::Core& core, const std::vector<MotionRow>& rows) {
    std::vector<ProjectedTriangle> triangles;
    for (const MotionRow& row : rows) {
        const ProjectedTriangle projected = projectRow(core, row);
        if (projected.nclip > 0) triangles.insert(triangles.begin(), projected);
    }
    return triangles;
}

void expectTriangles(const FrameRecord& record, const std::vector<ProjectedTriangle>& expected) {
    std::vector<const RecordPrimitive*> drawn;
    for (const psx::gpu::RecordEntry& entry : record.entries)
        if (const RecordPrimitive* primitive = entry.primitive()) drawn.push_back(primitive);
    ASSERT_EQ(drawn.size(), expected.size());
    for (std::size_t k = 0; k < drawn.size(); ++k)
        for (std::size_t v = 0; v < 3; ++v) {
            EXPECT_EQ(drawn[k]->vertices[v].x, screenX(expected[k].screenXY[v])) << "triangle " << k << " " << v;
            EXPECT_EQ(drawn[k]->vertices[v].y, screenY(expected[k].screenXY[v])) << "triangle " << k << " " << v;
        }
}

std::size_t digestOf(psx::Core& core) {
    const std::string_view ram(reinterpret_cast<const char*>(core.ram.data()), core.ram.size());
    return std::hash<std::string_view>{}(ram);
}

class InBetweenSession : public WindowRigTest {
protected:
    void SetUp() override {
        SetUpRig(kSteps);
        if (IsSkipped() || HasFatalFailure()) return;
        Runtime& runtime = rig->catalog.titleRuntime;
        runtime.inBetweens = true;
        runtime.frameFields = kFieldsApart;
        runtime.angleStep = 53;
        runtime.triangles = kRows;
        runtime.afterField = [this](psx::Game& game) { digests.push_back(digestOf(game.core)); };
    }

    void boot() {
        ASSERT_NO_FATAL_FAILURE(bootRig());
        game = rig->session->game();
    }

    const knob_test::RuntimeKnob shown_{"TANDREL_SHOW_WINDOW", "1"};
    psx::Game* game = nullptr;
    std::vector<std::size_t> digests;
};

TEST_F(InBetweenSession, EachFrameShowsTwoInBetweensOfTheInterpolatedTableAndLeavesRamAsARunWithout) {
    std::optional<knob_test::RuntimeKnob> fps60(std::in_place, "fps60", "1");
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(game->video.fps60, 1);
    auto* replay =
        dynamic_cast<psx::game::DrawSectionReplay*>(rig->catalog.titleRuntime.replayState(game->core));
    ASSERT_NE(replay, nullptr);
    const auto& presenter = dynamic_cast<const psx::host::PresenterPresentation&>(*game->presentation).presenter();
    auto* gpu = dynamic_cast<psx::gpu::GpuDevice*>(game->core.gpu());
    ASSERT_NE(gpu, nullptr);

    std::vector<MotionRow> previous;
    std::uint32_t checkedFrames = 0;
    const std::string log = machine_test::captureLog("", [&] {
        while (rig->session->result() == psx::host::SessionResult::Running && !HasFatalFailure()) {
            // A few frames in the middle tell what the window's host GPU drew of each picture.
            const bool watched = framesOf(game->core) >= kSteps / 2 && framesOf(game->core) < kSteps / 2 + kWatched;
            if (watched) vantor::log::set_channels("recordcheck");
            const std::uint64_t shownBefore = replay->assembly().shown();
            const std::uint64_t picturesBefore = game->presentation->presentedPictures();
            rig->session->step();
            const std::vector<MotionRow> current = rowsOf(game->core);
            const FrameRecord* to = presenter.held[2].frameRecord;
            const FrameRecord* from = presenter.held[1].frameRecord;
            // From the second frame on two real frames lie 3 fields apart and pair.
            if (framesOf(game->core) >= 2) {
                SCOPED_TRACE(to->sequence);
                ASSERT_NE(from, nullptr);
                EXPECT_EQ(replay->assembly().shown() - shownBefore, kFieldsApart - 1) << "in-betweens shown";
                EXPECT_EQ(game->presentation->presentedPictures() - picturesBefore, kFieldsApart) << "pictures";
                for (std::int32_t i = 1; i < static_cast<std::int32_t>(kFieldsApart); ++i) {
                    SCOPED_TRACE(i);
                    const FrameRecord* inBetween = replay->inBetween(*to, *from, i, gpu->vram());
                    ASSERT_NE(inBetween, nullptr);
                    const float t = static_cast<float>(i) / static_cast<float>(kFieldsApart);
                    std::vector<MotionRow> between;
                    for (std::uint32_t row = 0; row < kRows; ++row)
                        between.push_back(rowBetween(previous[row], current[row], t));
                    expectTriangles(*inBetween, expectedTriangles(game->core, between));
                }
                ++checkedFrames;
            }
            previous = current;
            vantor::log::set_channels("");
        }
    });
    EXPECT_EQ(machine_test::countOf(log, "[recordcheck] composed seq="), kWatched * kFieldsApart) << log;
    EXPECT_EQ(machine_test::countOf(log, " final=false drawn=true"), kWatched * (kFieldsApart - 1))
        << "each in-between drawn over its frame on the host GPU: " << log;
    EXPECT_EQ(rig->session->result(), psx::host::SessionResult::RunBudget);
    EXPECT_EQ(digests.size(), kFields);
    EXPECT_EQ(checkedFrames, kSteps - 1);
    EXPECT_EQ(replay->counters().refusedBySection, 0u);

    // The same run without in-betweens, on a fresh Game of the same disc and a card as blank as
    // the first run found it.
    const std::vector<std::size_t> withInBetweens = std::move(digests);
    digests.clear();
    fps60.reset();
    window_test::keep_libraries_loaded_since({});
    machine_test::captureLog("", [&] {
        rig->session.reset();
        std::filesystem::remove(rig->disc.dir / "synthetic.mcr");
        rig->restart();
    });
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(game->video.fps60, 0);
    machine_test::captureLog("", [&] { rig->runToEnd(); });
    ASSERT_EQ(digests.size(), withInBetweens.size());
    for (std::size_t field = 0; field < digests.size(); ++field)
        ASSERT_EQ(digests[field], withInBetweens[field]) << "guest RAM differs after field " << field + 1;
}

}  // namespace
