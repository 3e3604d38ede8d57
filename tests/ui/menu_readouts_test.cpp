/*
 * Checks the text lines a menu shows about the running machine: the video readout, the status line
 * for debug replies, and the title's own debug readouts. A test builds a document from markup,
 * sets up a small machine, and constructs the readouts, which bind to the elements they find by
 * id. Binding writes nothing; a refresh then reads the machine again and writes the video and
 * title lines, while the status line changes only when it is set. The machine and its debug menu
 * are passed by pointer and changed between refreshes, so they are declared before the readouts
 * and outlive them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/core.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/ui/menu_test_document.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/title_debug_menu.hpp"
#include "ui/menu_machine.hpp"
#include "ui/menu_readouts.hpp"

namespace {

using machine_test::captureLog;
using machine_test::countOf;
using psx::game::TitleDebugMenu;
using psx::present::RenderScale;
using psx::ui::MenuReadouts;
using ui_test::MenuTestDocument;

class MenuRuntime final : public psx::game::GameRuntime {
public:
    void install(psx::game::TitleMachine&) override {}
    TitleDebugMenu* debugMenu() override { return menu; }

    // Borrowed from the test, which keeps the menu alive. Null stands for a title without a debug
    // menu.
    TitleDebugMenu* menu = nullptr;
};

// The machine as the readouts read it: its render scale and its title's debug menu, which a test
// changes as it likes.
class ScaleMachine final : public psx::ui::MenuMachine {
public:
    psx::Core& core() override { return machineCore; }
    psx::game::GameRuntime& runtime() override { return titleRuntime; }
    psx::config::VideoSettings& videoSettings() override { return settings; }
    std::span<const psx::game::TitleSetting> titleSettings() const override { return {}; }
    const psx::host::TitleIdentity* titleIdentity() const override { return nullptr; }
    std::string_view familyName() const override { return {}; }
    bool cameFromSelector() const override { return false; }
    void requestReturnToSelector() override {}
    void requestQuit() override {}
    RenderScale renderScale() const override { return scale; }
    psx::ui::ButtonPromptStyle* promptStyle() const override { return nullptr; }

    // Held by value so that its address identifies it: the readouts made by menuOf compare the
    // core they are given with this one.
    psx::Core machineCore;
    MenuRuntime titleRuntime;
    psx::config::VideoSettings settings;
    // Tests assign this between refreshes to see that the readout follows it.
    RenderScale scale;
};

// Readout i shows "value i" on the machine's own core, and tells when it is asked on another.
TitleDebugMenu menuOf(ScaleMachine& machine, int readouts, int* asked = nullptr) {
    // The lambdas keep a reference to the machine and the raw asked pointer, so both have to
    // outlive the returned menu.
    TitleDebugMenu menu;
    for (int index = 0; index < readouts; ++index) {
        // The index is captured by value because the loop variable is gone by the time a refresh
        // calls the lambda.
        menu.readouts.push_back({"label " + std::to_string(index), [&machine, index, asked](psx::Core& core) {
                                     // When given, asked needs one entry for each readout, since
                                     // it is indexed by readout number.
                                     if (asked != nullptr) ++asked[index];
                                     return &core == &machine.machineCore ? "value " + std::to_string(index)
                                                                          : std::string("another core");
                                 }});
    }
    return menu;
}

// Builds the record for a native picture of 320x240. A scale of 4 gives a scaled picture of
// 1280x960, and the sink size is independent of it.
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

// The written text in the first line shows whether a refresh has replaced it, and the empty status
// line starts with no reply.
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
        // Each case gets its own machine and document, so text left by the case before cannot
        // satisfy the check.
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
    // Only the machine changes here. The same readouts object must pick up 3 x 320 = 960 and 3 x
    // 240 = 720 at the next refresh.
    machine.scale = scaleOf(3, 1600, 900);
    readouts.refresh();
    EXPECT_EQ(menu.textOf("video_readout"), "render 960x720 \u00B7 window 1600x900 \u00B7 internal 3x");
}

TEST(MenuReadouts, WithoutAMachineTheVideoReadoutShowsTheNativePictureAndNoWindow) {
    MenuTestDocument menu(kBoth);
    MenuReadouts readouts(menu.document(), nullptr);
    // The video and status elements are bound even without a machine, because they depend on the
    // document alone.
    EXPECT_EQ(readouts.count(), 2);
    readouts.refresh();
    // The fallback equals what scaleOf(1, 0, 0) prints: the native size, an empty window and a
    // scale of one.
    EXPECT_EQ(menu.textOf("video_readout"), "render 320x240 \u00B7 window 0x0 \u00B7 internal 1x");
}

TEST(MenuReadouts, EachReplyReplacesTheStatusLineAndAnEmptyOneEmptiesIt) {
    MenuTestDocument menu(kBoth);
    MenuReadouts readouts(menu.document(), nullptr);
    // The third reply has to come back character for character, so set_status must escape it
    // rather than let it be parsed as markup. The last one checks that an empty reply clears the
    // line.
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
    // With nothing bound, both calls must pass without touching the document.
    readouts.refresh();
    readouts.set_status("no status line");
    EXPECT_EQ(menu.textOf("other"), "x");

    MenuReadouts detached(nullptr, &machine);  // no element, no document: nothing is bound
    EXPECT_EQ(detached.count(), 0);
    detached.refresh();
    detached.set_status("nowhere");
}

// A title readout is bound only when the menu offers its index and the document has an element for
// it. In the first case the elements are 0, 2 and 3 and the menu offers 0 to 2, so 0 and 2 are
// bound: two of three.
TEST(MenuReadouts, TitleReadoutsAreBoundWhereTheDocumentHasTheirElements) {
    const struct {
        const char* what;
        const char* document;
        int readouts;
        bool menu;
        // Counts every bound line, so the video and status lines add to the title readouts: one of
        // each gives 3 in the second case.
        int count;
        const char* logged;
    } cases[] = {
        {"two of three, no video, no status",
         R"(<div><p id="debug_readout_0"/><p id="debug_readout_2"/><p id="debug_readout_3"/></div>)", 3, true, 2,
         "readouts: video=n status=n title 2 of 3"},
        {"all of them", R"(<div><p id="video_readout"/><p id="debug_status"/><p id="debug_readout_0"/></div>)", 1,
         true, 3, "readouts: video=y status=y title 1 of 1"},
        {"elements but no readouts", R"(<div><p id="debug_status"/><p id="debug_readout_0"/></div>)", 0, true, 1,
         "readouts: video=n status=y title 0 of 0"},
        {"a title without a debug menu", R"(<div><p id="video_readout"/><p id="debug_readout_0"/></div>)", 0, false,
         1, "readouts: video=y status=n title 0 of 0"},
    };
    for (const auto& c : cases) {
        MenuTestDocument menu(c.document);
        ScaleMachine machine;
        TitleDebugMenu debugMenu = menuOf(machine, c.readouts);
        // Otherwise the runtime keeps its null menu, which must count as zero readouts rather than
        // fail.
        if (c.menu) machine.titleRuntime.menu = &debugMenu;
        std::unique_ptr<MenuReadouts> readouts;
        // The summary line is logged while the readouts are built, so construction happens inside
        // the capture.
        const std::string log =
            captureLog("rmlui", [&] { readouts = std::make_unique<MenuReadouts>(menu.document(), &machine); });
        EXPECT_EQ(readouts->count(), c.count) << c.what;
        EXPECT_EQ(countOf(log, std::string("[rmlui] ") + c.logged), 1u) << c.what << ": " << log;
    }
}

TEST(MenuReadouts, BoundReadoutsShowTheirLabelAndTheirValueOnTheMachinesCoreAtEveryRefresh) {
    MenuTestDocument menu(R"(<div><p id="debug_readout_0">as written</p><p id="debug_readout_2"/></div>)");
    ScaleMachine machine;
    // One counter per readout, so a readout that is computed without being shown can be told
    // apart.
    int asked[3] = {};
    TitleDebugMenu debugMenu = menuOf(machine, 3, asked);
    std::string level = "Docks";
    // Captures level by reference, so assigning it later changes what the next refresh shows.
    debugMenu.readouts[2].value = [&level](psx::Core&) { return level; };
    machine.titleRuntime.menu = &debugMenu;

    MenuReadouts readouts(menu.document(), &machine);
    EXPECT_EQ(menu.textOf("debug_readout_0"), "as written");
    readouts.refresh();
    EXPECT_EQ(menu.textOf("debug_readout_0"), "label 0: value 0");
    EXPECT_EQ(menu.textOf("debug_readout_2"), "label 2: Docks");
    EXPECT_EQ(asked[1], 0);  // a readout without an element is never computed

    level = "<Lab> & \"Vault\"";
    readouts.refresh();
    // Titles may return angle brackets, ampersands and quotes, which must appear as text.
    EXPECT_EQ(menu.textOf("debug_readout_2"), "label 2: <Lab> & \"Vault\"");
    // Two refreshes so far, hence two calls; building the readouts made none.
    EXPECT_EQ(asked[0], 2);

    debugMenu.readouts[0].value = nullptr;  // a readout without a value shows its label alone
    // The value was cleared after the build, so the expected text appears only if the refresh
    // reads the title's menu in place and not a copy.
    readouts.refresh();
    EXPECT_EQ(menu.textOf("debug_readout_0"), "label 0: ");
}

TEST(MenuReadouts, WithoutAMachineNoTitleReadoutIsBoundAndNothingIsLogged) {
    MenuTestDocument menu(R"(<div><p id="debug_readout_0">as written</p></div>)");
    std::unique_ptr<MenuReadouts> readouts;
    // With a machine the same build logs one summary line; without one it must stay silent.
    const std::string log =
        captureLog("rmlui", [&] { readouts = std::make_unique<MenuReadouts>(menu.document(), nullptr); });
    EXPECT_EQ(countOf(log, "readouts:"), 0u) << log;
    EXPECT_EQ(readouts->count(), 0);
    readouts->refresh();
    EXPECT_EQ(menu.textOf("debug_readout_0"), "as written");
}

TEST(MenuReadouts, ReadoutIdsCountFromZeroInDecimal) {
    EXPECT_EQ(psx::ui::debug_readout_id(0), "debug_readout_0");
    // A two-digit index shows that the number is written in full, with no padding.
    EXPECT_EQ(psx::ui::debug_readout_id(12), "debug_readout_12");
}

}  // namespace
