// The configuration, state and session commands over a bare machine and a session side that
// records what it was asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/knobs.hpp"
#include "debug/commands/config_command_host.hpp"
#include "machine/game_hardware.hpp"
#include "support/log.hpp"
#include "tests/debug/command_replies.hpp"
#include "tests/support/scratch_dir.hpp"
#include "ui/overlay_host.hpp"

namespace psx::debug {
namespace {

using Lines = std::vector<std::string>;

// Stands in for the session: some public fields set the answers it gives, the others record the
// calls, so a test can tell a command that was refused early from one that reached the session.
class RecordingConfigSide final : public ConfigCommandHost {
public:
    bool latchGpuFault() override {
        // Counted before the answer is given, so a request without a device is counted too.
        ++faults;
        return hasDevice;
    }
    void setInternalResolution(std::int32_t value) override { ires = value; }
    bool saveState(Core&, const std::string& path, std::string&) override {
        saved.push_back(path);
        // Writes a real file, which lets a test check that the path handed over leads to the place
        // the command line named.
        std::ofstream(path) << "saved";
        return true;
    }
    bool loadState(Core&, const std::string& path, std::string& error) override {
        loaded.push_back(path);
        // Loading fails on purpose: the text set here must come back in the command's reply.
        error = "no such file";
        return false;
    }
    bool startedFromSelector() override { return fromSelector; }
    void requestReturnToSelector() override { ++returns; }
    ui::OverlayHost& overlay() override { return overlayHost; }

    bool hasDevice = true;
    int faults = 0;
    // No test sends -1, so finding it unchanged proves that the setter was not called.
    std::int32_t ires = -1;
    std::vector<std::string> saved;
    std::vector<std::string> loaded;
    bool fromSelector = false;
    int returns = 0;
    ui::OverlayHost overlayHost;
};

struct ConfigCommandsTest : testing::Test {
    void SetUp() override { commands.config = &side; }
    // The channel set belongs to the whole process and would otherwise stay switched on for later
    // tests.
    void TearDown() override { vantor::log::set_channels(""); }
    Lines run(std::string_view line) { return debug_test::run(commands, hw->core, line); }

