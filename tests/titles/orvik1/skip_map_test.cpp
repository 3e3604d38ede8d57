// The first title's skip map on a bare machine's RAM: the first field always logs, a field logs
// again only when a state word, the region or a Start edge says so, every 600th field logs its
// summary, and the counts split boot fields from stage fields.

#include "titles/orvik1/skip_map.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using machine_test::captureLog;
using machine_test::countOf;

struct Bench {
    std::string field(bool start = false) {
        return captureLog("skipmap", [&] { map.fieldDelivered(hardware->core, start); });
    }
    std::unique_ptr<psx::GameHardware> hardware = psx::makeGameHardware();
    orvik1::SkipMap map;
};

TEST(SkipMap, LogsTheFirstFieldThenOnlyChangesAndStartEdges) {
    Bench bench;
    bench.hardware->core.poke32(0x80075864, 7);
    EXPECT_NE(bench.field().find("field=1 start_edge=0 region=stage load_stage=7 gamestate=0 title[mode=0 state=0 "
                                 "substate=0] card_tick=4294967295 card_skippable=0 edges=0"),
              std::string::npos);
    EXPECT_EQ(bench.field().find("field="), std::string::npos);
    EXPECT_NE(bench.field(true).find("field=3 start_edge=1 region=stage"), std::string::npos);
    bench.hardware->core.poke32(0x80078D88, 2);
    EXPECT_NE(bench.field().find("field=4 start_edge=0"), std::string::npos);
    // A card past its skippable tick.
    bench.hardware->core.poke32(0x80075680, 0x80002000);
    bench.hardware->core.poke32(0x80002000, 300);
    bench.hardware->core.poke32(0x80075864, 8);
    EXPECT_NE(bench.field().find("card_tick=300 card_skippable=1 edges=1"), std::string::npos);
    bench.map.armBootObservation();
    EXPECT_NE(bench.field().find("region=boot"), std::string::npos);
    bench.map.disarmBootObservation();
    bench.map.disarmBootObservation();
    EXPECT_NE(bench.field().find("region=stage"), std::string::npos);
    EXPECT_EQ(bench.map.fields(), 7u);
    EXPECT_EQ(bench.map.bootFields(), 1u);
    EXPECT_EQ(bench.map.stageFields(), 6u);
    EXPECT_EQ(bench.map.startEdges(), 1u);
}

// The card pointer comes from the game's memory: one that names a device register or no memory at
// all is shown as no card, and nothing is read there.
TEST(SkipMap, ACardPointerOutsideMainRamIsShownAsNoCard) {
    for (const std::uint32_t pointer : {0x1F801040u, 0x7F000000u, 0x801FFFFEu}) {
        Bench bench;
        bench.hardware->core.poke32(0x80075680, pointer);
        EXPECT_NE(bench.field().find("card_tick=4294967295 card_skippable=0"), std::string::npos) << pointer;
    }
}

TEST(SkipMap, EverySixHundredthFieldLogsTheSummary) {
    Bench bench;
    const std::string log = captureLog("skipmap", [&] {
        for (int i = 0; i < 1200; ++i) bench.map.fieldDelivered(bench.hardware->core, false);
    });
    EXPECT_EQ(countOf(log, "scanned "), 2u);
    EXPECT_NE(log.find("scanned 600 fields: start_edges=0 boot_fields=0 stage_fields=600 current=stage"),
              std::string::npos);
    EXPECT_NE(log.find("scanned 1200 fields"), std::string::npos);
    EXPECT_EQ(countOf(log, "field="), 1u);
}

TEST(SkipMapDeathTest, ArmingTwiceAborts) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            orvik1::SkipMap map;
            map.armBootObservation();
            map.armBootObservation();
        },
        "boot sequence observation armed twice");
}

}  // namespace
