#pragma once
// A machine with the emulated BIOS kernel attached, whose guest programs reach the three BIOS
// vectors through the override registry's guest dispatch, so that handlers the kernel runs can
// call it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hle/bios_hle.hpp"
#include "hle/override_registry.hpp"
#include "machine/code_images.hpp"
#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "provision/psx_exe.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace bios_test {

using machine_test::captureLog;
using machine_test::countOf;

inline constexpr std::uint32_t kCode = psx::testing::kDefaultProgramBase;  // 0x80010000
inline constexpr std::uint32_t kData = 0x80030000;

// Records what reaches the other subsystems. The card services serve A0:0xAB and B0:0x32; the
// executable loader is the machine's own; the CD side answers as configured.
class FakeServices : public psx::hle::BiosServices {
public:
    bool cardCallA0(psx::Core&, std::uint8_t number) override {
        calls.push_back('A' + std::to_string(number));
        return number == 0xAB;
    }
    bool cardCallB0(psx::Core&, std::uint8_t number) override {
        calls.push_back('B' + std::to_string(number));
        return number == 0x32;
    }
    psx::hle::ExecutableBoot bootExecutable(psx::Core& core, std::span<const std::uint8_t> image,
                                            std::string_view label) override {
        bootLabels.emplace_back(label);
        return psx::host::boot_for_load_exec(core, image, label);
    }
    bool cdUsesGuestInterrupts() override { return cdGuest; }
    std::uint8_t deliverOwedCdCompletion(psx::Core&) override {
        ++cdCompletions;
        return cdCompletionAnswer;
    }
    bool holdCdCompletions() override {
        if (held) return false;
        held = true;
        return true;
    }
    void releaseCdCompletions() override {
        held = false;
        ++releases;
    }

    std::vector<std::string> calls;
    std::vector<std::string> bootLabels;
    bool cdGuest = false;
    std::uint8_t cdCompletionAnswer = 0;
    int cdCompletions = 0;
    bool held = false;
    int releases = 0;
};

struct BiosMachine {
    std::unique_ptr<psx::GameHardware> hw;
    psx::Core& core = hw->core;
    psx::hle::BiosHle bios;

    explicit BiosMachine(psx::hle::BiosServices* services = nullptr)
        : BiosMachine(psx::makeGameHardware(), services) {}
    // Guest code reaches the vectors through the machine's own guest dispatch.
    BiosMachine(std::unique_ptr<psx::GameHardware> machine, psx::hle::BiosServices* services)
        : hw(std::move(machine)), bios{core, services} {
        hw->bios = &bios;
        psx::hle::attachOverrideRegistry(core).setMachineServices(nullptr, &bios);
        core.codeImages().add("program", psx::packRange(0x10000, 0x40000), 0);
    }
    ~BiosMachine() { core.overrideRegistry.reset(); }

    // Sets t1 and a0-a3 and serves the call; answers v0.
    std::uint32_t call(char letter, std::uint8_t number, std::uint32_t a0 = 0, std::uint32_t a1 = 0,
                       std::uint32_t a2 = 0, std::uint32_t a3 = 0) {
        core.regs[9] = number;
        core.regs[4] = a0;
        core.regs[5] = a1;
        core.regs[6] = a2;
        core.regs[7] = a3;
        EXPECT_TRUE(bios.dispatch(letter, number)) << letter << "0:" << int(number);
        return core.regs[psx::kRegV0];
    }

    void putString(std::uint32_t address, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            core.write8(address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(text[i]),
                        psx::InvalidationSource::Debugger);
        core.write8(address + static_cast<std::uint32_t>(text.size()), 0, psx::InvalidationSource::Debugger);
    }

    std::string readString(std::uint32_t address) {
        char buffer[256] = {};
        const std::size_t length = core.readString(address, buffer, sizeof buffer);
        return {buffer, length};
    }

    // Assembles the program into RAM at base. Programs may use `next_trace_slot`: it counts one
    // more entry in the trace at 0x80030000 and leaves the entry's address in t2 (t0 = the
    // trace, t1 = the new count).
    void load(std::string_view source, std::uint32_t base = kCode) {
        static constexpr std::string_view kTraceMacro = R"(
    .macro next_trace_slot
    lui   $t0, 0x8003
    lw    $t1, 0($t0)
    nop
    addiu $t1, $t1, 1
    sw    $t1, 0($t0)
    sll   $t2, $t1, 3
    addu  $t2, $t2, $t0
    .endm
)";
        const std::vector<std::uint32_t> words =
            psx::testing::assembleMips(std::string(kTraceMacro) + std::string(source), base);
        ASSERT_FALSE(words.empty());
        for (std::size_t i = 0; i < words.size(); ++i) core.poke32(base + 4 * static_cast<std::uint32_t>(i), words[i]);
    }
};

}  // namespace bios_test
