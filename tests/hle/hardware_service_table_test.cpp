// The hardware-service table: its bounds and scan, replacement and refusals, the classification
// generation, and a service reached from guest code.

#include <gtest/gtest.h>

#include "hardware_service_machine.hpp"
#include "hle/classification.hpp"

namespace {

using hwsvc_test::kCallService;
using hwsvc_test::kService;
using hwsvc_test::ServiceMachine;
using psx::kRegV0;
using psx::hle::HardwareServiceTable;
using psx::hle::PlatformServices;

// The tests fill a hardware-service table directly through insert or through
// registerHardwareService, and then look at its count, bounds, lookups and effect on address
// classification. insert reports a refusal by returning false, while registerHardwareService
// aborts on one, except that it ignores address zero. Where a table belongs to an attached
// machine, accepted inserts also raise the core's classification generation, which is what makes
// cached answers stale. The last tests call a service from guest code, and the two handlers here
// are told apart by the value they leave in v0.
void serviceOne(psx::Core& core) { core.regs[kRegV0] = 1; }
void serviceTwo(psx::Core& core) { core.regs[kRegV0] = 2; }

TEST(HardwareServiceTable, EmptyTableHasInvertedBoundsAndFindsNothing) {
    PlatformServices services;
    const HardwareServiceTable& table = services.hardware;
    EXPECT_EQ(table.count(), 0);
    // With the lowest bound above the highest, no address can lie between them, so an empty table
    // needs no separate case in a bounds check.
    EXPECT_EQ(table.lowest(), 0xFFFFFFFFu);
    EXPECT_EQ(table.highest(), 0u);
    for (std::uint32_t address : {0u, 0x80010000u, 0xFFFFFFFFu}) EXPECT_EQ(table.lookup(address), nullptr);
}

TEST(HardwareServiceTable, LookupComparesFullAddressesWithinTheBounds) {
    PlatformServices services;
    HardwareServiceTable& table = services.hardware;
    // The higher address goes in first, so the second insert has to move the lower bound down
    // while the upper one stays.
    ASSERT_TRUE(table.insert(0x80050000, serviceOne));
    ASSERT_TRUE(table.insert(0x80040000, serviceTwo));
    EXPECT_EQ(table.lowest(), 0x80040000u);
    EXPECT_EQ(table.highest(), 0x80050000u);
    EXPECT_EQ(table.lookup(0x80050000), serviceOne);
    EXPECT_EQ(table.lookup(0x80040000), serviceTwo);
    // Inside the bounds but unregistered, a segment mirror, and outside the bounds.
    for (std::uint32_t address : {0x80048000u, 0x00050000u, 0xA0050000u, 0x80050004u, 0x8003FFFCu})
        EXPECT_EQ(table.lookup(address), nullptr) << std::hex << address;
}

TEST(HardwareServiceTable, SecondRegistrationReplacesTheHandlerInPlace) {
    PlatformServices services;
    HardwareServiceTable& table = services.hardware;
    ASSERT_TRUE(table.insert(0x80040000, serviceOne));
    // Repeating the same handler counts as accepted, just as replacing it does.
    EXPECT_TRUE(table.insert(0x80040000, serviceOne));
    EXPECT_TRUE(table.insert(0x80040000, serviceTwo));
    EXPECT_EQ(table.count(), 1);
    EXPECT_EQ(table.lookup(0x80040000), serviceTwo);
}

TEST(HardwareServiceTable, EveryAcceptedInsertRaisesTheClassificationGeneration) {
    ServiceMachine machine;
    // This is a reference, so the later checks read the live counter, while the copy taken below
    // keeps the starting value.
    std::uint64_t& generation = machine.core.classificationGeneration;
    HardwareServiceTable& table = machine.services.hardware;
    const std::uint64_t before = generation;
    ASSERT_TRUE(table.insert(0x80040000, serviceOne));
    EXPECT_EQ(generation, before + 1);
    // The generation rises even when the table's contents do not change, so callers may not take a
    // rise as proof of a new handler.
    ASSERT_TRUE(table.insert(0x80040000, serviceOne));  // the same handler again
    EXPECT_EQ(generation, before + 2);
    ASSERT_TRUE(table.insert(0x80040000, serviceTwo));
    EXPECT_EQ(generation, before + 3);
    EXPECT_FALSE(table.insert(0x80040004, nullptr));
    EXPECT_EQ(generation, before + 3);
}

TEST(HardwareServiceTable, ThirtyThirdAddressIsRefusedAndLeavesTheTableWhole) {
    PlatformServices services;
    HardwareServiceTable& table = services.hardware;
    // The 32 addresses run from 0x80040000 to 0x80040000 + 4 * 31 = 0x8004007C.
    for (std::uint32_t i = 0; i < 32; ++i) ASSERT_TRUE(table.insert(0x80040000 + 4 * i, serviceOne));
    testing::internal::CaptureStderr();
    // The refused address lies below all the registered ones. Had the bounds been updated before
    // the capacity check, lowest() would show it.
    EXPECT_FALSE(table.insert(0x80000100, serviceTwo));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "hardware-service table is full while registering 0x80000100"),
              std::string::npos);
    EXPECT_EQ(table.count(), 32);
    EXPECT_EQ(table.lowest(), 0x80040000u);
    EXPECT_EQ(table.lookup(0x80000100), nullptr);
    // A known address is still replaceable when the table is full.
    EXPECT_TRUE(table.insert(0x8004007C, serviceTwo));
    EXPECT_EQ(table.lookup(0x8004007C), serviceTwo);
}

