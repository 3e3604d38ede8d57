// The kernel's device table: what installing a device writes into guest memory, lookups by the
// stored name, the full table, and clearing a control block's file words.

#include <gtest/gtest.h>

#include <string>

#include "bios_machine.hpp"

namespace bios_test {
namespace {

// Installs devices by name through the kernel object and then reads guest memory at fixed
// addresses to see what was written. The table at kTable has four control blocks of 80 bytes, and
// the names follow it directly: 0x8000F900 + 4 * 80 = 0x8000FA40. Two words at 0x150 and 0x154
// give guest code the table's address and its size in use. Lookups answer the address of a block,
// or 0 when the name is not there.
constexpr std::uint32_t kTable = 0x8000F900;

// Runs one installation and hands back what it logged; an empty string therefore means that
// nothing was reported.
struct DeviceTableFixture : testing::Test, BiosMachine {
    std::string install(std::string_view name) {
        return captureLog("", [&] { bios.addDevice(name); });
    }
};

TEST_F(DeviceTableFixture, InstallingWritesTheBlockTheNameAndTheKernelWordsOnce) {
    // Garbage in the word at offset 8 first, so that the zero read after the installation must
    // have been written by it.
    core.write32(kTable + 8, 0xFFFFFFFF, psx::InvalidationSource::Debugger);
    const std::string log = install("bu");
    EXPECT_NE(log.find("[hle] BIOS device 'bu' installed: DCB 0x8000F900 (table 0x8000F900, 1 device(s), 80 bytes at "
                       "kernel 0x150/0x154)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(core.read32(kTable), 0x8000FA40u);
    EXPECT_EQ(core.read32(kTable + 8), 0u);
    EXPECT_EQ(readString(0x8000FA40), "bu");
    EXPECT_EQ(core.read32(0x150), kTable);
    EXPECT_EQ(core.read32(0x154), 80u);
    EXPECT_EQ(bios.findDevice("bu"), kTable);

    // A marker in the same word shows that a second installation of "bu" returns early: no log, no
    // rewrite, no second device.
    core.write32(kTable + 8, 0x12345678, psx::InvalidationSource::Debugger);
    EXPECT_EQ(install("bu"), "");
    EXPECT_EQ(core.read32(kTable + 8), 0x12345678u);
    EXPECT_EQ(bios.deviceCount, 1u);
}

TEST_F(DeviceTableFixture, LongNamesAreStoredAndFoundByTheirFirstFifteenCharacters) {
    const std::string name = "abcdefghijklmnopqrst";
    install("bu");
    install(name);
    // Name slots are 16 bytes apart, 15 characters and a terminator, so the second name starts at
    // 0x8000FA50.
    EXPECT_EQ(readString(0x8000FA50), name.substr(0, 15));
    // The lookup compares with the stored, shortened name, so the full 20 characters find nothing,
    // while an installation still recognises the name as a duplicate.
    EXPECT_EQ(bios.findDevice(name), 0u);
    EXPECT_EQ(bios.findDevice(name.substr(0, 15)), kTable + 80);
    EXPECT_EQ(install(name), "");  // the same name again is already installed
    EXPECT_EQ(bios.deviceCount, 2u);
    EXPECT_EQ(core.read32(0x154), 160u);
}

TEST_F(DeviceTableFixture, AFifthDeviceIsRefusedAndChangesNothing) {
    for (const char* name : {"bu", "cdrom", "tty", "pad"}) install(name);
    const std::uint32_t nameWord = core.read32(0x8000FA40);
    const std::string log = install("mc");
    EXPECT_NE(log.find("[hle:warn] device table full (4 entries) — 'mc' NOT installed. Guest code resolving that prefix "
                       "will find no device and its open/firstfile will fail.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(bios.deviceCount, 4u);
    // The size word counts the blocks in use, 4 * 80 = 320, and must not grow for the refused
    // device.
    EXPECT_EQ(core.read32(0x154), 320u);
    // The first name slot is where a write that wrapped round the table would land.
    EXPECT_EQ(core.read32(0x8000FA40), nameWord);
    EXPECT_EQ(bios.findDevice("mc"), 0u);
    EXPECT_EQ(bios.findDevice("pad"), kTable + 240);
}

TEST_F(DeviceTableFixture, FileWordsAreClearedOnlyInANamedBlock) {
    EXPECT_EQ(bios.findDevice("bu"), 0u);
    // findDevice answers 0 for a missing device, and that 0 may go straight into clearFileWords.
    // Without its check for 0 the call would clear guest addresses 52 and 56.
    core.write32(52, 0x11111111, psx::InvalidationSource::Debugger);
    core.write32(56, 0x22222222, psx::InvalidationSource::Debugger);
    bios.clearFileWords(0);
    EXPECT_EQ(core.read32(52), 0x11111111u);
    EXPECT_EQ(core.read32(56), 0x22222222u);

    install("bu");
    // The words at 48 and 60 are the neighbours on either side; they must survive while 52 and 56
    // are cleared.
    for (const std::uint32_t offset : {48u, 52u, 56u, 60u})
        core.write32(kTable + offset, 7, psx::InvalidationSource::Debugger);
    bios.clearFileWords(bios.findDevice("bu"));
    EXPECT_EQ(core.read32(kTable + 48), 7u);
    EXPECT_EQ(core.read32(kTable + 52), 0u);
    EXPECT_EQ(core.read32(kTable + 56), 0u);
    EXPECT_EQ(core.read32(kTable + 60), 7u);
}

}  // namespace
}  // namespace bios_test
