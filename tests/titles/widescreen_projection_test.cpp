// The widened picture's geometry with the numbers of the design's worked examples, and the same
// questions asked of a machine whose title face keeps the latch of its last picture.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "gpu/record/frame_record.hpp"
#include "host/window/window_holder.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik1/runtime.hpp"
#include "titles/runtime/crop_ui_layers.hpp"
#include "titles/runtime/widescreen_projection.hpp"

namespace {

using psx::game::computeProjection;
using psx::game::ProjectionInputs;
using psx::game::ProjectionLatch;

// Limits far above any width added in these tests, so neither side is cut and the split stays
// even.
constexpr std::array<std::int32_t, 4> kTitleLimits{0x100000, 0x100000, 0x100000, 0x100000};

TEST(WidescreenProjection, WidensBySelectorToAnEvenWidthUnderTheCap) {
    struct Case {
        const char* what;
        // A field that a case leaves out takes its default, so only what matters to the case is
        // spelled out.
        ProjectionInputs in;
        std::int32_t widened;
    };
    // Worked widths: 320 * 4 / 3 is 426.67, which becomes 427 and then the even 428; 512 * 7 / 4
    // is exactly 896; 640 * 7 / 4 would be 1120 and stops at 1024. With selector 3 the sink's
    // shape decides, and a sink no wider than 4:3, or one of height 0, leaves the 320 alone.
    const Case cases[] = {
        {"selector 0 keeps the width", {.selector = 0, .width = 320, .height = 240}, 320},
        {"4/3 of 320 is 427 rounded up to 428", {.selector = 1, .width = 320, .height = 240}, 428},
        {"7/4 of 512", {.selector = 2, .width = 512, .height = 240}, 896},
        {"7/4 of 640 is capped", {.selector = 2, .width = 640, .height = 240}, 1024},
        {"a 16:9 sink", {.selector = 3, .width = 320, .height = 240, .sinkWidth = 1920, .sinkHeight = 1080}, 428},
        {"a 4:3 sink", {.selector = 3, .width = 320, .height = 240, .sinkWidth = 1440, .sinkHeight = 1080}, 320},
        {"a narrower sink", {.selector = 3, .width = 320, .height = 240, .sinkWidth = 1000, .sinkHeight = 1000}, 320},
        {"a sink of no size", {.selector = 3, .width = 320, .height = 240, .sinkWidth = 1920, .sinkHeight = 0}, 320},
        {"the device path", {.devicePath = true, .selector = 1, .width = 320, .height = 240}, 320},
    };
    for (const Case& c : cases) {
        const ProjectionLatch latch = computeProjection(c.in);
        // The remaining fields follow from the widened width. For 320 widened to 428 the extra is
        // 108, the inset 54 and the last column 427.
        EXPECT_EQ(latch.widenedDisplayWidth, c.widened) << c.what;
        EXPECT_EQ(latch.widenedProjectionWidth, c.widened) << c.what;
        EXPECT_EQ(latch.displayInset, (c.widened - c.in.width) / 2) << c.what;
        EXPECT_EQ(latch.displayExtra, c.widened - c.in.width) << c.what;
        EXPECT_EQ(latch.lastProjectionColumn, c.widened - 1) << c.what;
        // The centre stays at half the original width, 160 for 320, however wide the picture
        // becomes.
        EXPECT_EQ(latch.projectionCentre, c.in.width / 2) << c.what;
        EXPECT_EQ(latch.widened(), c.widened > c.in.width) << c.what;
        EXPECT_FALSE(latch.cropWindowValid()) << c.what;
    }
    EXPECT_EQ(computeProjection({.selector = 1, .width = 320, .height = 240}).displayInset, 54);
    // The device path also resets the selector in the latch, so a reader of the latch sees 0 and
    // not the 2 that was asked for.
    EXPECT_EQ(computeProjection({.devicePath = true, .selector = 2, .width = 320}).selector, 0);
}

TEST(WidescreenProjection, CropUiLayersCropInsteadOfWidening) {
    struct Case {
        const char* what;
        ProjectionInputs in;
        std::int32_t numerator, denominator;
    };
    // The crop fraction is the inverse of the widening: 4/3 gives 3/4 and 7/4 gives 4/7. For a
    // 16:9 sink it is (4/3) / (16/9) = 0.75, hence 3/4 again. A sink without height gives 0/0.
    const Case cases[] = {
        {"selector 1", {.selector = 1, .width = 320, .height = 240, .crop = true}, 3, 4},
        {"selector 2", {.selector = 2, .width = 320, .height = 240, .crop = true}, 4, 7},
        {"16:9 by the nearest small fraction",
         {.selector = 3, .width = 320, .height = 240, .sinkWidth = 1920, .sinkHeight = 1080, .crop = true}, 3, 4},
        {"a zero-height sink",
         {.selector = 3, .width = 320, .height = 240, .sinkWidth = 1920, .sinkHeight = 0, .crop = true}, 0, 0},
    };
    for (const Case& c : cases) {
        const ProjectionLatch latch = computeProjection(c.in);
        EXPECT_EQ(latch.cropNumerator, c.numerator) << c.what;
        EXPECT_EQ(latch.cropDenominator, c.denominator) << c.what;
        // With a valid crop window the width must stay at 320, because a picture is either cropped
        // or widened.
        if (latch.cropWindowValid()) EXPECT_EQ(latch.widenedDisplayWidth, 320) << c.what << ": cropped, not widened";
    }
}

TEST(WidescreenProjection, NearestSmallFractions) {
    struct Case {
        double x;
        std::int32_t numerator, denominator;
    };
    // 0.3 gives 2/7 (0.286), which is closer than 1/3 (0.333); an exact 3/10 is not offered, so
    // the denominators end below ten. Values at or outside 0 and 1 give 0/0, and so does 0.04,
    // which is inside the range but too small.
    for (const Case c : {Case{0.75, 3, 4}, Case{0.5, 1, 2}, Case{0.3, 2, 7}, Case{0.0, 0, 0}, Case{1.0, 0, 0},
                         Case{1.5, 0, 0}, Case{0.04, 0, 0}}) {
        const psx::game::SmallFraction f = psx::game::nearestSmallFraction(c.x);
        EXPECT_EQ(f.numerator, c.numerator) << c.x;
        EXPECT_EQ(f.denominator, c.denominator) << c.x;
    }
}

TEST(WidescreenProjection, InsetsSplitTheAddedWidthWithinTheLimits) {
    // 428 - 320 leaves 108 columns for the two sides to share.
    const ProjectionLatch wide = computeProjection({.selector = 1, .width = 320, .height = 240});
    EXPECT_EQ(psx::game::widescreenInsets(wide, kTitleLimits), (std::array<std::int32_t, 4>{54, 54, 54, 54}));
    // The first two results are the left and right shares. Left stops at its limit of 10 and right
    // takes the other 98. The last two results are those shares held to the third and fourth
    // limits, with a negative limit counting as 0: 10 becomes 0 and 98 becomes 5.
    EXPECT_EQ(psx::game::widescreenInsets(wide, {10, 0x100000, -1, 5}), (std::array<std::int32_t, 4>{10, 98, 0, 5}))
        << "a narrow left limit hands the rest to the right";
    // The sides may take 10 and 20, which leaves 78 of the 108. Each side gets 39 more, making 49
    // and 59, while the last two results keep the shares from before that split.
    EXPECT_EQ(psx::game::widescreenInsets(wide, {10, 20, 100, 100}), (std::array<std::int32_t, 4>{49, 59, 10, 20}))
        << "what neither side may take is split between them";
    const ProjectionLatch narrow = computeProjection({.selector = 0, .width = 320, .height = 240});
    EXPECT_EQ(psx::game::widescreenInsets(narrow, kTitleLimits), (std::array<std::int32_t, 4>{}));
}

class Keys final : public psx::game::CropUiLayers {
public:
    // A fixed set stands in for the packets that a session would collect.
    explicit Keys(std::set<std::uint32_t> keys) : keys_(std::move(keys)) {}
    bool contains(std::uint32_t packet) const override { return keys_.contains(packet); }

private:
    std::set<std::uint32_t> keys_;
};

TEST(WidescreenProjection, UiPacketsAreMarkedOnlyInsideAValidCropWindow) {
    // Address 0 is put in the set on purpose: the refusal below must come from isCroppedUiPacket
    // and not from the lookup.
    const Keys layers({0x80001000, 0});
    const ProjectionLatch cropped = computeProjection({.selector = 1, .width = 320, .height = 240, .crop = true});
    EXPECT_TRUE(psx::game::isCroppedUiPacket(cropped, &layers, 0x80001000));
    EXPECT_FALSE(psx::game::isCroppedUiPacket(cropped, &layers, 0)) << "address 0 is never UI";
    EXPECT_FALSE(psx::game::isCroppedUiPacket(cropped, nullptr, 0x80001000));

    // One entry has to gain the mark, two have to lose it (one unknown to the set, one at address
    // 0), and the fill has no primitive to mark at all.
    std::vector<psx::gpu::RecordEntry> entries(4);
    entries[0].value = psx::gpu::RecordPrimitive{.nodeAddress = 0x80001000};
    entries[1].value = psx::gpu::RecordPrimitive{.nodeAddress = 0x80002000, .uiLayer = true};
    entries[2].value = psx::gpu::RecordPrimitive{.nodeAddress = 0, .uiLayer = true};
    entries[3].value = psx::gpu::RecordFill{};
    const ProjectionLatch uncropped = computeProjection({.selector = 1, .width = 320, .height = 240});
    // This pass has to come first: the cropped pass below clears the mark on entry 1, after which
    // nothing would show that an uncropped pass leaves marks alone.
    psx::game::markUiPackets(uncropped, &layers, entries);
    EXPECT_TRUE(entries[1].primitive()->uiLayer) << "no crop window: marks are left alone";
    psx::game::markUiPackets(cropped, &layers, entries);
    EXPECT_TRUE(entries[0].primitive()->uiLayer);
    EXPECT_FALSE(entries[1].primitive()->uiLayer);
    EXPECT_FALSE(entries[2].primitive()->uiLayer);
    EXPECT_EQ(entries[3].kind(), psx::gpu::EntryKind::Fill);
}

// An Orvik machine with its title face; the aspect and crop come from the face's settings.
struct ProjectedMachine : render_test::RenderMachine {
    ProjectedMachine() { core.runtime = &runtime; }
    // The runtime member is destroyed before the base class part, so the core lets go of it first.
    ~ProjectedMachine() { core.runtime = nullptr; }
    ProjectionLatch update(psx::host::WindowSize sink = {.width = 1920, .height = 1080}) {
        // The display size is packed into 64 bits, height in the upper half and width in the
        // lower, here 320 by 240.
        return psx::game::updateProjection(core, 240ULL << 32 | 320, sink);
    }
    orvik1::Runtime runtime;
};

TEST(WidescreenProjectionOfAMachine, AnUpdateKeepsTheLatchThatTheQuestionsAnswerFrom) {
    ProjectedMachine m;
    m.screen.video.aspect = 1;
    EXPECT_EQ(m.update().widenedDisplayWidth, 428);
    // Asked separately from the returned value, since update could return a correct latch without
    // keeping it.
    EXPECT_EQ(psx::game::projectionOf(m.core).widenedDisplayWidth, 428) << "kept by the title face";
    EXPECT_TRUE(psx::game::widescreenActive(m.core));
    EXPECT_EQ(psx::game::widescreenWidth(m.core), 428);
    EXPECT_EQ(psx::game::widescreenInsets(m.core), (std::array<std::int32_t, 4>{54, 54, 54, 54}));
    EXPECT_EQ(m.runtime.widescreenInsets(m.core), (std::array<std::int32_t, 4>{54, 54, 54, 54}));

    m.screen.video.aspect = 3;
    // Each update replaces the kept latch, so the answers below turn narrow although the previous
    // picture was wide.
    EXPECT_EQ(m.update({.width = 1440, .height = 1080}).widenedDisplayWidth, 320) << "a 4:3 sink";
    EXPECT_FALSE(psx::game::widescreenActive(m.core));
    EXPECT_EQ(psx::game::widescreenInsets(m.core), (std::array<std::int32_t, 4>{}));

    m.screen.video.aspect = 1;
    // Render path 1 is the device path. The aspect setting stays at 1, yet the kept selector is 0.
    m.core.renderPath = 1;
    EXPECT_EQ(m.update().widenedDisplayWidth, 320) << "the device path never widens";
    EXPECT_EQ(psx::game::projectionOf(m.core).selector, 0);
}

TEST(WidescreenProjectionOfAMachine, TheCropSettingCropsTheSessionsInterfacePackets) {
    ProjectedMachine m;
    m.screen.video.aspect = 1;
    // Both settings are needed for a crop: widescreen is on here, but without widescreenCrop no
    // window results.
    m.screen.video.widescreen = 1;
    m.screen.video.widescreenCrop = false;
    EXPECT_FALSE(m.update().cropWindowValid()) << "the title offers no crop";
    m.screen.video.widescreenCrop = true;
    const ProjectionLatch cropped = m.update();
    EXPECT_EQ(cropped.cropNumerator, 3);
    EXPECT_EQ(cropped.widenedDisplayWidth, 320);

    // The packet is collected and then published before anything asks about it.
    m.session.packetLayers.collectCropPacket(m.core, 0x80001000);
    m.session.packetLayers.publish(false);
    EXPECT_TRUE(psx::game::isCroppedUiPacket(m.core, 0x80001000));
    EXPECT_FALSE(psx::game::isCroppedUiPacket(m.core, 0x80002000));
    std::vector<psx::gpu::RecordEntry> entries(2);
    psx::gpu::RecordPrimitive primitive;
    primitive.nodeAddress = 0x80001000;
    entries[0].value = primitive;
    primitive.nodeAddress = 0x80002000;
    // Set only after the first entry has been filled, so entry 0 starts unmarked and entry 1
    // starts marked; the call must reverse both.
    primitive.uiLayer = true;
    entries[1].value = primitive;
    m.runtime.markUiPackets(m.core, entries);
    EXPECT_TRUE(entries[0].primitive()->uiLayer);
    EXPECT_FALSE(entries[1].primitive()->uiLayer);

    // The crop setting and the published packet are untouched; only the new latch changes the
    // answer.
    m.screen.video.widescreen = 0;
    m.update();
    EXPECT_FALSE(psx::game::isCroppedUiPacket(m.core, 0x80001000)) << "extended, not cropped";
}

TEST(WidescreenProjectionOfAMachine, AMachineWithoutATitleFaceStaysNarrow) {
    auto hardware = psx::makeGameHardware();
    orvik1::Runtime runtime;
    hardware->core.runtime = &runtime;
    EXPECT_EQ(psx::game::updateProjection(hardware->core, 240ULL << 32 | 320, {.width = 1920, .height = 1080})
                  .widenedDisplayWidth,
              320)
        << "no settings: aspect 0";
    // The update still returned a usable 320, but there was no place to keep it, so the later
    // question meets a default latch of width 0.
    EXPECT_EQ(psx::game::projectionOf(hardware->core).widenedDisplayWidth, 0) << "no latch kept";
    EXPECT_EQ(psx::game::widescreenInsets(hardware->core), (std::array<std::int32_t, 4>{}));
    // The local runtime is destroyed before the hardware, which was declared first, so the pointer
    // is cleared here.
    hardware->core.runtime = nullptr;
}

TEST(WidescreenProjectionDeathTest, AnAspectSelectorOutsideTheRangeAborts) {
    // 3 is the last accepted selector and is passed through unchanged; 4 ends the process with the
    // message matched below.
    EXPECT_EQ(psx::game::checkedAspectSelector(3), 3);
    EXPECT_DEATH(psx::game::checkedAspectSelector(4), "invalid aspect selector 4");
}

}  // namespace
