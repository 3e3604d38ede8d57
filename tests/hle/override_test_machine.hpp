#pragma once
// A powered-on machine with an override registry, one code image over 0x80010000-0x8003FFFF,
// stand-ins for the hardware-service table and the BIOS kernel, and assembled guest programs.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hle/classification.hpp"
#include "hle/guest_dispatch.hpp"
#include "hle/override_registry.hpp"
#include "machine/code_images.hpp"
#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "support/log.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace override_test {

inline constexpr std::uint32_t kCode = psx::testing::kDefaultProgramBase;  // 0x80010000
inline constexpr std::uint32_t kReturn = 0x80030000;                        // in the image; never code
inline constexpr std::uint32_t kOutside = 0x80100000;                       // in no image
inline constexpr psx::GuestBudget kBudget{1'000'000, 1'000};

// main at kCode calls the routine whose address is in s0 with a0 = 5 and t1 = s1, stores its v0
// at kResult and returns; kAfterMainsCall is its return point from that call.
inline constexpr std::uint32_t kResult = 0x80100000;
inline constexpr std::uint32_t kAfterMainsCall = kCode + 0x14;
inline constexpr std::string_view kMainProgram = R"(
main:
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    li    $a0, 5
    jalr  $s0
    move  $t1, $s1
    lui   $t0, 0x8010
    sw    $v0, 0($t0)
    lw    $ra, 0($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
)";

// The guest routine at kProbeCaller calls kProbe, where the tests put a native, and returns.
inline constexpr std::uint32_t kProbeCaller = kCode + 0x800;
inline constexpr std::uint32_t kProbe = kCode + 0x900;
inline constexpr std::string_view kProbeCallerProgram = R"(
    .org 0x800
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    jal   0x80010900
    nop
    lw    $ra, 0($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
)";

class FakeServices final : public psx::hle::HardwareServiceLookup {
public:
    psx::hle::HostRoutine lookup(std::uint32_t address) const override {
        return address == serviceAddress ? service : nullptr;
    }
    std::uint32_t serviceAddress = 0;
    psx::hle::HostRoutine service = nullptr;
};

class FakeKernel final : public psx::hle::KernelBoundaryPort {
public:
    bool kernelTablesReady() const override { return tablesWritten; }
    bool dispatch(char letter, std::uint8_t number) override {
        calls.push_back(std::string(1, letter) + std::to_string(number));
        return onDispatch ? onDispatch(letter, number) : false;
    }
    bool isServedCall(char letter, std::uint8_t number) const override { return !(letter == 'A' && number == 0x25); }

    bool tablesWritten = false;
    std::function<bool(char, std::uint8_t)> onDispatch;
    std::vector<std::string> calls;
};

struct OverrideMachine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    psx::hle::OverrideRegistry& registry = psx::hle::attachOverrideRegistry(core);
    psx::ImageIdentity program = core.codeImages().add("program", psx::packRange(0x10000, 0x40000), 0);
    FakeServices services;
    FakeKernel kernel;

    OverrideMachine() { registry.setMachineServices(&services, &kernel); }

    // Assembles the program and puts it into RAM at base.
    void load(std::string_view source, std::uint32_t base = kCode) {
        const std::vector<std::uint32_t> words = psx::testing::assembleMips(source, base);
        ASSERT_FALSE(words.empty());
        for (std::size_t i = 0; i < words.size(); ++i) core.poke32(base + 4 * static_cast<std::uint32_t>(i), words[i]);
    }

    // Runs guest code at entry as a call that returns to kReturn.
    psx::ExecutionResult call(std::uint32_t entry, psx::GuestBudget budget = kBudget) {
        core.regs[psx::kRegRa] = kReturn;
        return core.executor().runUntil(entry, kReturn, budget);
    }

    void install(std::uint32_t address, std::string name, psx::hle::NativeBody body) {
        ASSERT_TRUE(psx::hle::tryInstallOverride(core, address, std::move(name), std::move(body)).installed);
    }
};

template <class F>
std::string captureLog(F&& body) {
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

}  // namespace override_test
