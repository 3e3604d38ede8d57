// The synthetic title's frames, recorded by the record tap of its machine's GPU device: each
// frame's record is whole and holds the clear and the one triangle the program drew, from the
// packets its ordering table linked; over its title screen also its logo, which a capture reads.
// At 60 fps each committed frame is filed with the in-between replay's pass of its frame driver.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <variant>
#include <vector>

#include "app/game.hpp"
#include "app/picker/title_logo.hpp"
#include "gpu/gpu_device.hpp"
#include "present/plan/plan_coverage.hpp"
#include "present/plan/record_plan.hpp"
#include "present/record/frame_record.hpp"
#include "present/record/primitive_bounds.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_title/synthetic_session.hpp"
#include "titles/runtime/in_between_replay.hpp"

namespace {

using namespace synthetic;
using psx::present::FrameRecord;
using psx::present::RecordFill;
using psx::present::RecordPrimitive;
using psx::present::RecordUpload;

constexpr std::uint32_t kFields = 40;

// The 15-bit colour of a GP0 colour (0xBBGGRR).
constexpr std::uint16_t colour15(std::uint32_t c) {
    return static_cast<std::uint16_t>(((c >> 3) & 0x1F) | ((c >> 11) & 0x1F) << 5 | ((c >> 19) & 0x1F) << 10);
}

TEST(SyntheticFrameRecords, EverySyntheticFrameIsRecordedWhole) {
    SessionRig rig{kFields};
    ASSERT_TRUE(rig.ready()) << rig.probed.reason;
    bool booted = false;
    const std::string log = machine_test::captureLog("", [&] { booted = rig.session->boot(); });
    ASSERT_TRUE(booted) << log;
    // The presenter takes each committed frame's record from the machine's GPU device.
    const auto* presentation = dynamic_cast<const psx::host::PresenterPresentation*>(rig.session->game()->presentation.get());
    ASSERT_NE(presentation, nullptr);

    auto* gpu = dynamic_cast<psx::gpu::GpuDevice*>(rig.session->game()->core.gpu());
    ASSERT_NE(gpu, nullptr);
    const auto plan = psx::present::RecordPlan::create();

    std::uint64_t lastSequence = 0;
    int drawn = 0;
    while (rig.session->booted() && rig.session->result() == psx::host::SessionResult::Running) {
        rig.session->step();
        ASSERT_NE(presentation->presenter().current, nullptr);
        const FrameRecord& slot = *presentation->presenter().current;
        EXPECT_GT(slot.sequence, lastSequence);
        lastSequence = slot.sequence;
        ASSERT_TRUE(slot.complete) << "record " << slot.sequence;
        if (slot.entries.empty()) continue;
        ++drawn;

        // The clear, then the front triangle; the one facing away was culled.
        ASSERT_EQ(slot.entries.size(), 2u) << "record " << slot.sequence;
        EXPECT_EQ(std::get<RecordFill>(slot.entries[0].value),
                  (RecordFill{.x = 0, .y = 0, .width = 320, .height = 240, .color = colour15(kClearColour), .skipField = -1}));
        const RecordPrimitive& front = std::get<RecordPrimitive>(slot.entries[1].value);
        EXPECT_EQ(front.shape, psx::present::kShapePolygon);
        EXPECT_EQ(front.vertexCount, 3u);
        EXPECT_FALSE(front.textured);
        EXPECT_EQ(front.command, 0x20);
        // Frame n moves the triangle right by n & 63 and colours it red n & 0xFF.
        const std::int32_t shift = front.vertices[0].x - (kScreenCentreX + kFront[0].x);
        EXPECT_EQ(shift, front.vertices[0].r & 63) << "record " << slot.sequence;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(front.vertices[k].x, kScreenCentreX + kFront[k].x + shift) << "vertex " << k;
            EXPECT_EQ(front.vertices[k].y, kScreenCentreY + kFront[k].y) << "vertex " << k;
            EXPECT_EQ(front.vertices[k].g, 0x80);
            EXPECT_EQ(front.vertices[k].b, 0x40);
        }
        EXPECT_EQ(front.drawState.areaX1, 319);
        EXPECT_EQ(front.drawState.areaY1, 239);
        // Both came from the packets of the ordering table, in one walk.
        EXPECT_GE(front.wordAddress, kPackets);
        EXPECT_NE(front.nodeAddress, 0u);
        ASSERT_EQ(slot.chainRuns.size(), 1u);
        EXPECT_EQ(slot.chainRuns[0].first, 0u);
        EXPECT_EQ(slot.chainRuns[0].end, 2u);
        EXPECT_TRUE(slot.startField.has_value());

        // The record planned at every scale: the clear's quad covers the whole picture at that
        // scale, the triangle's quads lie inside its own bounds, and at scale 1 the triangle
        // covers exactly the pixels of its colour that the software GPU drew.
        const psx::present::VramRect bounds = psx::present::drawnBounds(front);
        for (const std::int32_t scale : {1, 2, 4, 8}) {
            SCOPED_TRACE(scale);
            const psx::present::RecordPlan& built =
                plan->buildRecord(slot, scale, {}, psx::present::BackdropSnapshot{}, false, std::nullopt);
            ASSERT_GE(built.ops().size(), 2u);
            EXPECT_EQ(built.ops()[0].kind(), psx::present::kOpFill);
            EXPECT_EQ(built.ops()[1].kind(), psx::present::kOpTriangle);
            const auto quads = built.quads(0);
            ASSERT_FALSE(quads.empty());
            EXPECT_EQ(quads[0].op, 0u);
            EXPECT_EQ((std::array{quads[0].x0, quads[0].y0, quads[0].x1, quads[0].y1}),
                      (std::array{0, 0, 320 * scale, 240 * scale}));
            for (const psx::present::PlanQuad& quad : quads.subspan(1)) {
                EXPECT_EQ(quad.op, 1u);
                EXPECT_GE(quad.x0, bounds.x0 * scale);
                EXPECT_GE(quad.y0, bounds.y0 * scale);
                EXPECT_LE(quad.x1, bounds.x1 * scale);
                EXPECT_LE(quad.y1, bounds.y1 * scale);
            }
        }
        const std::vector<psx::present::PlanWrite> writes = psx::present::planWrites(slot);
        const std::span<const std::uint16_t> vram = gpu->vram();
        const std::uint16_t triangleColour = colour15(front.vertices[0].r | 0x80u << 8 | 0x40u << 16);
        std::vector<std::uint32_t> drawnPixels;
        for (std::int32_t y = 0; y < 240; ++y)
            for (std::int32_t x = 0; x < 320; ++x)
                if ((vram[(y << 10) | x] & 0x7FFF) == triangleColour) drawnPixels.push_back((y << 10) | x);
        ASSERT_FALSE(drawnPixels.empty());
        EXPECT_EQ(psx::present::coveredPixels(writes, 1), drawnPixels) << "record " << slot.sequence;
    }
    EXPECT_GE(drawn, static_cast<int>(kFields) - 5) << "nearly every field drew a frame";
}

