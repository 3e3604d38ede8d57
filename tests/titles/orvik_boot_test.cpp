// Each title's synthetic executable booted through its real runtime from the test catalog: the
// first title through its native boot (its own test follows it in detail), the second and third
// through their boot code and 600 fields of the main loop, with the stub log in the order the
// driver gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/machine/log_capture.hpp"
#include "tests/support_title/orvik_machine.hpp"
#include "titles/orvik2/facts.hpp"
#include "titles/orvik3/facts.hpp"
#include "titles/runtime/frame_driver.hpp"

namespace {

using synthetic::orvik::LogEntry;

TEST(OrvikBoot, TheFirstTitleHandsItsBootToItsFrameDriver) {
    synthetic::orvik::Catalog catalog;
    synthetic::orvik::Machine machine(catalog, 0);
    std::string why;
    const std::string log = machine_test::captureLog("", [&] { ASSERT_TRUE(machine.boot(why)) << why; });
    EXPECT_NE(log.find("installed Orvik 1's present install steps; not built yet: registerMemoryNatives"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("FrameDriver initialized; guest main 0x80012204 and boot body 0x800127C0 are not dispatched"),
              std::string::npos)
        << log;
    ASSERT_NE(machine.game->driver, nullptr);
    EXPECT_TRUE(catalog.first.bootSequenceRunning(*machine.game));
    // The static constructors ran first.
    ASSERT_FALSE(machine.log().empty());
    EXPECT_EQ(machine.log().front(), (LogEntry{0x8005B988, 0}));
}

TEST(OrvikBoot, TheBootPrefixTitlesRunTheirBootCodeThenTheirMainLoop) {
    synthetic::orvik::Catalog catalog;
    for (const std::size_t row : {1u, 2u}) {
        const orvik::BootPrefixDescription& d =
            row == 1 ? orvik2::facts::kBootPrefix : orvik3::facts::kBootPrefix;
        synthetic::orvik::Machine machine(catalog, row, 3);
        std::string why;
        machine_test::captureLog("", [&] {
            ASSERT_TRUE(machine.boot(why)) << why;
            machine.step(600);
        });
        std::vector<LogEntry> expected;
        for (std::uint32_t f = 0; f < 3; ++f) expected.push_back({d.bootPrefixEntry, f});
        for (std::uint32_t f = 3; f < 600; ++f) {
            expected.push_back({d.updateRoutine, f});
            expected.push_back({d.drawRoutine, f});
        }
        EXPECT_EQ(machine.log(), expected) << d.displayName;
        EXPECT_TRUE(machine.game->frameDriver().bootFinished()) << d.displayName;
        EXPECT_TRUE(catalog.runtime(row).atTitleScreen(machine.game->core)) << d.displayName;
    }
}

}  // namespace
