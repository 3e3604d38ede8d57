// The first title's table square root: its worked cases over a table of roots laid out at the
// game's address, and the helper against a guest twin of the game's sequence.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "devices/gte/gte.hpp"
#include "hle/override_registry.hpp"
#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "tests/support_title/orvik1_twins/twins.hpp"
#include "tests/support_title/twin_differential.hpp"
#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/render/machine_gte.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/orvik1/render/square_root_table.hpp"

namespace {

// 512 sqrt m for every mantissa m, so that raw >> 12 is the root.
void layTable(psx::Core& core, std::uint32_t table) {
    for (std::uint32_t m = 64; m < 256; ++m)
        core.write16(table + 2 * (m - 64), static_cast<std::uint16_t>(std::lround(std::sqrt(m) * 512.0)),
                     psx::InvalidationSource::Debugger);
}

TEST(SquareRootViaTable, RootsComeFromTheTableAtTheGivenAddress) {
    auto hardware = orvik1_twins::makeHardwareWithGte();
    psx::Core& core = hardware->core;
    psx::Gte& gte = orvik::machineGte(core);
    const orvik::GuestWriter writer(core);
    constexpr std::uint32_t kOtherTable = 0x80120000;
    layTable(core, orvik1::facts::kSquareRootTable);
    layTable(core, kOtherTable);
    struct Case {
        std::uint32_t value, root;
    };
    for (const Case c : {Case{1, 1}, Case{4, 2}, Case{65536, 256}, Case{0x900, 48}, Case{0x40000000, 32768}}) {
        for (const std::uint32_t table : {orvik1::facts::kSquareRootTable, kOtherTable}) {
            const orvik1::SquareRootResult r = orvik1::squareRootViaTable(gte, writer, table, c.value);
            EXPECT_EQ(static_cast<std::uint32_t>(r.raw) >> 12, c.root) << c.value;
        }
    }
    // A different entry at the other table shows which table was read.
    core.write16(kOtherTable, 0x0800, psx::InvalidationSource::Debugger);
    EXPECT_EQ(static_cast<std::uint32_t>(orvik1::squareRootViaTable(gte, writer, kOtherTable, 65536).raw) >> 12, 128u);
}

TEST(SquareRootViaTable, ZeroReadsNothingAndLeavesLzcsZero) {
    auto hardware = orvik1_twins::makeHardwareWithGte();
    psx::Gte& gte = orvik::machineGte(hardware->core);
    gte.writeData(30, 0x1234);
    // A table address where a read would be a fault of its own: nothing is read for 0.
    const orvik1::SquareRootResult r =
        orvik1::squareRootViaTable(gte, orvik::GuestWriter(hardware->core), 0xFFFFFFF0, 0);
    EXPECT_EQ(gte.readData(30), 0u);
    EXPECT_EQ(r.raw, 0);
    EXPECT_EQ(r.steps.tableOffset, 0);
    EXPECT_EQ(r.steps.rootShift, 0);
}

TEST(SquareRootViaTable, MatchesItsGuestTwin) {
    orvik1_twins::TwinSetUp setUp;
    setUp.makeHardware = orvik1_twins::makeHardwareWithGte;
    orvik1_twins::expectTwinMatches(orvik1_twins::tableSquareRootTwin(), [](psx::Core& core, std::uint32_t address) {
        psx::hle::installOverride(core, address, "table_square_root", [](psx::Core& c) {
            const orvik::GuestWriter writer(c);
            const orvik1::SquareRootResult r =
                orvik1::squareRootViaTable(orvik::machineGte(c), writer, c.regs[psx::kRegA0], c.regs[psx::kRegA1]);
            const std::uint32_t out = c.regs[psx::kRegA0 + 2];
            const std::int32_t words[] = {r.raw, r.steps.evenShift, r.steps.rootShift, r.steps.valueShift,
                                          r.steps.tableOffset};
            for (std::uint32_t i = 0; i < 5; ++i) writer.write32(out + 4 * i, static_cast<std::uint32_t>(words[i]));
            c.regs[psx::kRegV0] = static_cast<std::uint32_t>(r.raw);
        });
    }, 256, 1, setUp);
}

}  // namespace