TEST(HardwareServiceTableDeathTest, RegisteringIntoAFullTableAborts) {
    PlatformServices services;
    // The table is filled outside the death statement, so an abort during the fill would crash the
    // test instead of passing as the expected one.
    for (std::uint32_t i = 0; i < 32; ++i) psx::hle::registerHardwareService(services.hardware, 0x80040000 + 4 * i, serviceOne);
    EXPECT_DEATH(psx::hle::registerHardwareService(services.hardware, 0x80000100, serviceOne),
                 "hardware-service table is full while registering 0x80000100");
}

TEST(HardwareServiceTableDeathTest, RegisteringNoHandlerAborts) {
    PlatformServices services;
    EXPECT_DEATH(psx::hle::registerHardwareService(services.hardware, 0x8005DBC4, nullptr),
                 "refused an empty hardware service at 0x8005DBC4");
}

TEST(HardwareServiceTable, RegisteringAddressZeroIsIgnored) {
    ServiceMachine machine;
    const std::uint64_t before = machine.core.classificationGeneration;
    // Zero stands for a service without an address, which lets an installer pass its address
    // fields on unchecked.
    psx::hle::registerHardwareService(machine.services.hardware, 0, serviceOne);
    EXPECT_EQ(machine.services.hardware.count(), 0);
    EXPECT_EQ(machine.core.classificationGeneration, before);
}

TEST(HardwareServiceTable, RegistrationOverridesACachedGuestCodeClassification) {
    ServiceMachine machine;
    // This first query puts the answer 0 into the cache. Unless registration raised the
    // generation, the next kindOf would still return it and the service would not be reached.
    EXPECT_EQ(machine.registry.kindOf(kService), 0);  // cached as plain guest code
    psx::hle::registerHardwareService(machine.services.hardware, kService, serviceOne);
    EXPECT_NE(machine.registry.kindOf(kService), 0);
    EXPECT_EQ(psx::hle::classifyGuestAddress(machine.core, kService).hardwareService, serviceOne);
    EXPECT_EQ(psx::hle::platformServicesOf(machine.core), &machine.services);
}

TEST(HardwareServiceTable, ServiceCalledFromGuestCodeReturnsToRa) {
    ServiceMachine machine;
    machine.load(kCallService);
    psx::hle::registerHardwareService(machine.services.hardware, kService, serviceTwo);
    const psx::ExecutionResult result = machine.call(hwsvc_test::kCode);
    EXPECT_EQ(result.kind, psx::ExitKind::GuestReturn);
    EXPECT_EQ(result.pc, hwsvc_test::kReturn);
    // The stub at kService would have left 0xBAD, so 2 shows that the handler ran in its place.
    EXPECT_EQ(machine.core.regs[kRegV0], 2u);
    // The guest sets t0 after the call, so 7 shows that control came back to ra and the caller ran
    // on.
    EXPECT_EQ(machine.core.regs[psx::kRegT0], 7u);
}

TEST(HardwareServiceTable, ReturnZeroServiceClearsV0) {
    ServiceMachine machine;
    machine.load(kCallService);
    psx::hle::registerHardwareService(machine.services.hardware, kService, psx::hle::returnZeroService);
    // A nonzero start value makes the service write the zero itself.
    machine.core.regs[kRegV0] = 0x1234;
    EXPECT_EQ(machine.call(hwsvc_test::kCode).kind, psx::ExitKind::GuestReturn);
    EXPECT_EQ(machine.core.regs[kRegV0], 0u);
}

}  // namespace
