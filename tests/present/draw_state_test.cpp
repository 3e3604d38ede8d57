/*
 * Checks that a DrawState and its DrawFlags are taken correctly from the device's own structures,
 * and that the quick compare of the two against a snapshot answers as a field-by-field compare
 * does. The first two tests pin the copy and the flag conversion. The third builds on both: it
 * takes a shadow and flags from one base snapshot, changes a fresh copy of that snapshot, and puts
 * the same question to both compares.
 */
#include <gtest/gtest.h>

#include <functional>

#include "present/record/draw_state_match.hpp"
#include "present/record/frame_record.hpp"

namespace {

using psx::present::DrawState;

TEST(DrawState, TakesTheDeviceStateFieldForFieldAndDefaultsToNoSkippedLines) {
    EXPECT_EQ(DrawState{}.skipField, -1);

    // Only some fields are set; the compare of the whole struct also covers those left at their
    // defaults.
    psx::gpu::DeviceDrawState device;
    device.areaX1 = 319;
    device.offsetY = -8;
    device.texDepth = 2;
    device.maskCheck = true;
    device.skipField = 1;
    DrawState state;
    state.copyFrom(device);
    // The cast narrows the state to the device struct it derives from, so the compare is between
    // two values of the same type.
    EXPECT_EQ(static_cast<const psx::gpu::DeviceDrawState&>(state), device);
    DrawState other = state;
    other.windowOffsetY = 3;
    EXPECT_NE(state, other);
}

TEST(DrawState, FlagsComeFromTheSnapshotsBytes) {
    // The three bytes set to 1 must each reach their own flag, with dfe arriving as drawToDisplay,
    // and the two left alone must read as false.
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


// The tap's quick compare against the field-by-field one it stands in for: a snapshot equal to
// the shadow, then one field of the snapshot changed at a time (a flag byte set to a value other
// than 1 still reads as set).
TEST(DrawState, QuickShadowCompareAnswersAsTheFieldCompare) {
    using psx::gpu::DeviceSnapshot;
    DeviceSnapshot base;
    // Nearly every value is non-zero so that a change can write 0 and still differ; maskCheck
    // starts false and is changed to true instead.
    base.drawState = {.areaX0 = 1, .areaY0 = 2, .areaX1 = 319, .areaY1 = 239, .offsetX = -5, .offsetY = 7,
                      .pageX = 64, .pageY = 256, .texDepth = 1, .blend = 2, .windowMaskX = 3, .windowMaskY = 4,
                      .windowOffsetX = 5, .windowOffsetY = 6, .maskSet = true, .maskCheck = false, .skipField = 1};
    base.texDisable = 1;
    base.flipY = 1;
    base.shownField = 1;
    DrawState shadow;
    shadow.copyFrom(base.drawState);
    const psx::present::DrawFlags flags = psx::present::drawFlagsOf(base);

    // The first change does nothing, so a match is tested too. windowOffsetY gets a value with
    // only bit 31 set, which a compare that dropped high bits would miss.
    const std::function<void(DeviceSnapshot&)> changes[] = {
        [](DeviceSnapshot&) {},
        [](DeviceSnapshot& s) { s.drawState.areaX0 = 0; },
        [](DeviceSnapshot& s) { s.drawState.areaY0 = 0; },
        [](DeviceSnapshot& s) { s.drawState.areaX1 = 0; },
        [](DeviceSnapshot& s) { s.drawState.areaY1 = 0; },
        [](DeviceSnapshot& s) { s.drawState.offsetX = 0; },
        [](DeviceSnapshot& s) { s.drawState.offsetY = 0; },
        [](DeviceSnapshot& s) { s.drawState.pageX = 0; },
        [](DeviceSnapshot& s) { s.drawState.pageY = 0; },
        [](DeviceSnapshot& s) { s.drawState.texDepth = 0; },
        [](DeviceSnapshot& s) { s.drawState.blend = 0; },
        [](DeviceSnapshot& s) { s.drawState.windowMaskX = 0; },
        [](DeviceSnapshot& s) { s.drawState.windowMaskY = 0; },
        [](DeviceSnapshot& s) { s.drawState.windowOffsetX = 0; },
        [](DeviceSnapshot& s) { s.drawState.windowOffsetY = 0x80000000u; },
        [](DeviceSnapshot& s) { s.drawState.maskSet = false; },
        [](DeviceSnapshot& s) { s.drawState.maskCheck = true; },
        [](DeviceSnapshot& s) { s.drawState.skipField = -1; },
        [](DeviceSnapshot& s) { s.texDisable = 0; },
        [](DeviceSnapshot& s) { s.texDisable = 2; },
        [](DeviceSnapshot& s) { s.texDisableAllowChange = 1; },
        [](DeviceSnapshot& s) { s.flipX = 1; },
        [](DeviceSnapshot& s) { s.flipY = 0; },
        [](DeviceSnapshot& s) { s.flipY = 0x80; },
        [](DeviceSnapshot& s) { s.dfe = 1; },
        [](DeviceSnapshot& s) { s.shownField = -1; },
        // Fields the draw state does not hold.
        [](DeviceSnapshot& s) { s.fifoWords = 3; },
        [](DeviceSnapshot& s) { s.clutTag = 7; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        DeviceSnapshot snapshot = base;
        changes[i](snapshot);
        // The expected answer is computed, not listed: texDisable going from 1 to 2 leaves the
        // flags equal and must match, while 1 to 0 must not.
        const bool fieldsEqual = static_cast<const psx::gpu::DeviceDrawState&>(shadow) == snapshot.drawState &&
                                 flags == psx::present::drawFlagsOf(snapshot);
        EXPECT_EQ(psx::present::shadowMatchesDevice(shadow, flags, snapshot), fieldsEqual) << "change " << i;
    }
}

}  // namespace