// Over its title screen the program uploads its logo's texture and draws the logo last; the
// capture reads exactly that texture back, and nothing once the title screen is gone.
TEST(SyntheticFrameRecords, TheTitleScreenDrawsTheLogoThatACaptureReads) {
    SessionRig rig{kFields};
    ASSERT_TRUE(rig.ready()) << rig.probed.reason;
    rig.catalog.titleRuntime.logoRegions = {kLogoRegion};
    rig.catalog.titleRuntime.titleScreen = true;
    bool booted = false;
    std::string log = machine_test::captureLog("", [&] { booted = rig.session->boot(); });
    ASSERT_TRUE(booted) << log;
    const auto* presentation = dynamic_cast<const psx::host::PresenterPresentation*>(rig.session->game()->presentation.get());
    ASSERT_NE(presentation, nullptr);
    psx::Core& core = rig.session->core();
    auto* gpu = dynamic_cast<psx::gpu::GpuDevice*>(core.gpu());
    ASSERT_NE(gpu, nullptr);

    const auto stepToDrawnRecord = [&]() -> const FrameRecord* {
        for (int i = 0; i < 5; ++i) {
            log = machine_test::captureLog("", [&] { rig.session->step(); });
            const FrameRecord* current = presentation->presenter().current;
            if (current != nullptr && !current->entries.empty()) return current;
        }
        return nullptr;
    };
    const FrameRecord* slot = stepToDrawnRecord();
    ASSERT_NE(slot, nullptr) << log;
    ASSERT_EQ(slot->entries.size(), 4u) << "the clear, the triangle, the upload and the logo";
    const RecordUpload& upload = std::get<RecordUpload>(slot->entries[2].value);
    EXPECT_EQ((std::array{upload.x, upload.y, upload.width, upload.height}),
              (std::array{kLogoPageX, 0, kLogoSize, kLogoSize}));
    const RecordPrimitive& logo = std::get<RecordPrimitive>(slot->entries[3].value);
    EXPECT_EQ(logo.shape, psx::present::kShapeRectangle);
    EXPECT_TRUE(logo.textured);
    EXPECT_FALSE(logo.modulated);
    EXPECT_EQ(logo.drawState.pageX, kLogoPageX);
    EXPECT_EQ(logo.drawState.pageY, 0);
    EXPECT_EQ((std::array{logo.vertices[0].x, logo.vertices[0].y}), (std::array{kLogoX, kLogoY}));
    EXPECT_EQ((std::array{logo.width, logo.height}), (std::array{std::uint32_t(kLogoSize), std::uint32_t(kLogoSize)}));
    // On screen the chequer's left-out squares show the clear.
    const std::span<const std::uint16_t> vram = gpu->vram();
    for (const auto [x, y] : {std::array{0, 0}, std::array{4, 0}, std::array{4, 4}, std::array{15, 11}}) {
        SCOPED_TRACE(testing::Message() << "texel " << x << "," << y);
        const std::uint16_t shown = vram[static_cast<std::size_t>(((kLogoY + y) << 10) | (kLogoX + x))] & 0x7FFF;
        EXPECT_EQ(shown, logoTexelDrawn(x, y) ? kLogoTexel : colour15(kClearColour));
    }

    std::optional<psx::host::LogoImage> read = psx::host::capture_picker_logo(core);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, titleScreenLogo());

    // The frame being presented may still be the title screen's last one.
    rig.catalog.titleRuntime.titleScreen = false;
    slot = stepToDrawnRecord();
    if (slot != nullptr && slot->entries.size() != 2u) slot = stepToDrawnRecord();
    ASSERT_NE(slot, nullptr) << log;
    EXPECT_EQ(slot->entries.size(), 2u) << "past the title screen the logo is gone";
    EXPECT_FALSE(psx::host::capture_picker_logo(core).has_value());
}

