// The GTE library's set-up services, reached from guest code, against a register-file GTE.

#include <gtest/gtest.h>

#include "hardware_service_machine.hpp"

namespace {

using hwsvc_test::FakeGte;
using hwsvc_test::kCallService;
using hwsvc_test::kCode;
using hwsvc_test::kService;
using hwsvc_test::ServiceMachine;
using psx::ExitKind;
using psx::kRegA0;
using psx::kRegA1;
using psx::kRegV0;
using psx::hle::GteServices;

// Each test installs a GTE service at kService, calls it through a short guest program and then
// reads the fake GTE's control registers and the core's argument registers. GteMachine supplies
// the loaded caller and the fake, and callWith sets the arguments and a marker in v0. A new
// machine is built for each case, so register contents do not carry over.
constexpr std::uint32_t kRegS1 = 17;

struct GteMachine : ServiceMachine {
    GteMachine() {
        load(kCallService);
        auto owned = std::make_unique<FakeGte>();
        // The raw pointer is taken before ownership moves to the core, and is valid while core.gte
        // still holds this object.
        gte = owned.get();
        core.gte = std::move(owned);
    }
    psx::ExecutionResult callWith(std::uint32_t a0, std::uint32_t a1) {
        // The guest program copies s1 into a0 in the delay slot of its jal, so a value put
        // straight into a0 would be overwritten.
        core.regs[kRegS1] = a0;
        core.regs[kRegA1] = a1;
        // The guest stub at kService would leave 0xBAD here, so a surviving 0x55 shows both that
        // the stub did not run and that the service leaves v0 alone.
        core.regs[kRegV0] = 0x55;
        return call(kCode);
    }
    FakeGte* gte = nullptr;
};

TEST(GteServices, ScreenOffsetShiftsTheArgumentsIntoOfxAndOfy) {
    struct Case {
        std::uint32_t ofx, ofy, shiftedX, shiftedY;
    };
    // 160 is 0xA0, which shifted left by 16 gives 0x00A00000. The second case is -160 and -120,
    // whose sign bits survive the shift.
    for (const Case& c : {Case{160, 120, 0x00A00000, 0x00780000}, Case{0xFFFFFF60, 0xFFFFFF88, 0xFF600000, 0xFF880000}}) {
        GteMachine machine;
        psx::hle::installGteServices(GteServices{kService, 0}, machine.services);
        EXPECT_EQ(machine.callWith(c.ofx, c.ofy).kind, ExitKind::GuestReturn);
        EXPECT_EQ(machine.core.regs[kRegA0], c.shiftedX);
        EXPECT_EQ(machine.core.regs[kRegA1], c.shiftedY);
        EXPECT_EQ(machine.gte->control[24], c.shiftedX);
        EXPECT_EQ(machine.gte->control[25], c.shiftedY);
        EXPECT_EQ(machine.gte->control[26], 0u);
        EXPECT_EQ(machine.core.regs[kRegV0], 0x55u);
    }
}

// H is a halfword register: the service writes it as a guest move would, keeping its high half.
TEST(GteServices, ProjectionDistanceSetsHOnly) {
    struct Case {
        std::uint32_t before, h, after;
    };
    // 0x12345 loses bit 16 and becomes 0x2345. In the last case 0xABCD stays on top and the low
    // half of 0xFFFF8000 goes below it, giving 0xABCD8000.
    for (const Case& c : {Case{0, 0x200, 0x200}, Case{0, 0x12345, 0x2345}, Case{0xABCD0000, 0xFFFF8000, 0xABCD8000}}) {
        GteMachine machine;
        psx::hle::installGteServices(GteServices{0, kService}, machine.services);
        // The zero address given for the screen offset service registers nothing.
        EXPECT_EQ(machine.services.hardware.count(), 1);
        machine.gte->control[26] = c.before;
        EXPECT_EQ(machine.callWith(c.h, 7).kind, ExitKind::GuestReturn);
        EXPECT_EQ(machine.gte->control[26], c.after) << std::hex << c.h;
        EXPECT_EQ(machine.gte->control[24], 0u);
        EXPECT_EQ(machine.core.regs[kRegA0], c.h);
        EXPECT_EQ(machine.core.regs[kRegA1], 7u);
        EXPECT_EQ(machine.core.regs[kRegV0], 0x55u);
    }
}

TEST(GteServices, ScreenOffsetWithoutAGteStillShiftsTheArguments) {
    ServiceMachine machine;
    machine.load(kCallService);
    // The argument shift must not depend on a GTE being there to receive the values.
    machine.core.gte.reset();
    psx::hle::installGteServices(GteServices{kService, 0}, machine.services);
    machine.core.regs[kRegS1] = 160;
    machine.core.regs[kRegA1] = 120;
    EXPECT_EQ(machine.call(kCode).kind, ExitKind::GuestReturn);
    EXPECT_EQ(machine.core.regs[kRegA0], 0x00A00000u);
    EXPECT_EQ(machine.core.regs[kRegA1], 0x00780000u);
}

}  // namespace
