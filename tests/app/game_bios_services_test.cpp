// The Game's BIOS services: LoadExec reads an executable from the disc in the drive, loads it
// through the PS-X EXE loader and the guest continues at its entry.

#include "app/game_bios_services.hpp"

#include <gtest/gtest.h>

#include "hle/cd/disc_file_reader.hpp"
#include "tests/hle/load_exec_programs.hpp"
#include "tests/hle_cd/cd_test_machine.hpp"
#include "tests/support_exe/psx_exe_writer.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace {

constexpr std::uint32_t kExeBase = 0x80080000;
constexpr std::uint32_t kReturnAddress = 0x8003F000;

struct GameBiosMachine {
    std::unique_ptr<cd_test::CdGame> made = cd_test::makeCdGame();
    cd_test::CdGame* game = made.get();
    psx::host::GameBiosServices services{made->core};
    bios_test::BiosMachine m{std::move(made), &services};
};

TEST(GameBiosServices, LoadExecRunsADiscExecutableAtItsEntry) {
    const std::vector<std::uint32_t> entry = psx::testing::assembleMips(bios_test::entryProbe(kReturnAddress), kExeBase);
    psx::testing::DiscSpec spec;
    spec.boot = psx::testing::makePsxExe({.entry = kExeBase, .gp = 0x800A0000, .textAddress = kExeBase}, entry);
    const psx::testing::DiscFixture disc = psx::testing::makeDiscFixture(spec);
    ASSERT_TRUE(disc.ok);

    GameBiosMachine machine;
    ASSERT_TRUE(machine.game->discImage.openPath(disc.chd.string()));
    machine.game->kernel = &machine.m.bios;
    machine.m.bios.fileReader = psx::hle::discFileReader(machine.game->discImage);
    machine.m.load(bios_test::loadExecCaller("cdrom:\\PSX.EXE;1", 0, 0, kReturnAddress));
    psx::Core& core = machine.m.core;
    core.write32(0x80032000, 0x5A5A5A5A, psx::InvalidationSource::Debugger);

    psx::ExecutionResult result;
    bios_test::captureLog("", [&] {
        result = core.executor().runUntil(bios_test::kCode, kReturnAddress, {1'000'000, 100});
    });
    EXPECT_EQ(result.kind, psx::ExitKind::GuestReturn) << result.text;
    EXPECT_EQ(core.read32(0x80031010), 0x4F4Bu);      // the executable ran
    EXPECT_EQ(core.read32(0x80031004), 0xDEAD0000u);  // primed as a fresh program
    EXPECT_EQ(core.read32(0x80031008), 0x801FFFF0u);  // no stack named: the default one
    EXPECT_EQ(core.read32(0x8003100C), 0x800A0000u);
    EXPECT_EQ(core.read32(0x80032000), 0x5A5A5A5Au);  // the caller never resumed
    const std::optional<psx::ImageIdentity> image = core.codeImages().find(kExeBase);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(core.codeImages().describe(*image)->label, "cdrom:\\PSX.EXE;1");
}

}  // namespace
