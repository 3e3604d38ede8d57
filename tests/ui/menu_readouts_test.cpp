#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/machine/log_capture.hpp"
#include "tests/ui/menu_test_document.hpp"
#include "ui/menu_machine.hpp"
#include "ui/menu_readouts.hpp"

namespace {

using psx::present::RenderScale;
using psx::ui::MenuReadouts;
using ui_test::MenuTestDocument;

// The machine as the readouts read it: its render scale, which a test changes as it likes.
class ScaleMachine final : public psx::ui::MenuMachine {
public:
    psx::Core& core() override { std::abort(); }
    psx::game::GameRuntime& runtime() override { std::abort(); }
    psx::config::VideoSettings& videoSettings() override { return settings; }
    std::span<const psx::game::TitleSetting> titleSettings() const override { return {}; }
    const psx::host::TitleIdentity* titleIdentity() const override { return nullptr; }
    std::string_view familyName() const override { return {}; }
    bool cameFromSelector() const override { return false; }
    void requestReturnToSelector() override {}
    void requestQuit() override {}
    RenderScale renderScale() const override { return scale; }
    psx::ui::ButtonPromptStyle* promptStyle() const override { return nullptr; }

    psx::config::VideoSettings settings;
    RenderScale scale;
};

RenderScale scaleOf(int scale, int sinkWidth, int sinkHeight) {
    RenderScale record;
    record.scale = scale;
    record.width = 320;
    record.scaledWidth = 320 * scale;
    record.scaledHeight = 240 * scale;
    record.sinkWidth = sinkWidth;
    record.sinkHeight = sinkHeight;
    return record;
}

constexpr const char* kBoth = R"(<div>
  <p id="video_readout">as written</p>
  <p id="debug_status"></p>
</div>)";

TEST(MenuReadouts, TheVideoReadoutPrintsTheScaledPictureTheWindowAndTheScale) {
    const struct {
        RenderScale scale;
        const char* shown;
    } cases[] = {
        {scaleOf(4, 1920, 1080), "render 1280x960 \u00B7 window 1920x1080 \u00B7 internal 4x"},
        {scaleOf(1, 0, 0), "render 320x240 \u00B7 window 0x0 \u00B7 internal 1x"},
        {scaleOf(8, 3840, 2160), "render 2560x1920 \u00B7 window 3840x2160 \u00B7 internal 8x"},
    };
    for (const auto& c : cases) {
        MenuTestDocument menu(kBoth);
        ScaleMachine machine;
        machine.scale = c.scale;
        MenuReadouts readouts(menu.document(), &machine);
        readouts.refresh();
        EXPECT_EQ(menu.textOf("video_readout"), c.shown);
    }
}

TEST(MenuReadouts, TheVideoReadoutFollowsTheMachineAtEveryRefresh) {
    MenuTestDocument menu(kBoth);
    ScaleMachine machine;
    machine.scale = scaleOf(2, 1280, 720);
    MenuReadouts readouts(menu.document(), &machine);
    EXPECT_EQ(menu.textOf("video_readout"), "as written");  // nothing is shown before a refresh
    readouts.refresh();
    EXPECT_EQ(menu.textOf("video_readout"), "render 640x480 \u00B7 window 1280x720 \u00B7 internal 2x");
    machine.scale = scaleOf(3, 1600, 900);
    readouts.refresh();
    EXPECT_EQ(menu.textOf("video_readout"), "render 960x720 \u00B7 window 1600x900 \u00B7 internal 3x");
}

TEST(MenuReadouts, WithoutAMachineTheVideoReadoutShowsTheNativePictureAndNoWindow) {
    MenuTestDocument menu(kBoth);
    MenuReadouts readouts(menu.document(), nullptr);
    EXPECT_EQ(readouts.count(), 2);
    readouts.refresh();
    EXPECT_EQ(menu.textOf("video_readout"), "render 320x240 \u00B7 window 0x0 \u00B7 internal 1x");
}

TEST(MenuReadouts, EachReplyReplacesTheStatusLineAndAnEmptyOneEmptiesIt) {
    MenuTestDocument menu(kBoth);
    MenuReadouts readouts(menu.document(), nullptr);
    const char* replies[] = {"warped to 2/3", "usage: warp <place>", "<b>not markup</b> & more", ""};
    for (const char* reply : replies) {
        readouts.set_status(reply);
        EXPECT_EQ(menu.textOf("debug_status"), reply);
    }
    readouts.refresh();  // a refresh leaves the reply alone
    EXPECT_EQ(menu.textOf("debug_status"), "");
}

TEST(MenuReadouts, MissingElementsAreSkipped) {
    MenuTestDocument menu("<div><p id=\"other\">x</p></div>");
    ScaleMachine machine;
    MenuReadouts readouts(menu.document(), &machine);
    EXPECT_EQ(readouts.count(), 0);
    readouts.refresh();
    readouts.set_status("no status line");
    EXPECT_EQ(menu.textOf("other"), "x");

    MenuReadouts detached(nullptr, &machine);  // no element, no document: nothing is bound
    EXPECT_EQ(detached.count(), 0);
    detached.refresh();
    detached.set_status("nowhere");
}

TEST(MenuReadouts, ReadoutIdsCountFromZeroInDecimal) {
    EXPECT_EQ(psx::ui::debug_readout_id(0), "debug_readout_0");
    EXPECT_EQ(psx::ui::debug_readout_id(12), "debug_readout_12");
}

}  // namespace