// The driver's pass runs before the field that commits the frame, and only at 60 fps. The program
// shows a frame at every field, an interval no in-between bridges, and the run's end says so.
TEST(SyntheticFrameRecords, At60FpsEveryCommittedFrameIsFiledWithTheDriversReplayPass) {
    for (const bool fps60 : {false, true}) {
        SCOPED_TRACE(fps60 ? "60 fps" : "30 fps");
        SessionRig rig{kFields};
        ASSERT_TRUE(rig.ready()) << rig.probed.reason;
        bool booted = false;
        std::string log = machine_test::captureLog("", [&] { booted = rig.session->boot(); });
        ASSERT_TRUE(booted) << log;
        psx::Game& game = *rig.session->game();
        game.video.fps60 = fps60 ? 1 : 0;
        const auto* presentation = dynamic_cast<const psx::host::PresenterPresentation*>(game.presentation.get());
        ASSERT_NE(presentation, nullptr);
        psx::game::InBetweenReplay* replay = rig.catalog.titleRuntime.replayState(game.core);
        ASSERT_NE(replay, nullptr) << "the title answers its frame driver's replay";

        int drawn = 0;
        int filed = 0;
        log = machine_test::captureLog("", [&] {
            // The frames committed before the mode changed leave the replay's ring first.
            for (int i = 0; i < 3; ++i) rig.session->step();
            while (rig.session->booted() && rig.session->result() == psx::host::SessionResult::Running) {
                rig.session->step();
                const FrameRecord* current = presentation->presenter().current;
                if (current == nullptr || current->entries.empty()) continue;
                ++drawn;
                if (replay->hasInBetweens(current->sequence)) ++filed;
            }
        });
        EXPECT_GT(drawn, static_cast<int>(kFields) / 2);
        EXPECT_EQ(filed, fps60 ? drawn : 0);
        log = machine_test::captureLog("", [&] { rig.session.reset(); });
        EXPECT_NE(log.find("run-end: 0 interval(s) replayed (0 in-between(s)), 0 refused by the section; 0 "
                           "in-between(s) shown, 0 held at assembly"),
                  std::string::npos)
            << log;
    }
}

}  // namespace
