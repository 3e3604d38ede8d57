// The selector's panels over real sessions of the synthetic title, on the host GPU with the
// window hidden (Xvfb in CI): a panel boots cold on its first focus, only the focused one is
// stepped, the status line tells their states, a saved logo is shown except over the title's
// own title screen, and confirming gives a fresh window session in place of the previews.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "app/picker/logo_reads.hpp"
#include "app/picker/picker_entries.hpp"
#include "app/picker/picker_panels.hpp"
#include "app/picker/saved_logo.hpp"
#include "host/window/device_renderer.hpp"
#include "tests/app/synthetic_window_test.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using psx::host::LogoImage;
using psx::host::LogoReads;
using psx::host::PickerEntries;
using psx::host::PickerPanels;

// Drives three panels of one title through the window host and judges them by step counts, log
// text and the status line. A test builds the panels with make, moves the focus and steps frames.
// Booting happens inside the step, so a focus change alone leaves a panel cold. All three panels
// share one catalog and one title runtime. The logo read cases need no host: they feed a small
// filter with reads that hit or miss.
const LogoImage kLogo{.width = 2, .height = 1, .pixels = {9, 8, 7, 255, 6, 5, 4, 255}};

TEST(LogoReads, ALogoIsKeptOnlyOnTheSecondReadInARow) {
    const std::optional<LogoImage> none;
    const std::optional<LogoImage> read = kLogo;
    struct Case {
        const char* what;
        std::vector<std::optional<LogoImage>> reads;
        // The index of the read that hands the logo out, counted from 0.
        int keptAt;  // -1: never
    };
    // A miss starts the count again. In "two after a miss" read 0 hits, read 1 misses, and only
    // reads 2 and 3 make a pair, so the logo comes out at index 3. Each hit here is the same
    // picture.
    const std::vector<Case> cases = {
        {"one read", {read}, -1},
        {"two in a row", {read, read}, 1},
        {"a miss between", {read, none, read}, -1},
        {"two after a miss", {read, none, read, read}, 3},
        {"misses first", {none, none, read, read}, 3},
        {"kept once only", {read, read, read, read}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogoReads reads;
        for (int i = 0; i < static_cast<int>(c.reads.size()); ++i) {
            const std::optional<LogoImage> kept = reads.take(c.reads[static_cast<std::size_t>(i)]);
            // The logo is handed out on that one read; further hits return nothing.
            EXPECT_EQ(kept.has_value(), i == c.keptAt) << "read " << i;
            if (kept) EXPECT_EQ(*kept, kLogo);
        }
        // Once a logo was kept, done stays true through the later reads.
        EXPECT_EQ(reads.done(), c.keptAt >= 0);
    }
}

class PickerPanelsTest : public synthetic::WindowRigTest {
protected:
    void SetUp() override {
        SetUpRig(1000);
        // A skip or a fatal failure inside SetUpRig returns only from that helper, so it is
        // checked here before the rig is used.
        if (IsSkipped() || HasFatalFailure()) return;
        machine_test::captureLog("", [&] { rig->useWindowHost(); });
        // Three panels of the one title.
        probed.assign(3, rig->probed);
    }
    // To run while the rig still exists, because the panels and the chosen session were made with
    // its catalog and host context.
    void releaseBeforeRig() override {
        panels.reset();
        chosen.reset();
    }

    // Builds the entries and then the panels over them, and returns what the construction logged.
    // The entries are a member so that they stay alive beside the panels. A test that changes the
    // probed titles does so before this call.
    std::string make(std::span<const std::string_view> filter = {}) {
        entries = std::make_unique<PickerEntries>(probed, filter);
        return machine_test::captureLog("", [&] {
            panels = std::make_unique<PickerPanels>(rig->catalog, *entries, rig->host->context());
            // As the selector sets its panels up: each presents at its bounds size to a pane host.
            for (std::int32_t i = 0; i < panels->count(); ++i) {
                // 416 x 720 is the bounds size of the middle one of three equal panels in a 960 x
                // 720 viewport.
                panels->panel(i)->setFixedSize(416, 720);
                panels->panel(i)->setPaneHost({.built = [](SDL_GPUTexture*, std::int32_t, std::int32_t) {},
                                               .turnEnded = [] {}});
            }
        });
    }
    // Steps the focused panel and returns the log. It expects fields from each step, so a test
    // whose panel cannot boot calls stepFocused itself.
    std::string step(int times) {
        return machine_test::captureLog("", [&] {
            for (int i = 0; i < times; ++i) EXPECT_GT(panels->stepFocused(), 0U) << "one frame, at least a field";
        });
    }

    std::vector<psx::host::ProbedTitle> probed;
    std::unique_ptr<PickerEntries> entries;
    std::unique_ptr<PickerPanels> panels;
    std::unique_ptr<psx::host::GameSession> chosen;
};

TEST_F(PickerPanelsTest, APanelBootsOnItsFirstFocusAndOnlyTheFocusedOneRuns) {
    const std::string built = make();
    EXPECT_NE(built.find("3 title panel(s) over the probed catalog"), std::string::npos) << built;
    // The star marks the focused panel, and the word after the title's name is its state, "cold"
    // before the boot.
    EXPECT_EQ(panels->statusLine(), "panels: [0]*synthetic cold steps=0 insns=0 [1] synthetic cold steps=0 insns=0 "
                                    "[2] synthetic cold steps=0 insns=0");
    // Panel 0 has the focus already, but there is no core until its first step boots it.
    EXPECT_EQ(panels->focusedCore(), nullptr);

    const std::string first = step(3);
    EXPECT_NE(first.find("booted panel 0: Synthetic Title"), std::string::npos) << first;
    ASSERT_NE(panels->focusedCore(), nullptr);
    EXPECT_EQ(panels->focusedCore(), &panels->panel(0)->core());
    // The step that boots the panel runs a frame as well, so three calls count as three steps.
    EXPECT_EQ(panels->panel(0)->steps(), 3U);
    EXPECT_FALSE(panels->panel(1)->booted());

    const std::string focused = machine_test::captureLog("", [&] { panels->focus(2); });
    EXPECT_NE(focused.find("focused panel 2: Synthetic Title"), std::string::npos) << focused;
    EXPECT_EQ(panels->focusedCore(), nullptr) << "panel 2 has not booted yet";
    step(2);
    // The held panel is not stepped, not even when asked directly.
    machine_test::captureLog("", [&] { panels->panel(0)->step(); });
    EXPECT_EQ(panels->panel(0)->steps(), 3U);
    EXPECT_EQ(panels->panel(2)->steps(), 2U);
    EXPECT_TRUE(panels->panel(0)->picturePresented());
    EXPECT_NE(panels->picture(0).texture, 0U) << "a held panel keeps its last picture";
    // Panel 1 never had the focus and so has no picture. An index past the last panel gives an
    // empty picture and a null panel in the same way.
    EXPECT_EQ(panels->picture(1).texture, 0U);
    EXPECT_EQ(panels->picture(3).texture, 0U);
    EXPECT_EQ(panels->panel(3), nullptr);

    // The instruction counts are not fixed, so the pattern asks only that they are not zero where
    // a panel ran; the step counts must match exactly.
    const std::regex status(R"(panels: \[0\] synthetic picture steps=3 insns=([1-9]\d*) )"
                            R"(\[1\] synthetic cold steps=0 insns=0 \[2\]\*synthetic picture steps=2 insns=[1-9]\d*)");
    EXPECT_TRUE(std::regex_match(panels->statusLine(), status)) << panels->statusLine();
    const std::string logged = machine_test::captureLog("picker", [&] { panels->logStatus(); });
    EXPECT_NE(logged.find(panels->statusLine()), std::string::npos) << logged;

    // Focus wraps around both ends; an index outside changes nothing.
    struct Move {
        std::int32_t delta, want;
    };
    panels->focus(0);
    // The moves build on each other from focus 0: one back wraps to 2, one on gives 0, four on
    // gives 1, five back gives 2, and three on is a full round back to 2.
    for (const Move& m : {Move{-1, 2}, Move{1, 0}, Move{4, 1}, Move{-5, 2}, Move{3, 2}}) {
        machine_test::captureLog("", [&] { panels->moveFocus(m.delta); });
        EXPECT_EQ(panels->focused(), m.want) << "by " << m.delta;
    }
    machine_test::captureLog("", [&] {
        panels->focus(3);
        panels->focus(-1);
    });
    EXPECT_EQ(panels->focused(), 2);
}

TEST_F(PickerPanelsTest, ConfirmingDiscardsThePreviewsForAFreshWindowSession) {
    make();
    step(2);
    // Panel 1 is confirmed without ever having been stepped, so confirming does not depend on a
    // preview that booted.
    machine_test::captureLog("", [&] { panels->focus(1); });
    std::string log = machine_test::captureLog("", [&] { chosen = panels->confirm(); });
    ASSERT_NE(chosen, nullptr);
    EXPECT_NE(log.find("confirmed panel 1: Synthetic Title boots fresh into the window (its preview demo is "
                       "discarded)"),
              std::string::npos)
        << log;
    // Confirming takes the panels down: none can be looked up any more, and stepping the focus
    // does nothing and returns 0.
    EXPECT_EQ(panels->panel(0), nullptr);
    EXPECT_EQ(panels->stepFocused(), 0U);
    // The session comes back unbooted with no steps taken; booting it is left to the caller.
    EXPECT_FALSE(chosen->booted());
    EXPECT_EQ(chosen->steps(), 0U);

    // captureLog returns the log text, so the result of the boot is carried out through this
    // variable.
    bool booted = false;
    log = machine_test::captureLog("", [&] { booted = chosen->boot(); });
    ASSERT_TRUE(booted) << log;
    EXPECT_EQ(chosen->game()->panel, 0) << "a window session, not a panel";
    EXPECT_EQ(chosen->game()->fromSelector, 1) << "its menu and the debug commands can return to the selector";
    EXPECT_EQ(log.find("waiting in its picker panel"), std::string::npos) << log;
    machine_test::captureLog("", [&] { chosen->step(); });
    EXPECT_EQ(chosen->steps(), 1U);
}

TEST_F(PickerPanelsTest, APanelThatCannotBootStaysEmptyAndIsNotAskedAgain) {
    probed[1].bytes.clear();  // proven once, but nothing left to admit
    make();
    machine_test::captureLog("", [&] { panels->focus(1); });
    // Starts at 1 so that the 0 expected below can only come from the call.
    std::uint32_t fields = 1;
    std::string log = machine_test::captureLog("", [&] { fields = panels->stepFocused(); });
    EXPECT_EQ(fields, 0U);
    EXPECT_NE(log.find("Synthetic Title could not be booted: its panel stays empty"), std::string::npos) << log;
    log = machine_test::captureLog("", [&] { fields = panels->stepFocused(); });
    EXPECT_EQ(fields, 0U);
    // The failed boot is remembered. Without that each frame would try again and log the same
    // line.
    EXPECT_EQ(log, "") << "no second boot";
    EXPECT_EQ(panels->focusedCore(), nullptr);
    // A panel that failed to boot reads the same in the status line as one that was never tried.
    EXPECT_NE(panels->statusLine().find("[1]*synthetic cold steps=0 insns=0"), std::string::npos);
    // The other panels go on.
    machine_test::captureLog("", [&] { panels->focus(0); });
    step(1);
    EXPECT_TRUE(panels->panel(0)->booted());
}

TEST_F(PickerPanelsTest, WithoutPanelsNothingRunsAndNothingIsConfirmed) {
    const std::string_view filter[] = {"nothing"};
    const std::string log = make(filter);
    EXPECT_NE(log.find("no provisioned title: the selector has no panels"), std::string::npos) << log;
    EXPECT_EQ(panels->count(), 0);
    EXPECT_EQ(panels->stepFocused(), 0U);
    // With a count of 0 there is nothing to wrap around, and a remainder by 0 would be undefined,
    // so the focus has to stay at 0.
    panels->moveFocus(1);
    EXPECT_EQ(panels->focused(), 0);
    EXPECT_EQ(panels->confirm(), nullptr);
    EXPECT_EQ(panels->statusLine(), "panels:");
}

TEST_F(PickerPanelsTest, ASavedLogoShowsExceptOverTheTitlesOwnTitleScreen) {
    // Saved under the title's identity before the panels are built. The three panels are of that
    // one title, so panels 0 and 1 both come up with this logo.
    ASSERT_TRUE(psx::host::SavedLogo(rig->catalog.title.identity).save(kLogo));
    // A reference to the runtime the panels use, so a change of its flag counts at once, without
    // another step.
    synthetic::Runtime& runtime = rig->catalog.titleRuntime;
    runtime.titleScreen = true;
    make();
    // The title screen flag is already set, but panel 0 has not booted, so its saved logo still
    // shows.
    ASSERT_NE(panels->logo(0), nullptr);
    EXPECT_EQ(panels->logo(0)->image(), kLogo);
    EXPECT_EQ(panels->logo(3), nullptr);

    step(2);
    EXPECT_EQ(panels->logo(0), nullptr) << "the title screen shows the logo itself";
    ASSERT_NE(panels->logo(1), nullptr) << "a panel that has not booted shows its saved logo";
    runtime.titleScreen = false;
    // No step lies between the flag and this check: the logo is hidden only while the title screen
    // is up, not dropped.
    ASSERT_NE(panels->logo(0), nullptr);
    EXPECT_EQ(panels->logo(0)->image(), kLogo);

    // A runtime that names no logo regions never reads one, not even over its title screen.
    runtime.titleScreen = true;
    EXPECT_FALSE(psx::host::capture_picker_logo(panels->panel(0)->core()).has_value());
}

}  // namespace
