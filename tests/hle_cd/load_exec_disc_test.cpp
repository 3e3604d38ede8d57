// LoadExec through the BIOS of a machine whose disc reader is the fixture disc in its drive and
// whose executable loader is the machine's own: the boot executable is read from the disc, loaded,
// published and run at its entry, and one the loader refuses leaves the machine as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cd_test_machine.hpp"
#include "hle/cd/disc_file_reader.hpp"
#include "machine/code_images.hpp"
#include "tests/hle/load_exec_programs.hpp"
#include "tests/support_exe/psx_exe_writer.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace cd_test {
namespace {

constexpr std::uint32_t kExeBase = 0x80080000;
constexpr std::uint32_t kReturnAddress = 0x8003F000;  // inside the caller's image, never executed

// The boot executable: three sectors of text, its entry at the start of the last one. The entry
// records its registers and ends the run at the return address.
std::vector<std::uint32_t> bootText() {
    std::vector<std::uint32_t> text(2 * 512, 0);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = 0x1000000u * (i % 7) + static_cast<std::uint32_t>(i);
    const std::vector<std::uint32_t> entry =
        psx::testing::assembleMips(bios_test::entryProbe(kReturnAddress), kExeBase + 0x1000);
    text.insert(text.end(), entry.begin(), entry.end());
    return text;
}

struct LoadExecFromDisc : CdMachineTest {
    std::vector<std::uint32_t> text = bootText();
    std::vector<std::uint8_t> exe =
        psx::testing::makePsxExe({.entry = kExeBase + 0x1000, .gp = 0x800A0000, .textAddress = kExeBase}, text);

    psx::testing::DiscSpec bootDisc() const {
        psx::testing::DiscSpec spec;
        spec.boot = exe;
        return spec;
    }

    psx::ExecutionResult run(std::string_view name) {
        m.load(bios_test::loadExecCaller(name, 0x801F0000, 0x800, kReturnAddress));
        m.core.write32(0x80032000, 0x5A5A5A5A, psx::InvalidationSource::Debugger);
        return m.core.executor().runUntil(bios_test::kCode, kReturnAddress, {1'000'000, 100});
    }
};

TEST_F(LoadExecFromDisc, TheBootExecutableIsLoadedFromTheDiscAndRunsAtItsEntry) {
    ASSERT_TRUE(insert(bootDisc()));
    m.bios.fileReader = psx::hle::discFileReader(game->discImage);

    std::string log;
    psx::ExecutionResult result;
    log = bios_test::captureLog("", [&] { result = run("cdrom:\\PSX.EXE;1"); });
    EXPECT_EQ(result.kind, psx::ExitKind::GuestReturn) << result.text;
    EXPECT_NE(log.find("[hle] LoadExec 'cdrom:\\PSX.EXE;1': loaded at 0x80080000, entry 0x80081000, gp 0x800A0000, "
                       "sp 0x801F0800\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(services.bootLabels, std::vector<std::string>{"cdrom:\\PSX.EXE;1"});

    EXPECT_EQ(core.read32(0x80031010), 0x4F4Bu);      // the executable ran
    EXPECT_EQ(core.read32(0x80031000), 0u);           // v0 = 0 at its entry
    EXPECT_EQ(core.read32(0x80031004), 0xDEAD0000u);  // the sentinel return address
    EXPECT_EQ(core.read32(0x80031008), 0x801F0800u);  // the caller's stack base plus offset
    EXPECT_EQ(core.read32(0x8003100C), 0x800A0000u);
    EXPECT_EQ(core.read32(0x80032000), 0x5A5A5A5Au);  // the caller never resumed
    std::vector<std::uint8_t> loaded(text.size() * 4);
    core.readBlock(kExeBase, loaded);
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), exe.begin() + psx::testing::kExeHeaderBytes));

    const std::optional<psx::ImageIdentity> image = core.codeImages().find(kExeBase + 0x1000);
    ASSERT_TRUE(image.has_value());
    const std::optional<psx::ImageRecord> record = core.codeImages().describe(*image);
    EXPECT_EQ(record->label, "cdrom:\\PSX.EXE;1");
    EXPECT_EQ(record->ranges, std::vector<std::uint64_t>{psx::packRange(0x80000, 0x81800)});  // three sectors
}

TEST_F(LoadExecFromDisc, AnExecutableTheLoaderRefusesReturnsMinusOneAndLeavesItsTextUnwritten) {
    // Its text would run 0x1000 bytes past the end of main RAM.
    exe = psx::testing::makePsxExe({.entry = 0x801FF800, .textAddress = 0x801FF800}, text);
    ASSERT_TRUE(insert(bootDisc()));
    m.bios.fileReader = psx::hle::discFileReader(game->discImage);
    constexpr std::size_t kTextStart = 0x1FF800;
    const std::vector<std::uint8_t> ramTopBefore(core.ram.begin() + kTextStart, core.ram.end());
    const std::uint64_t imagesBefore = core.codeImages().changeCount();

    psx::ExecutionResult result;
    const std::string log = bios_test::captureLog("", [&] { result = run("cdrom:\\PSX.EXE;1"); });
    EXPECT_EQ(result.kind, psx::ExitKind::GuestReturn) << result.text;
    EXPECT_NE(log.find("[hle:error] LoadExec refused: 'cdrom:\\PSX.EXE;1': PS-X EXE text must be aligned and fit "
                       "contiguous main RAM\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(core.read32(0x80032000), 0xFFFFFFFFu);  // the caller resumed with -1
    EXPECT_TRUE(std::equal(ramTopBefore.begin(), ramTopBefore.end(), core.ram.begin() + kTextStart));
    EXPECT_EQ(core.codeImages().changeCount(), imagesBefore);
}

TEST_F(LoadExecFromDisc, AFileMissingFromTheDiscReturnsMinusOneToTheCaller) {
    ASSERT_TRUE(insert(bootDisc()));
    m.bios.fileReader = psx::hle::discFileReader(game->discImage);

    psx::ExecutionResult result;
    const std::string log = bios_test::captureLog("", [&] { result = run("cdrom:\\NONE.EXE;1"); });
    EXPECT_EQ(result.kind, psx::ExitKind::GuestReturn) << result.text;
    EXPECT_NE(log.find("[hle:error] LoadExec refused: 'cdrom:\\NONE.EXE;1' is not readable from the disc as "
                       "\\NONE.EXE;1\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(core.read32(0x80032000), 0xFFFFFFFFu);
    EXPECT_TRUE(services.bootLabels.empty());
}

}  // namespace
}  // namespace cd_test