    std::unique_ptr<GameHardware> hw = makeGameHardware();
    RecordingConfigSide side;
    DebugCommands commands;
};

TEST_F(ConfigCommandsTest, DebugReplacesTheChannelSetAndAnEmptyListSwitchesThemOff) {
    EXPECT_EQ(run("debug all"), Lines{"debug channels = all"});
    EXPECT_TRUE(vantor::log::channel_enabled("anything"));
    // The reply repeats the list as typed, double blank included, while the parser drops the
    // blanks, so "spu" is enabled. The earlier "all" no longer applies, which shows that the set
    // is replaced and not extended.
    EXPECT_EQ(run("debug cd,  spu"), Lines{"debug channels = cd,  spu"});
    EXPECT_TRUE(vantor::log::channel_enabled("spu"));
    EXPECT_FALSE(vantor::log::channel_enabled("anything"));
    EXPECT_EQ(run("debug"), Lines{"debug channels = (none)"});
    EXPECT_FALSE(vantor::log::channel_enabled("cd"));
}

TEST_F(ConfigCommandsTest, CvarSetsTheWholeRestOfTheLineAndClearsABareName) {
    config::picker_titles();  // the knob table registers its variables on first use
    EXPECT_EQ(run("cvar TANDREL_PICKER_TITLES one two"), Lines{"cvar TANDREL_PICKER_TITLES = one two -> ok"});
    EXPECT_EQ(config::picker_titles(), "one two");
    EXPECT_EQ(run("cvar TANDREL_PICKER_TITLES"), Lines{"cvar TANDREL_PICKER_TITLES cleared -> ok"});
    EXPECT_EQ(config::picker_titles(), "");

    // The two render path rows differ in case only. Setting the variable needs the exact name, so
    // the lower-case one is rejected, but the note about boot time is added for both.
    const struct {
        std::string_view line;
        Lines replies;
    } cases[] = {
        {"cvar", {"cvar <TANDREL_NAME> <value> sets it for this run; `cvar <name>` clears it"}},
        {"cvar TANDREL_NO_SUCH_KNOB 1", {"cvar TANDREL_NO_SUCH_KNOB = 1 -> REJECTED"}},
        {"cvar TANDREL_NO_SUCH_KNOB", {"cvar TANDREL_NO_SUCH_KNOB cleared -> REJECTED"}},
        // Files the program writes are not the loopback client's to choose.
        {"cvar TANDREL_WAV scratch/a.wav", {"cvar TANDREL_WAV = scratch/a.wav -> REJECTED"}},
        // The render path is read at boot, in any case of its name.
        {"cvar tandrel_render_path device",
         {"cvar tandrel_render_path = device -> REJECTED",
          "NOTE: read at boot; `renderpath device` switches the running renderer"}},
        {"cvar TANDREL_RENDER_PATH device",
         {"cvar TANDREL_RENDER_PATH = device -> ok",
          "NOTE: read at boot; `renderpath device` switches the running renderer"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.line), c.replies) << c.line;
    // The last row left this knob set for the whole process; the bare name clears it for the tests
    // that follow.
    run("cvar TANDREL_RENDER_PATH");
}

TEST_F(ConfigCommandsTest, CvarsListsEveryKnobThenTheAudit) {
    const Lines lines = run("cvars");
    ASSERT_FALSE(lines.empty());
    // Searches for one known knob instead of comparing the whole listing, so adding a knob does
    // not break the test.
    const auto knob = std::ranges::find_if(lines, [](const std::string& l) { return l.contains("TANDREL_RENDER_PATH"); });
    EXPECT_NE(knob, lines.end());
}

TEST_F(ConfigCommandsTest, RenderPathTakesEitherWordInAnyCaseAndKeepsThePathOtherwise) {
    // The rows share one machine and must run in this order. The bad word in the third row reports
    // "device" because the second row selected it, and the reply then has two lines: the complaint
    // and the path still in use.
    const struct {
        std::string_view line;
        Lines replies;
        std::uint8_t path;
    } cases[] = {
        {"renderpath", {"render path = record"}, 0},
        {"renderpath DEVICE", {"render path = device"}, 1},
        {"renderpath sideways",
         {"renderpath: 'sideways' is not a path; valid: record | device", "render path = device"}, 1},
        {"renderpath Record", {"render path = record"}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), c.replies) << c.line;
        EXPECT_EQ(hw->core.renderPath, c.path) << c.line;
    }
    // A value that matches neither path is shown as "?".
    hw->core.renderPath = 7;
    EXPECT_EQ(run("renderpath"), Lines{"render path = ?"});
}

TEST_F(ConfigCommandsTest, SetiresStoresTheValueUnchecked) {
    EXPECT_EQ(run("setires"), Lines{"setires <0..4> (0 = auto)"});
    EXPECT_EQ(run("setires two"), Lines{"setires <0..4> (0 = auto)"});
    // Both usage replies came before any call to the session side, so the initial -1 is still
    // there.
    EXPECT_EQ(side.ires, -1);
    // The command checks that the argument is a number but does not apply the range from its usage
    // text, so 9 is passed on as it is.
    EXPECT_EQ(run("setires 9"), Lines{"mods.ires = 9"});
    EXPECT_EQ(side.ires, 9);
    EXPECT_EQ(run("setires 0"), Lines{"mods.ires = 0"});
    EXPECT_EQ(side.ires, 0);
}

TEST_F(ConfigCommandsTest, GpufaultLatchesTheDeviceOrSaysThereIsNone) {
    EXPECT_EQ(run("gpufault"), Lines{"the presentation device is latched off; the session ends at its next step"});
    side.hasDevice = false;
    EXPECT_EQ(run("gpufault"), Lines{"gpufault: this session draws on no presentation device; nothing to latch"});
    // The side was asked both times; its answer alone decides which of the two replies is given.
    EXPECT_EQ(side.faults, 2);
}

TEST_F(ConfigCommandsTest, StateWantsAnExactVerbAndAPathAndSavesOnlyInsideScratch) {
    const ScratchDir dir("config-commands");
    // Declared after dir, so it is destroyed before the directory it refers to.
    const InDirectory here(dir.path());
    const std::string usage = "usage: state save <path> | state load <path>";
    // The verbs are matched with their case, and a verb without a path gets the same usage line as
    // an unknown one.
    for (std::string_view line : {"state", "state save", "state Save scratch/a.state", "state LOAD scratch/a.state",
                                  "state keep scratch/a.state"})
        EXPECT_EQ(run(line), Lines{usage}) << line;

    EXPECT_EQ(run("state save scratch/a.state"), Lines{"state saved scratch/a.state"});
    const Lines refused = run("state save /tmp/a.state");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].starts_with("state save REFUSED: path \"/tmp/a.state\" refused: it is absolute"))
        << refused[0];
    // Still one entry: the absolute path was refused before the side was asked to save.
    EXPECT_EQ(side.saved.size(), 1u);
    EXPECT_EQ(ScratchDir::contents("scratch/a.state"), "saved") << "the side's path leads to the file the line named";

    // A load only reads: any path is tried, and the side's refusal is the reply.
    EXPECT_EQ(run("state load /tmp/a.state"), Lines{"state load REFUSED: no such file"});
    EXPECT_EQ(side.loaded, Lines{"/tmp/a.state"});
}

TEST_F(ConfigCommandsTest, SessionReturnOnlyFromASessionTheSelectorStarted) {
    EXPECT_EQ(run("session"), Lines{"usage: session return"});
    EXPECT_EQ(run("session Return"), Lines{"usage: session return"});
    // The form is correct here, so the refusal comes from the side's answer about the selector,
    // and no return is requested.
    EXPECT_EQ(run("session return"), Lines{"session return REFUSED: this product has no title selector"});
    EXPECT_EQ(side.returns, 0);
    side.fromSelector = true;
    EXPECT_EQ(run("session return"), Lines{"session return requested"});
    EXPECT_EQ(side.returns, 1);
}

TEST_F(ConfigCommandsTest, MenuBeforeTheOverlayIsUpSaysSo) {
    // The fixture's overlay host is constructed but not initialised, and the command has to report
    // that instead of opening a menu.
    EXPECT_EQ(run("menu"), Lines{"menu: overlay NOT initialised"});
}

TEST_F(ConfigCommandsTest, WithoutTheSessionSideTheSessionCommandsAreNotAvailable) {
    commands.config = nullptr;
    // These lines are well formed, so the reply can only come from the missing session side and
    // not from a usage check.
    for (std::string_view name : {"gpufault", "menu", "session return", "state save scratch/a", "setires 1"}) {
        // The reply names the command word alone: "session return" is reported as "session".
        // Without a blank, find gives npos and substr keeps the whole name.
        const std::string command(name.substr(0, name.find(' ')));
        EXPECT_EQ(run(name), Lines{command + ": not available in this build"}) << name;
    }
    // The commands that need no session still work.
    EXPECT_EQ(run("renderpath"), Lines{"render path = record"});
}

}  // namespace
}  // namespace psx::debug
