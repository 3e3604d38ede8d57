// The synthetic title's frames, recorded by the record tap of its machine's GPU device: each
// frame's record is whole and holds the clear and the one triangle the program drew, from the
// packets its ordering table linked.

#include <gtest/gtest.h>

#include <variant>

#include "app/shell/game.hpp"
#include "gpu/gpu_device.hpp"
#include "present/record/frame_record.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_title/synthetic_session.hpp"

namespace {

using namespace synthetic;
using psx::present::FrameRecord;
using psx::present::RecordFill;
using psx::present::RecordPrimitive;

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
    auto* gpu = dynamic_cast<psx::gpu::GpuDevice*>(rig.session->game()->core.gpu());
    ASSERT_NE(gpu, nullptr);

    FrameRecord slot;
    std::uint64_t lastSequence = 0;
    int drawn = 0;
    while (rig.session->booted() && rig.session->result() == psx::host::SessionResult::Running) {
        rig.session->step();
        gpu->takeRecord(slot);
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
    }
    EXPECT_GE(drawn, static_cast<int>(kFields) - 5) << "nearly every field drew a frame";
}

}  // namespace
