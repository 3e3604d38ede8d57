// The store observer armed from its setting on a machine that runs assembled guest code: the
// refusals, the per-stop line, and the shutdown report of a store that moved.

#include "host/store_observer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/config/knob_test_support.hpp"
#include "tests/machine/executor_machine.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using executor_test::kCode;
using knob_test::logged_lines;
using knob_test::RuntimeKnob;
using machine_test::captureLog;
using psx::host::StoreObserver;

// Arms the observer from the given setting and returns what it logged. The knob lasts only for
// this call, so the watch afterwards rests on what arming read.
std::vector<std::string> armWith(executor_test::ExecutorMachine& m, std::string_view setting) {
    const RuntimeKnob knob("TANDREL_STORE_OBSERVE", setting);
    return logged_lines(captureLog("", [&] { StoreObserver::arm(m.core); }));
}

TEST(StoreObserver, ArmsTheListedPcsAndNamesEach) {
    executor_test::ExecutorMachine m;
    // The PCs are hexadecimal without a prefix. A comma with a blank separates them here, a blank
    // alone in the moving-store test.
    const std::vector<std::string> lines = armWith(m, "80012A34, 80012A50");
    EXPECT_EQ(lines, (std::vector<std::string>{"[store-observe] watching 2 store-instruction PC(s)",
                                               "[store-observe]   [0] store PC 0x80012A34",
                                               "[store-observe]   [1] store PC 0x80012A50"}));
    EXPECT_TRUE(m.executor.observedStores().armed);
    EXPECT_EQ(m.executor.observedStores().count, 2u);
}

TEST(StoreObserver, RefusesABadSettingAndLeavesNoWatch) {
    struct Row {
        const char* setting;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"80012A34 zz", {"[store-observe:error] refusing TANDREL_STORE_OBSERVE: not a list of hex store PCs"}},
        {"1,2,3,4,5,6,7,8,9", {"[store-observe:error] refusing TANDREL_STORE_OBSERVE: more than 8 store PCs"}},
        {"", {}},
    };
    for (const Row& row : rows) {
        executor_test::ExecutorMachine m;
        // A good setting is armed first, so the checks below show that a refusal also removes the
        // watch that was there, rather than keeping the old one.
        armWith(m, "80012A34");
        ASSERT_TRUE(m.executor.observedStores().armed);
        EXPECT_EQ(armWith(m, row.setting), row.lines) << row.setting;
        EXPECT_FALSE(m.executor.observedStores().armed) << row.setting;
        EXPECT_EQ(m.executor.observedStores().count, 0u) << row.setting;
    }
}

TEST(StoreObserver, AStoreThatMovedReportsBothWritesAndItsChanges) {
    executor_test::ExecutorMachine m;
    // Each jal's delay slot loads $t0 before the routine runs, so the three calls store 0x11, 0x22
    // and 0x33. $a0 grows by 4 between calls, which moves the store from 0x80100010 to 0x80100014
    // and 0x80100018. The break ends the run.
    m.load(R"(
    lui $a0, 0x8010
    jal store
    addiu $t0, $zero, 0x11
    addiu $a0, $a0, 4
    jal store
    addiu $t0, $zero, 0x22
    addiu $a0, $a0, 4
    jal store
    addiu $t0, $zero, 0x33
    break 1, 0
store:
    addiu $t1, $zero, 3
    sw $t0, 0x10($a0)
    jr $ra
    nop
)");
    // Ten instructions precede the routine and one more precedes its store: 11 times 4 bytes is
    // 44. Adding an instruction above the store changes this offset.
    const std::uint32_t store = kCode + 44;
    // The second PC lies beyond the 56 bytes of code, so it gives the report a store that never
    // ran.
    armWith(m, std::format("{:08X} {:08X}", store, kCode + 0x100));
    psx::ExecutionResult result;
    const std::string stops = captureLog("store-observe", [&] { result = m.run(); });
    EXPECT_EQ(result.kind, psx::ExitKind::HostService) << result.text;
    EXPECT_NE(stops.find(std::format("[store-observe] guest_pc=0x{:08X} phase=before cycle=", store)),
              std::string::npos)
        << stops;
    EXPECT_NE(stops.find(" a0=0x80100000 t0=0x00000011 t1=0x00000003 sp="), std::string::npos) << stops;
    EXPECT_NE(stops.find("phase=after"), std::string::npos);

    std::vector<std::string> report;
    // Powering off writes the report; lines of other origin are dropped so the indexes below hold.
    for (const std::string& line : logged_lines(captureLog("", [&] { m.core.powerOff(); })))
        if (line.starts_with("[store-observe]")) report.push_back(line);
    ASSERT_GE(report.size(), 5u);
    EXPECT_TRUE(report[0].starts_with("[store-observe] report: armed=yes store_pcs=2 jit_instructions="))
        << report[0];
    // Three executions, each observed before and after the store.
    EXPECT_TRUE(report[0].ends_with(" observations=6")) << report[0];
    EXPECT_EQ(report[1], std::format("[store-observe]   [0] store PC 0x{:08X} executed 3 time(s)", store));
    // The last address is $a0 at 0x80100008 plus 16. Registers appear by number: $r4 is $a0 and
    // $r8 is $t0. Three different addresses make two changes.
    EXPECT_EQ(report[2],
              "[store-observe]       last write: address=0x80100018 value=0x00000033 (base $r4, disp +16, from $r8); "
              "2 further address change(s)");
    EXPECT_EQ(report[3],
              "[store-observe]       first write: address=0x80100010 value=0x00000011 (the store moved)");
    EXPECT_TRUE(report[4].starts_with(std::format("[store-observe]   [1] store PC 0x{:08X} never executed in ",
                                                  kCode + 0x100)))
        << report[4];
}

}  // namespace
