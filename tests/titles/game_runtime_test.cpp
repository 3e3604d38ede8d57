// What a title runtime inherits from the base: the boot executable admitted under its label, and
// nothing made or answered for a machine unless the title says so.

#include "titles/runtime/game_runtime.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "machine/game_hardware.hpp"
#include "tests/support_exe/psx_exe_writer.hpp"

namespace {

class BareRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    void install(psx::game::TitleMachine&) override {}
};

TEST(GameRuntimeDefaults, TheBootExecutableIsAdmittedUnderItsLabelAndPrimed) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    BareRuntime runtime;
    const std::vector<std::uint8_t> exe = psx::testing::makePsxExe(
        {.entry = 0x80010010, .gp = 0x80020000, .textAddress = 0x80010000}, std::vector<std::uint8_t>(0x40, 0));
    const psx::host::LoadedExe admitted = runtime.admitExecutable(hw->core, exe);
    ASSERT_TRUE(admitted.image.has_value()) << admitted.refusal;
    EXPECT_EQ(hw->core.codeImages().describe(*admitted.image)->label, "boot executable");
    EXPECT_EQ(hw->core.regs[psx::kRegPc], 0x80010010u);
    EXPECT_EQ(hw->core.regs[psx::kRegSp], 0x801FFFF0u);
    EXPECT_EQ(hw->core.regs[psx::kRegRa], 0xDEAD0000u);

    const psx::host::LoadedExe refused = runtime.admitExecutable(hw->core, std::vector<std::uint8_t>(16, 0));
    EXPECT_FALSE(refused.image.has_value());
    EXPECT_EQ(refused.refusal, "PS-X EXE size must contain the 0x800-byte header and fit main RAM");
}

}  // namespace
