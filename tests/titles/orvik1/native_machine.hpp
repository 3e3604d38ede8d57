#pragma once
// A bare machine for the first title's natives: no Game, the CD side of the CD tests, one code
// image over the whole executable's range, and guest stubs assembled at the game's addresses.
// Every stub made by `loggingStub` appends its own address to a log in RAM before its body runs.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <format>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/guest_call/guest_call.hpp"
#include "tests/hle_cd/cd_test_machine.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace orvik1_test {

inline constexpr std::uint32_t kReturn = 0x8003FF00;  // in the image; never code
inline constexpr std::uint32_t kLog = 0x80100400;     // count word, then the addresses
inline constexpr psx::GuestBudget kBudget{1'000'000, 1'000};

// A stub that logs its address, then runs body (which must not touch t0-t3) and returns.
inline std::string loggingStub(std::uint32_t address, std::string_view body = "") {
    return std::format(R"(
    lui   $t0, 0x8010
    lw    $t1, 0x400($t0)
    nop
    sll   $t2, $t1, 2
    addu  $t2, $t2, $t0
    lui   $t3, 0x{:04X}
    ori   $t3, $t3, 0x{:04X}
    sw    $t3, 0x404($t2)
    addiu $t1, $t1, 1
    sw    $t1, 0x400($t0)
{}
    jr    $ra
    nop
)",
                       address >> 16, address & 0xFFFF, body);
}

struct NativeMachine : cd_test::CdMachineTest {
    NativeMachine() {
        core.codeImages().add("rest of the executable", psx::packRange(0x40000, 0x80000), 0);
        core.regs[psx::kRegSp] = kStack;
    }

    static constexpr std::uint32_t kStack = 0x801FFE00;

    void load(std::uint32_t address, std::string_view source) {
        const std::vector<std::uint32_t> words = psx::testing::assembleMips(source, address);
        ASSERT_FALSE(words.empty());
        for (std::size_t i = 0; i < words.size(); ++i)
            core.poke32(address + 4 * static_cast<std::uint32_t>(i), words[i]);
    }

    // Calls the routine at entry as the game would, with up to four arguments in a0-a3.
    psx::ExecutionResult call(std::uint32_t entry, std::span<const std::uint32_t> arguments = {}) {
        core.regs[psx::kRegRa] = kReturn;
        return psx::dispatchGuestWithArguments(core, entry, arguments, kBudget);
    }

    std::vector<std::uint32_t> guestLog() {
        std::vector<std::uint32_t> entries(core.read32(kLog));
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = core.read32(kLog + 4 + 4 * static_cast<std::uint32_t>(i));
        return entries;
    }

    void poke(std::uint32_t address, std::uint32_t value) {
        core.write32(address, value, psx::InvalidationSource::Debugger);
    }
};

}  // namespace orvik1_test
