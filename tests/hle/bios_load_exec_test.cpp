// LoadExec: the file name and stack checks, the disc path the reader is asked for, the loaded
// executable's registers and the guest continuing at its entry instead of at the caller.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "bios_machine.hpp"
#include "load_exec_programs.hpp"
#include "machine/run_stop.hpp"
#include "tests/support_exe/psx_exe_writer.hpp"

namespace bios_test {
namespace {

constexpr std::uint32_t kName = 0x80030000;
constexpr std::uint32_t kExeBase = 0x80040000;
// The entry lies 16 bytes behind the load address, so a test can tell which of the two was used.
constexpr std::uint32_t kExeEntry = kExeBase + 0x10;
constexpr std::uint32_t kCallerRa = 0x80012340;
constexpr std::uint32_t kReturnAddress = 0x8003F000;  // inside the program image, never executed

// Four words before the entry, which records its registers and ends the run at the return address.
std::vector<std::uint8_t> testExecutable(std::uint32_t stackBase = 0, std::uint32_t stackSize = 0) {
    // The four nops fill the 16 bytes from kExeBase to kExeEntry. The two constants and this text
    // have to change together.
    const std::vector<std::uint32_t> text =
        psx::testing::assembleMips("    nop\n    nop\n    nop\n    nop\n" + entryProbe(kReturnAddress), kExeBase);
    // With both stack values left at 0 the header names no stack, which is the case most tests
    // use.
    return psx::testing::makePsxExe({.entry = kExeEntry, .gp = 0x80048000, .textAddress = kExeBase,
                                     .stackBase = stackBase, .stackOffset = stackSize},
                                    text);
}

// The services are declared before the machine because it is built with their address, and so they
// also outlive it. The reader installed in the constructor refers to asked and file, so a test
// changes the disc's contents by assigning file.
struct LoadExecFixture : testing::Test {
    FakeServices services;
    BiosMachine m{&services};
    std::vector<std::string> asked;  // the paths the reader was asked for
    std::vector<std::uint8_t> file = testExecutable();

    LoadExecFixture() {
        // Notes the path before answering, so failed reads are recorded too. An empty file stands
        // for one that is not on the disc.
        m.bios.fileReader = [this](const char* name, std::vector<std::uint8_t>& bytes) {
            asked.emplace_back(name);
            bytes = file;
            return !file.empty();
        };
        // Gives ra and sp known values, so a refused call can be shown to keep them and a
        // successful one to replace them.
        m.core.regs[psx::kRegRa] = kCallerRa;
        m.core.regs[psx::kRegSp] = 0x801FFF00;
    }

