// The selector runtime's debug verbs as a developer types them: their replies with and without a
// selector up, the requests they leave for the selector's next frame and how those combine.

#include "app/picker/picker_runtime.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/picker/picker_entries.hpp"
#include "config/command_line.hpp"
#include "machine/game_hardware.hpp"
#include "tests/app/picker_fixture.hpp"

namespace {

using picker_test::ProbedCatalog;
using psx::host::PickerEntries;
using psx::host::PickerRuntime;
using psx::host::ProbeStatus;

// Types verbs at the selector's runtime as text lines, then checks the reply and the request each
// one leaves behind. No selector session takes part: the test itself publishes a set of entries,
// which decides the names the verbs accept, and withdraws it again. An accepted verb only stores a
// request. The take calls hand that request out once and clear it, and publishing again drops
// whatever is still waiting.
class PickerRuntimeTest : public testing::Test {
protected:
    std::string say(const std::string& line) {
        std::string reply;
        // True for a refused request as well; whether the verb did anything is told by the reply
        // alone.
        EXPECT_TRUE(runtime.debugMenu()->runVerb(hw->core, CommandLine::tokenize(line), reply)) << line;
        return reply;
    }

    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    PickerRuntime runtime;
    // Two panels; "gamma" is available but filtered out, "beta" is not provisioned.
    ProbedCatalog catalog{{{"alpha"}, {"beta", ProbeStatus::NotProvisioned, "Not provisioned"}, {"gamma"}, {"delta"}}};
    std::vector<std::string_view> filter{"alpha", "delta"};
    // Declared after the catalog and the filter because it is built from both, and members are
    // initialised in order of declaration. Panels are numbered after filtering, which makes delta
    // panel 1.
    PickerEntries entries{catalog.probed, filter};
};

TEST_F(PickerRuntimeTest, TheMenuIsTheTitleSelectionSection) {
    psx::game::TitleDebugMenu& menu = *runtime.debugMenu();
    ASSERT_EQ(menu.verbs.size(), 3u);
    EXPECT_EQ(menu.verbs[0].name, "picker");
    EXPECT_EQ(menu.verbs[0].help, "List the titles");
    EXPECT_EQ(menu.verbs[1].name, "pick");
    EXPECT_EQ(menu.verbs[1].help, "Start a title");
    EXPECT_EQ(menu.verbs[2].name, "select");
    EXPECT_EQ(menu.verbs[2].help, "Move the selection");
    EXPECT_EQ(std::vector<bool>({menu.verbs[0].menu, menu.verbs[1].menu, menu.verbs[2].menu}),
              std::vector<bool>({false, true, false}))
        << "only pick is in the overlay's debug tab";
    ASSERT_EQ(menu.sections.size(), 1u);
    EXPECT_EQ(menu.sections[0].name, "Title Selection");
    // The section refers to its verbs by their position in the list above, so a change of their
    // order has to be made in both.
    EXPECT_EQ(menu.sections[0].verbs, (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(PickerRuntimeTest, RepliesWithAndWithoutASelectorUp) {
    struct Case {
        const char* line;
        const char* down;  // no selector up
        const char* up;    // the entries published
    };
    // The names in a refusal come from the published panels, so with no selector up the list after
    // "one of" is empty for pick, while select still offers left and right. The picker verb lists
    // each probed title, filtered or not. Names are compared with their case, so "Left" is not
    // left.
    const Case cases[] = {
        {"picker", "refused: the selector is not up",
         "alpha SERIAL_alpha available\nbeta SERIAL_beta disabled (Not provisioned)\ngamma SERIAL_gamma available\n"
         "delta SERIAL_delta available"},
        {"pick alpha", "refused: title 'alpha' is not one of ", "ok: starting alpha"},
        {"pick gamma", "refused: title 'gamma' is not one of ", "refused: title 'gamma' is not one of alpha|delta"},  // filtered out: not a panel
        {"select left", "refused: there are no panels to select", "ok: step left"},
        {"select right", "refused: there are no panels to select", "ok: step right"},
        {"select delta", "refused: panel 'delta' is not one of left|right", "ok: panel 1 (delta)"},
        {"select Left", "refused: panel 'Left' is not one of left|right",
         "refused: panel 'Left' is not one of left|right|alpha|delta"},
    };
    for (const Case& c : cases) EXPECT_EQ(say(c.line), c.down) << c.line;
    // The same lines go through one runtime before, during and after a selector, so the last round
    // shows that withdrawing leaves no names behind.
    runtime.publish(entries);
    for (const Case& c : cases) EXPECT_EQ(say(c.line), c.up) << c.line;
    runtime.withdraw();
    for (const Case& c : cases) EXPECT_EQ(say(c.line), c.down) << c.line << " after the selector ended";
}

// Reached only through a handler: the names come from the panels, so the reasons of an
// unavailable or unknown title show when a selector's panels name them and the probe changed.
TEST_F(PickerRuntimeTest, APickTheEntriesCannotFindIsRefusedWithTheReason) {
    ProbedCatalog probed{{{"alpha"}, {"beta"}}};
    // An empty filter lets every available title through, so both become panels.
    PickerEntries panels(probed.probed, {});
    runtime.publish(panels);
    // Changed after the entries were built. Beta is still the name of a panel and passes the name
    // check, but its status is looked up again when the pick is made.
    probed.probed[1].status = ProbeStatus::Refused;
    probed.probed[1].reason = "Identity mismatch";
    EXPECT_EQ(say("pick beta"), "refused: beta cannot be started: Identity mismatch");
    // A refused pick leaves no request for the selector to find.
    EXPECT_EQ(runtime.takePick(), std::nullopt);
}

TEST_F(PickerRuntimeTest, RequestsCombineUntilTakenAndANewSelectorDropsThem) {
    runtime.publish(entries);
    say("select left");
    say("select left");
    say("select right");
    say("select alpha");
    say("select delta");
    say("pick alpha");
    say("pick delta");
    // Two steps left and one right give -1 - 1 + 1 = -1. Steps and the panel named by select are
    // kept apart, so neither cancels the other.
    EXPECT_EQ(runtime.takeMoves(), -1) << "steps add up";
    EXPECT_EQ(runtime.takeSelect(), 1) << "the last panel select wins";
    EXPECT_EQ(runtime.takePick(), "delta") << "the last pick wins";
    EXPECT_EQ(runtime.takeMoves(), 0) << "taken";
    EXPECT_EQ(runtime.takeSelect(), std::nullopt);
    EXPECT_EQ(runtime.takePick(), std::nullopt);

    say("select right");
    say("select alpha");
    say("pick alpha");
    // Even the same entries count as a new selector: one request of each kind is waiting here and
    // all three are dropped.
    runtime.publish(entries);
    EXPECT_EQ(runtime.takeMoves(), 0);
    EXPECT_EQ(runtime.takeSelect(), std::nullopt);
    EXPECT_EQ(runtime.takePick(), std::nullopt);
}

}  // namespace
