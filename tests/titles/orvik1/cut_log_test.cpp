// The cut log every Orvik title shares, on a bare machine's RAM: the first dump is a cut, a change
// of the game state or level is, a forced cut is; a move or turn of the sampled pose past its
// bound is a shot; the camera's sub-mode changes the Part names are cuts; a dump without a
// sample logs nothing.

#include "titles/orvik/cut_log.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

constexpr std::uint32_t kState = 0x80001000;
constexpr std::uint32_t kLevel = 0x80001004;
constexpr std::uint32_t kMode = 0x80001008;
constexpr std::uint32_t kSubMode = 0x8000100C;
constexpr std::uint32_t kPosition = 0x80001010;
constexpr std::uint32_t kAngles = 0x80001020;
constexpr std::uint32_t kSubState = 0x80001030;
constexpr std::uint32_t kPoseState = 6;

constexpr orvik::SceneSampleLayout kTitle1{.gameStateWord = kState, .levelWord = kLevel};
constexpr orvik::SceneSampleLayout kEverything{.gameStateWord = kState,
                                               .levelWord = kLevel,
                                               .cameraWordA = kMode,
                                               .cameraWordB = kSubMode,
                                               .cameraSampled = 1,
                                               .shotGameState = kPoseState,
                                               .shotPosition = kPosition,
                                               .shotAngles = kAngles,
                                               .shotSampled = 1,
                                               .substitutedGameState = 3,
                                               .subStateWord = kSubState,
                                               .substituteState = 4,
                                               .subStateValue1 = 10,
                                               .subStateValue2 = 11,
                                               .substitutionEnabled = 1};

struct Bench {
    explicit Bench(const orvik::SceneSampleLayout& layout) : log(layout) {}
    void put(std::uint32_t address, std::uint32_t value) { core().poke32(address, value); }
    void pose(std::int32_t x, std::int32_t y, std::int32_t z, std::int16_t yaw) {
        put(kPosition, static_cast<std::uint32_t>(x));
        put(kPosition + 4, static_cast<std::uint32_t>(y));
        put(kPosition + 8, static_cast<std::uint32_t>(z));
        core().write16(kAngles + 4, static_cast<std::uint16_t>(yaw), psx::InvalidationSource::MappedStore);
    }
    // One frame: sample, then dump; the dump's line.
    std::string frame() {
        return machine_test::captureLog("cut", [&] {
            log.sample(core());
            log.dump();
        });
    }
    psx::Core& core() { return hardware->core; }

    std::unique_ptr<psx::GameHardware> hardware = psx::makeGameHardware();
    orvik::CutLog log;
};

TEST(CutLog, TheFirstTitlesLineShowsOnlyStateAndLevelAndCutsWhenEitherChanges) {
    Bench bench(kTitle1);
    bench.put(kState, 5);
    bench.put(kLevel, 2);
    // Words the first title does not sample stay out of its line.
    bench.put(kMode, 11);
    bench.pose(1000, 0, 0, 100);
    EXPECT_NE(bench.frame().find("cut=true state=5 level=2 camera=0/0 shot=false at=(0, 0, 0) angles=(0, 0, 0)"),
              std::string::npos);
    EXPECT_NE(bench.frame().find("cut=false state=5 level=2"), std::string::npos);
    bench.put(kLevel, 3);
    EXPECT_TRUE(bench.frame().find("cut=true state=5 level=3") != std::string::npos);
    bench.put(kState, 0xFFFFFFFF);
    EXPECT_NE(bench.frame().find("cut=true state=4294967295 level=3"), std::string::npos);
    EXPECT_NE(bench.frame().find("cut=false"), std::string::npos);
    bench.log.forceCut();
    EXPECT_NE(bench.frame().find("cut=true"), std::string::npos);
    // The forced cut is used up.
    EXPECT_NE(bench.frame().find("cut=false"), std::string::npos);
}

