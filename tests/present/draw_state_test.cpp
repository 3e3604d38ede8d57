#include <gtest/gtest.h>

#include "present/record/frame_record.hpp"

namespace {

using psx::present::DrawState;

TEST(DrawState, TakesTheDeviceStateFieldForFieldAndDefaultsToNoSkippedLines) {
    EXPECT_EQ(DrawState{}.skipField, -1);

    psx::gpu::DeviceDrawState device;
    device.areaX1 = 319;
    device.offsetY = -8;
    device.texDepth = 2;
    device.maskCheck = true;
    device.skipField = 1;
    DrawState state;
    state.copyFrom(device);
    EXPECT_EQ(static_cast<const psx::gpu::DeviceDrawState&>(state), device);
    DrawState other = state;
    other.windowOffsetY = 3;
    EXPECT_NE(state, other);
}

TEST(DrawState, FlagsComeFromTheSnapshotsBytes) {
    psx::gpu::DeviceSnapshot snapshot;
    snapshot.texDisable = 1;
    snapshot.flipY = 1;
    snapshot.dfe = 1;
    snapshot.shownField = 0;
    const psx::present::DrawFlags flags = psx::present::drawFlagsOf(snapshot);
    EXPECT_TRUE(flags.texDisable);
    EXPECT_FALSE(flags.texDisableAllowChange);
    EXPECT_FALSE(flags.flipX);
    EXPECT_TRUE(flags.flipY);
    EXPECT_TRUE(flags.drawToDisplay);
    EXPECT_EQ(flags.shownField, 0);
}

}  // namespace
