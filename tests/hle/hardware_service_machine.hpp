#pragma once
// A powered-on machine whose override registry consults a real hardware-service table, one code
// image over 0x80010000-0x8003FFFF, optional PAL display and GTE stand-ins, and assembled
// guest programs.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "hle/override_registry.hpp"
#include "hle/platform_services.hpp"
#include "machine/code_images.hpp"
#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "tests/machine/pal_gpu.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace hwsvc_test {

inline constexpr std::uint32_t kCode = psx::testing::kDefaultProgramBase;  // 0x80010000
inline constexpr std::uint32_t kService = 0x80020000;                      // guest stub: v0 = 0xBAD
inline constexpr std::uint32_t kReturn = 0x80030000;                       // in the image; never code
inline constexpr psx::GuestBudget kBudget{1'000'000, 1'000};

using psx::testing::makePalGpu;

// Register files with the GTE's control write rule; commands and companions are not the
// services' business.
class FakeGte final : public psx::GtePort {
public:
    void makeCurrent() override {}
    std::array<std::uint32_t, 32>& dataRegisters() override { return data; }
    std::array<std::uint32_t, 32>& controlRegisters() override { return control; }
    // The halfword registers take the low 16 bits and keep their high half.
    void writeControl(std::uint32_t n, std::uint32_t value) override {
        n &= 31;
        const bool halfword = n == 4 || n == 12 || n == 20 || n == 26 || n == 27 || n == 29 || n == 30;
        control[n] = halfword ? (control[n] & 0xFFFF0000) | (value & 0xFFFF) : value;
    }
    void execute(std::uint32_t) override { ++commands; }
    psx::ProjectedVertex projected(std::uint32_t) const override { return {}; }
    void resetScreenCompanion(std::uint32_t, float, float) override {}
    void setControl7Companion(std::span<const std::uint8_t, kCompanionBytes>) override {}
    void clearControl7Companion() override {}
    void setLastFlag(std::uint32_t) override {}

    std::array<std::uint32_t, 32> data{};
    std::array<std::uint32_t, 32> control{};
    int commands = 0;
};

struct ServiceMachine {
    explicit ServiceMachine(psx::Core::GpuFactory makeGpu = nullptr) : hw(psx::makeGameHardware(nullptr, makeGpu)) {
        services.attach(*hw);
        // Guest code at the service address would betray a service that was not dispatched.
        load("li $v0, 0xBAD\n jr $ra\n nop\n", kService);
    }

    std::unique_ptr<psx::GameHardware> hw;
    psx::Core& core = hw->core;
    psx::hle::OverrideRegistry& registry = psx::hle::attachOverrideRegistry(core);
    psx::ImageIdentity program = core.codeImages().add("program", psx::packRange(0x10000, 0x40000), 0);
    psx::hle::PlatformServices services;

    void load(std::string_view source, std::uint32_t base = kCode) {
        const std::vector<std::uint32_t> words = psx::testing::assembleMips(source, base);
        ASSERT_FALSE(words.empty());
        for (std::size_t i = 0; i < words.size(); ++i) core.poke32(base + 4 * static_cast<std::uint32_t>(i), words[i]);
    }

    // Runs guest code at entry as a call that returns to kReturn.
    psx::ExecutionResult call(std::uint32_t entry) {
        core.regs[psx::kRegRa] = kReturn;
        return core.executor().runUntil(entry, kReturn, kBudget);
    }
};

// Calls the routine at kService with a0 = s1 and returns through s0; t0 = 7 marks that the
// code after the call ran.
inline constexpr std::string_view kCallService = R"(
    move  $s0, $ra
    jal   0x80020000
    move  $a0, $s1
    li    $t0, 7
    jr    $s0
    nop
)";
inline constexpr std::uint32_t kAfterCall = kCode + 12;

}  // namespace hwsvc_test