TEST(CutLog, ADumpWithoutASampleLogsNothingAndIsNoCut) {
    Bench bench(kTitle1);
    bench.frame();
    ASSERT_TRUE(bench.log.lastCut());
    const std::string log = machine_test::captureLog("cut", [&] { bench.log.dump(); });
    EXPECT_EQ(log.find("cut="), std::string::npos) << log;
    EXPECT_FALSE(bench.log.lastCut());
}

TEST(CutLog, APoseThatMovesOrTurnsPastItsBoundIsANewShot) {
    struct Case {
        const char* what;
        std::int32_t x, y, z;
        std::int16_t yaw;
        bool shot;
    };
    // From (100, 200, 300) at yaw 1000.
    const Case cases[] = {
        {"still", 100, 200, 300, 1000, false},
        {"yaw +255", 100, 200, 300, 1255, false},
        {"yaw +256", 100, 200, 300, 1256, true},
        {"yaw -256", 100, 200, 300, 744, true},
        {"yaw -255", 100, 200, 300, 745, false},
        {"yaw across the ring, 200 short of a turn", 100, 200, 300, 1000 + 3896, false},
        {"yaw by a whole turn", 100, 200, 300, 1000 + 4096, false},
        {"moved 255 along x", 355, 200, 300, 1000, false},
        {"moved 256 along z", 100, 200, 556, 1000, true},
        {"moved (160, 200, 0): d² = 65600", 260, 400, 300, 1000, true},
        {"moved far in 32 bits", -2000000000, 200, 300, 1000, true},
    };
    for (const Case& c : cases) {
        Bench bench(kEverything);
        bench.put(kState, kPoseState);
        bench.pose(100, 200, 300, 1000);
        bench.frame();
        bench.pose(c.x, c.y, c.z, c.yaw);
        const std::string line = bench.frame();
        EXPECT_NE(line.find(c.shot ? "shot=true" : "shot=false"), std::string::npos) << c.what << ": " << line;
        EXPECT_EQ(bench.log.lastCut(), c.shot) << c.what;
    }
}

TEST(CutLog, ThePoseIsSampledOnlyInItsStateAndAnAliasedStateRecordsItsSubstitute) {
    Bench bench(kEverything);
    bench.put(kState, kPoseState);
    bench.pose(-5, 6, -7, -8);
    EXPECT_NE(bench.frame().find("at=(-5, 6, -7) angles=(0, 0, -8)"), std::string::npos);
    bench.put(kState, kPoseState + 1);
    EXPECT_NE(bench.frame().find("at=(0, 0, 0) angles=(0, 0, 0)"), std::string::npos);
    bench.put(kState, 3);
    bench.put(kSubState, 11);
    EXPECT_NE(bench.frame().find("state=4 "), std::string::npos);
    bench.put(kSubState, 12);
    EXPECT_NE(bench.frame().find("cut=true state=3 "), std::string::npos);
}

TEST(CutLog, TheCameraSubModeChangesOfModesNineTenAndElevenAreCuts) {
    struct Case {
        std::uint32_t mode, from, to;
        bool cut;
    };
    const Case cases[] = {
        {11, 0, 5, true},     {11, 0x80, 5, false}, {11, 3, 4, false},   {10, 0, 5, true},
        {10, 0x80, 0, true},  {10, 3, 4, false},    {9, 0, 5, true},     {9, 0x80, 5, true},
        {9, 0, 0x80, false},  {9, 0x80, 0, false},  {9, 3, 5, false},    {8, 0, 5, false},
        {11, 0, 0, false},
    };
    for (const Case& c : cases) {
        Bench bench(kEverything);
        bench.put(kMode, c.mode);
        bench.put(kSubMode, c.from);
        bench.frame();
        bench.put(kSubMode, c.to);
        const std::string line = bench.frame();
        EXPECT_EQ(bench.log.lastCut(), c.cut) << c.mode << ": " << c.from << " -> " << c.to << " " << line;
    }
    // A change of the mode itself is no cut by these rules.
    Bench bench(kEverything);
    bench.put(kMode, 9);
    bench.frame();
    bench.put(kMode, 10);
    bench.frame();
    EXPECT_FALSE(bench.log.lastCut());
}

}  // namespace