    // Serves A0:0x51 for the name; answers the log.
    std::string loadExec(std::string_view name, std::uint32_t stackBase = 0, std::uint32_t stackOffset = 0) {
        m.putString(kName, name);
        return captureLog("", [&] { m.call('A', 0x51, kName, stackBase, stackOffset); });
    }
};

TEST_F(LoadExecFixture, RefusalsAnswerMinusOneAndChangeNothingElse) {
    struct Case {
        std::string name;
        std::uint32_t stackBase, stackOffset;
        bool reader;
        std::vector<std::uint8_t> file;
        std::string reason;
    };
    // 256 characters are one more than the limit. The two bad stacks differ in kind: 0x80100000 +
    // 0x700000 = 0x80800000 lies outside guest memory, while 0xFFFFFFF0 + 0x20 wraps round to
    // 0x10, so the 32-bit sum alone would look like a low RAM address.
    const std::vector<Case> cases = {
        {"", 0, 0, true, testExecutable(), "the filename pointer 0x80030000 is empty or unreadable"},
        {std::string(256, 'N'), 0, 0, true, testExecutable(), "the filename at 0x80030000 exceeds 255 bytes"},
        {"GAME.EXE", 0x80100000, 0x700000, true, testExecutable(),
         "its stack (base 0x80100000, offset 0x700000) is not guest memory"},
        {"GAME.EXE", 0xFFFFFFF0, 0x20, true, testExecutable(),
         "its stack (base 0xFFFFFFF0, offset 0x20) is not guest memory"},
        {"cdrom:\\GAME.EXE;1", 0, 0, false, testExecutable(),
         "no CD device is bound to this Core, so 'cdrom:\\GAME.EXE;1' cannot be read"},
        {"cdrom:/DIR/GAME.EXE;1", 0, 0, true, {},
         "'cdrom:/DIR/GAME.EXE;1' is not readable from the disc as \\DIR\\GAME.EXE;1"},
        {"GAME.EXE", 0, 0, true, {1, 2, 3},
         "'GAME.EXE': PS-X EXE size must contain the 0x800-byte header and fit main RAM"},
        {"GAME.EXE", 0, 0, true,
         psx::testing::makePsxExe({.entry = kExeBase + 0x800, .textAddress = kExeBase}, std::vector<std::uint32_t>(4)),
         "'GAME.EXE': PS-X EXE entry instruction must lie inside its loaded text"},
    };
    // Kept because the case without a CD device replaces the reader with an empty one, and the
    // cases after it need the real one again.
    const psx::hle::FileReader keep = m.bios.fileReader;
    for (const Case& c : cases) {
        file = c.file;
        m.bios.fileReader = c.reader ? keep : psx::hle::FileReader{};
        const auto before = m.core.regs;
        const std::string log = loadExec(c.name, c.stackBase, c.stackOffset);
        EXPECT_NE(log.find("[hle:error] LoadExec refused: " + c.reason + "\n"), std::string::npos) << log;
        EXPECT_EQ(m.core.regs[psx::kRegV0], 0xFFFFFFFFu) << c.reason;
        // Registers that the call itself sets are copied back from the earlier state, so the
        // comparison covers every other register, ra and sp included.
        auto after = m.core.regs;
        after[psx::kRegV0] = before[psx::kRegV0];
        after[9] = before[9];  // the call's number and arguments, set by the test
        for (std::uint32_t r = psx::kRegA0; r <= psx::kRegA3; ++r) after[r] = before[r];
        EXPECT_EQ(after, before) << c.reason;
        EXPECT_FALSE(m.core.runStop().posted()) << c.reason;
    }
    // Only the last two reached the loader.
    EXPECT_EQ(services.bootLabels, (std::vector<std::string>{"GAME.EXE", "GAME.EXE"}));
}

TEST_F(LoadExecFixture, TheDiscIsAskedForThePathWithoutItsDevicePrefixAndWithBackslashes) {
    // The prefix has 6 characters, and 6 + 249 = 255 is the longest name accepted. The limit
    // applies to the guest's name, prefix included.
    const std::string longest = "cdrom:" + std::string(249, 'L');
    // Only the part up to the first colon is dropped, so "a:b:c.exe" becomes "b:c.exe". Forward
    // slashes turn into backslashes.
    for (const std::string& name : {std::string("cdrom:\\SLUS_000.01;1"), std::string("a:b:c.exe"),
                                    std::string("DIR/SUB/F.EXE"), longest}) {
        loadExec(name);
        EXPECT_EQ(m.core.regs[psx::kRegV0], 0u) << name;
        // Takes the stop that this successful load posted, so that it is not left over for the
        // next name.
        m.core.runStop().take(0, 0);
    }
    EXPECT_EQ(asked,
              (std::vector<std::string>{"\\SLUS_000.01;1", "b:c.exe", "DIR\\SUB\\F.EXE", std::string(249, 'L')}));
    EXPECT_EQ(services.bootLabels.front(), "cdrom:\\SLUS_000.01;1");  // the image keeps the guest's name
}

TEST_F(LoadExecFixture, TheStackComesFromTheCallerTheHeaderOrTheDefault) {
    struct Case {
        std::uint32_t headerBase, headerSize, stackBase, stackOffset, sp;
    };
    // A caller's base of 0 means no stack was given, and its offset is then ignored: 0x1234 and
    // 0x40 have no effect. The header's stack is used next, 0x801E0000 + 0x8000 = 0x801E8000, and
    // the default only when the header has none. A nonzero base wins over the header, and the last
    // case shows that the scratchpad is accepted.
    for (const Case& c : {Case{0, 0, 0, 0x1234, 0x801FFFF0}, Case{0x801E0000, 0x8000, 0, 0x40, 0x801E8000},
                          Case{0x801E0000, 0x8000, 0x801F0000, 0x100, 0x801F0100},
                          Case{0, 0, 0x1F800000, 0x3FC, 0x1F8003FC}}) {
        file = testExecutable(c.headerBase, c.headerSize);
        loadExec("GAME.EXE", c.stackBase, c.stackOffset);
        EXPECT_EQ(m.core.regs[psx::kRegV0], 0u);
        EXPECT_EQ(m.core.regs[psx::kRegSp], c.sp) << std::hex << c.sp;
        // The frame pointer starts at the same address as the stack pointer.
        EXPECT_EQ(m.core.regs[psx::kRegFp], c.sp) << std::hex << c.sp;
        m.core.runStop().take(0, 0);
    }
}

TEST_F(LoadExecFixture, ASuccessPostsTheEntryAsTheCallsResultAndLogsTheLoad) {
    const std::string log = loadExec("cdrom:\\GAME.EXE;1");
    EXPECT_NE(log.find("[hle] LoadExec 'cdrom:\\GAME.EXE;1': loaded at 0x80040000, entry 0x80040010, gp 0x80048000, "
                       "sp 0x801FFFF0\n"),
              std::string::npos)
        << log;
    // The caller's return address is replaced, since the new program must not return into the code
    // that loaded it.
    EXPECT_EQ(m.core.regs[psx::kRegRa], 0xDEAD0000u);
    ASSERT_TRUE(m.core.runStop().posted());
    EXPECT_EQ(m.core.runStop().result().kind, psx::ExitKind::GuestReturn);
    // The posted stop looks like an ordinary return from the call, but its pc is the new entry
    // instead of the caller's ra. This is how control reaches the loaded program.
    EXPECT_EQ(m.core.runStop().result().pc, kExeEntry);
    const std::optional<psx::ImageIdentity> image = m.core.codeImages().find(kExeEntry);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(m.core.codeImages().describe(*image)->label, "cdrom:\\GAME.EXE;1");  // the guest's name alone
}

TEST_F(LoadExecFixture, AnEarlierStopKeepsItsPlace) {
    // Posted before the call, so the load finds the place taken. It still succeeds with v0 = 0,
    // but its own stop must not replace this one.
    psx::postStop(m.core, psx::ExitKind::FrameBoundary);
    loadExec("GAME.EXE");
    EXPECT_EQ(m.core.regs[psx::kRegV0], 0u);
    EXPECT_EQ(m.core.runStop().result().kind, psx::ExitKind::FrameBoundary);
}

TEST_F(LoadExecFixture, TheGuestContinuesAtTheNewEntryOrAfterARefusedCall) {
    m.load(loadExecCaller("cdrom:\\GAME.EXE;1", 0, 0, kReturnAddress));
    // Runs the whole path as guest code: the caller asks for the load, execution goes on at the
    // entry, and the probe there stores its registers from 0x80031000 on before it ends at the
    // return address.
    const psx::ExecutionResult loaded = m.core.executor().runUntil(kCode, kReturnAddress, {1'000'000, 100});
    EXPECT_EQ(loaded.kind, psx::ExitKind::GuestReturn) << loaded.text;
    EXPECT_EQ(m.core.read32(0x80031000), 0u);            // v0 at the entry
    EXPECT_EQ(m.core.read32(0x80031004), 0xDEAD0000u);   // ra
    EXPECT_EQ(m.core.read32(0x80031008), 0x801FFFF0u);   // sp
    EXPECT_EQ(m.core.read32(0x8003100C), 0x80048000u);   // gp
    EXPECT_EQ(m.core.read32(0x80032000), 0u);            // the caller never resumed

    file.clear();  // the file is missing from the disc
    // The first run left 0 here. A different value makes sure that the -1 read below was stored by
    // this run.
    m.core.write32(0x80032000, 0x5A5A5A5A, psx::InvalidationSource::Debugger);
    const psx::ExecutionResult refused = m.core.executor().runUntil(kCode, kReturnAddress, {1'000'000, 100});
    EXPECT_EQ(refused.kind, psx::ExitKind::GuestReturn) << refused.text;
    // After a refusal the caller does resume, and it stores the -1 it got as the call's result.
    EXPECT_EQ(m.core.read32(0x80032000), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace bios_test
