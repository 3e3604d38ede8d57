#pragma once
// A powered-on machine for the loader's tests, which runs what was loaded through the executor.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "machine/core.hpp"
#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "tests/support_exe/psx_exe_writer.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace provision_test {

inline constexpr std::uint32_t kSentinel = 0xDEAD0000;  // where a booted program returns to
inline constexpr std::uint32_t kDefaultStack = 0x801FFFF0;

struct ExeMachine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;

    // Runs from the pc until the guest reaches the return address.
    psx::ExecutionResult runUntil(std::uint32_t returnAddress) {
        return core.executor().runUntil(core.regs[psx::kRegPc], returnAddress, {1'000'000, 1'000});
    }
};

// An executable of the assembled program, entered at its first instruction.
inline std::vector<std::uint8_t> assembledExe(std::string_view source, psx::testing::ExeLayout layout) {
    const std::vector<std::uint32_t> words = psx::testing::assembleMips(source, layout.textAddress);
    EXPECT_FALSE(words.empty());
    if (layout.entry == 0) layout.entry = layout.textAddress;
    return psx::testing::makePsxExe(layout, words);
}

}  // namespace provision_test
