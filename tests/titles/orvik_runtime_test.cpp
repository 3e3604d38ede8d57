// The three Orvik runtimes: their install sequences in the order the titles need, what the
// installed services cover (absent routines skipped), the title-screen probes, the session every
// machine gets, and what a runtime answers for a machine without a frame driver.

#include <gtest/gtest.h>

#include <format>
#include <string>
#include <string_view>
#include <vector>

#include "app/game.hpp"
#include "machine/game_hardware.hpp"
#include "gpu/record/frame_record.hpp"
#include "tests/app/headless_game.hpp"
#include "tests/machine/log_capture.hpp"
#include "titles/orvik/session.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/orvik1/runtime.hpp"
#include "titles/orvik2/facts.hpp"
#include "titles/orvik2/runtime.hpp"
#include "titles/orvik3/facts.hpp"
#include "titles/orvik3/runtime.hpp"

namespace {

using Names = std::vector<std::string_view>;

// Keeps the order of the runtime's own list, which is what the tests compare. With presentOnly
// set, a step whose present() is false is left out. The result holds string views, so the text of
// the step names must outlive it.
template <class Runtime>
Names namesOf(bool presentOnly) {
    Names names;
    for (const auto& step : Runtime::installSteps())
        if (!presentOnly || step.present()) names.push_back(step.name);
    return names;
}

// Compares whole lists, so a step that moves, disappears or is added fails the test for titles 2
// and 3. Title 1 is held only to its first ten steps and its last.
TEST(OrvikInstall, StepsFollowEachTitlesOrder) {
    const Names title2{"VSync boundary",         "VSync services",  "CD library",      "GTE services",
                       "installDrawNatives",     "registerHudNatives", "registerShoulderCamera", "orvik-hud-slide",
                       "registerSkyWave",        "registerParticleSpawn"};
    const Names title3{"VSync boundary",     "CD library",      "registerHudNatives",    "HUD slide-step natives",
                       "registerShoulderCamera", "registerSkyWave", "registerParticleSpawn", "GTE services",
                       "installDrawNatives"};
    EXPECT_EQ(namesOf<orvik2::Runtime>(false), title2);
    EXPECT_EQ(namesOf<orvik3::Runtime>(false), title3);
    const Names title1Head{"VSync boundary",
                           "VSync services",
                           "GTE services",
                           "CD library",
                           "hardware services answering 0",
                           "installCdLoaderNatives",
                           "installLevelTransitionNative",
                           "installRandNative",
                           "registerResetCut",
                           "registerMemoryNatives"};
    const Names title1 = namesOf<orvik1::Runtime>(false);
    // Must stop the test when the list is too short, because the next check builds a range of that
    // length from its start and would run past the end.
    ASSERT_GE(title1.size(), title1Head.size());
    EXPECT_EQ(Names(title1.begin(), title1.begin() + static_cast<std::ptrdiff_t>(title1Head.size())), title1Head);
    EXPECT_EQ(title1.back(), "registerHudQuadPass");

    // The bodies built so far.
    Names built1(title1Head.begin(), title1Head.end() - 1);
    // The head was copied without its last name, registerMemoryNatives, which is not present yet.
    // These four come from later in title 1's list, and its final step, registerHudQuadPass, is
    // not among them.
    built1.insert(built1.end(), {"registerOrderingTablePass", "letterbox slide", "registerTerrainDrawerPass",
                                 "registerTextBuilderPasses"});
    EXPECT_EQ(namesOf<orvik1::Runtime>(true), built1);
    // The steps present in title 2 are exactly the first five of its order, so the expected list
    // is cut from the full one.
    EXPECT_EQ(namesOf<orvik2::Runtime>(true), Names(title2.begin(), title2.begin() + 5));
    EXPECT_EQ(namesOf<orvik3::Runtime>(true),
              (Names{"VSync boundary", "CD library", "GTE services", "installDrawNatives"}));
}

// One expected answer of the hardware service table: whether a lookup of this address finds an
// entry after the install.
struct Served {
    std::uint32_t address;
    bool registered;
};

// Builds a game for the runtime, registers the executable's code range, runs the full install and
// then looks up each address. The code range has to come before the install, since the natives
// bind to it.
template <class Runtime>
void expectServed(Runtime& runtime, const std::vector<Served>& table) {
    std::unique_ptr<psx::Game> game = shell_test::makeGame(runtime);
    // The natives bind to the executable that owns their addresses.
    game->core.codeImages().add("executable", psx::packRange(0x10000, 0x80000), 0);
    std::string log = machine_test::captureLog("", [&] { runtime.install(*game); });
    for (const Served& row : table)
        EXPECT_EQ(game->platform.hardware.lookup(row.address) != nullptr, row.registered)
            << std::format("0x{:08X}", row.address);
    // Each title tested here still has steps without a body, so its install must say so in the
    // log.
    EXPECT_NE(log.find("not built yet"), std::string::npos) << log;
}

TEST(OrvikInstall, InstalledServicesCoverTheTitlesLayout) {
    orvik3::Runtime third;
    expectServed(third, {{0x8005D35C, true}, {0x8005956C, true}, {0x8005D96C, true}, {0x8005E0BC, true},
                         {0x8005E074, true}});

    orvik2::Runtime second;
    expectServed(second, {{0x80057B20, true}, {0x80057AF4, true}, {0x80057AF8, true}, {0x80057AE8, true},
                          {0x80058EDC, true}, {0x80058108, true}});

    orvik1::Runtime first;
    expectServed(first, {{0x8005F764, true}, {0x80062090, true}, {0x800620C4, true}, {0x80062618, true},
                         {0x80062638, true}, {0x800655A0, true}, {0x800653B4, true}, {0x8005DBC4, true}});
}

// An address of 0 is a routine the title does not have: the third title's projection distance
// and the second title's first VSync helper.
TEST(OrvikInstall, RoutinesAtAddressZeroAreNotRegistered) {
    orvik3::Runtime third;
    std::unique_ptr<psx::Game> game = shell_test::makeGame(third);
    // Entries may exist before the step runs, so the test measures growth instead of the total.
    // Only the one service step is called, not the whole install, which would add entries of its
    // own.
    const std::int32_t before = game->platform.hardware.count();
    machine_test::captureLog("", [&] { third.platform.gteServices(*game); });
    EXPECT_EQ(game->platform.hardware.count() - before, 1);

    orvik2::Runtime second;
    std::unique_ptr<psx::Game> other = shell_test::makeGame(second);
    const std::int32_t start = other->platform.hardware.count();
    machine_test::captureLog("", [&] { second.platform.vsyncServices(*other); });
    // Two entries are added, because the helper at address 0 is skipped.
    EXPECT_EQ(other->platform.hardware.count() - start, 2);
}

// Pokes a title's words into bare hardware and asks its runtime. Cases come in pairs, one that
// must match and one that must not; for title 1 the only change is word B going from 0 to 1.
TEST(OrvikRuntime, TitleScreenProbes) {
    orvik1::Runtime first;
    orvik2::Runtime second;
    orvik3::Runtime third;
    struct Case {
        const char* what;
        orvik::Runtime* runtime;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
        bool atTitleScreen;
    };
    const Case cases[] = {
        {"title 1 all three words", &first, {{0x800757D8, 13}, {0x80078D78, 0}, {0x80078D88, 3}}, true},
        {"title 1 word B set", &first, {{0x800757D8, 13}, {0x80078D78, 1}, {0x80078D88, 3}}, false},
        {"title 2 word A and C", &second, {{0x800681C8, 11}, {0x80067E0C, 2}}, true},
        {"title 2 word C wrong", &second, {{0x800681C8, 11}, {0x80067E0C, 3}}, false},
        {"title 3 masked bits only", &third, {{0x8006E344, 11}, {0x8007F12C, 0xAB01CD01}}, true},
        {"title 3 a masked bit differs", &third, {{0x8006E344, 11}, {0x8007F12C, 0x00010003}}, false},
    };
    for (const Case& c : cases) {
        // New hardware for each case, so words poked for one cannot make a later one match.
        std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
        for (const auto& [address, value] : c.words) hw->core.poke32(address, value);
        EXPECT_EQ(c.runtime->atTitleScreen(hw->core), c.atTitleScreen) << c.what;
        // The logo regions do not depend on guest memory: there is one whether or not the probe
        // matches.
        EXPECT_EQ(c.runtime->pickerLogoRegions().size(), 1u) << c.what;
    }
}

TEST(OrvikRuntime, AProbeWithoutLogoPiecesNeverSeesTheTitleScreen) {
    // Overrides just three members and fills in no facts, so the answers checked below come from
    // the base class.
    class Plain final : public orvik::Runtime {
    public:
        void install(psx::game::TitleMachine&) override {}
        psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
        std::unique_ptr<orvik::Warp> makeWarp() const override { return std::make_unique<orvik::IdleWarp>(); }
    };
    Plain runtime;
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    // All its addresses are 0 and the words there match what it expects.
    EXPECT_FALSE(runtime.atTitleScreen(hw->core));
    EXPECT_TRUE(runtime.pickerLogoRegions().empty());
}

// Making a game is enough to give its core a session; nothing is installed or booted here. Title 2
// is the one without a title state, so its pointer has to be null.
TEST(OrvikRuntime, EachMachineGetsASessionWithTheTitlesWarpAndState) {
    orvik1::Runtime first;
    orvik2::Runtime second;
    orvik3::Runtime third;
    struct Case {
        psx::game::GameRuntime* runtime;
        bool titleState;
    };
    for (const Case& c : {Case{&first, true}, Case{&second, false}, Case{&third, true}}) {
        std::unique_ptr<psx::Game> game = shell_test::makeGame(*c.runtime);
        orvik::Session& session = orvik::Session::of(game->core);
        EXPECT_NE(session.warp, nullptr);
        EXPECT_EQ(session.titleState != nullptr, c.titleState);
        // A new session starts with level -1 and no field owner.
        EXPECT_EQ(session.vegetation.level, -1);
        EXPECT_EQ(session.fieldOwner, nullptr);
        EXPECT_TRUE(c.runtime->declaresInterpolation());
    }
}

// Bare hardware has no driver to ask, so each runtime must fall back to fixed answers instead of
// following a missing one: no replay state, and true from pairsFrames even for an empty record.
TEST(OrvikRuntime, WithoutAFrameDriverEveryFrameIsACut) {
    orvik1::Runtime first;
    orvik2::Runtime second;
    orvik3::Runtime third;
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    const psx::gpu::FrameRecord record{};
    // The casts give the list one element type; three different runtime pointers would not deduce.
    for (psx::game::GameRuntime* runtime : {static_cast<psx::game::GameRuntime*>(&first),
                                            static_cast<psx::game::GameRuntime*>(&second),
                                            static_cast<psx::game::GameRuntime*>(&third)}) {
        EXPECT_EQ(runtime->replayState(hw->core), nullptr);
        EXPECT_TRUE(runtime->pairsFrames(hw->core, record, 1));
    }
    // A first-title machine whose driver has not booted still runs its boot sequence.
    std::unique_ptr<psx::Game> game = shell_test::makeGame(first);
    // Stops here if there is no driver, since the next check is about a machine that has one.
    ASSERT_NE(game->driver, nullptr);
    EXPECT_TRUE(first.bootSequenceRunning(*game));
}

using OrvikSessionDeathTest = testing::Test;

// Hardware made without a game gets no session, and asking for it must end the process with this
// message, not return a null. The suite name ends in DeathTest so that googletest runs it ahead of
// the ordinary suites.
TEST(OrvikSessionDeathTest, AMachineWithoutASessionAborts) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    EXPECT_DEATH(orvik::Session::of(hw->core), "FATAL: per-Core Orvik session missing");
}

// Drops the segment bits and the two lowest bits, so every address within one RAM word gives the
// same key: 0x12347 becomes 0x12344, and so does the uncached mirror 0xA0012344.
TEST(OrvikSession, GuestWordAddressKeysTheAlignedRamWord) {
    EXPECT_EQ(orvik::guestWordAddress(0x801FFFFF), 0x1FFFFCu);
    EXPECT_EQ(orvik::guestWordAddress(0x00012347), 0x12344u);
    EXPECT_EQ(orvik::guestWordAddress(0xA0012344), 0x12344u);
}

}  // namespace
