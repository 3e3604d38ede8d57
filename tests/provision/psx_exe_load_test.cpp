// Loading a PS-X EXE: the text copied to its physical address, the code image published under the
// image name, the registers a load and a boot prime, and refusals that leave the machine as it was.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exe_machine.hpp"
#include "machine/code_images.hpp"
#include "provision/psx_exe.hpp"

namespace provision_test {
namespace {

using psx::host::LoadedExe;
using psx::testing::ExeLayout;
using psx::testing::makePsxExe;

// Runs the three ways of putting a PS-X EXE into an emulated machine and compares registers, RAM
// and the code image registry with computed expectations. The inputs come from makePsxExe, which
// turns a layout and payload bytes into a file image. The fixture gives each test a machine with a
// recognisable number in each register, so a register the loader should leave alone shows up if it
// changes. The refusal tests work with snapshots instead: take a MachineState, call the loader,
// take another and require the two to be equal.
constexpr std::uint32_t kText = 0x80010000;
constexpr std::uint32_t kCallerReturn = 0x8001F000;  // never executed

// The entry is the third word of the text, not the first, so a loader that set pc to the text
// address would fail the register checks. With both stack arguments left at 0 the header names no
// stack.
ExeLayout layout(std::uint32_t stackBase = 0, std::uint32_t stackOffset = 0) {
    return {
        .entry = kText + 8, .gp = 0x80090000, .textAddress = kText, .stackBase = stackBase, .stackOffset = stackOffset};
}

// Four words, so the entry at offset 8 lies inside the text even when the file is not padded. The
// digest expected by the publishing test depends on exactly these bytes.
const std::vector<std::uint8_t> kSixteenBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

struct LoadTest : testing::Test {
    ExeMachine m;
    // Initialised from m, so it must stay declared after it: members are initialised in
    // declaration order.
    psx::Core& core = m.core;

    LoadTest() {
        // Each register gets a different number, 0x1000 plus its index, so the tests notice both
        // an overwritten register and two that were swapped. expectedRegs rebuilds the same
        // pattern, and the two formulas must change together.
        for (std::size_t r = 0; r < psx::kRegisterCount; ++r) core.regs[r] = 0x1000 + static_cast<std::uint32_t>(r);
    }

    // The registers the fixture set, with pc, gp and ra replaced, and sp and fp when a stack is given.
    static std::array<std::uint32_t, psx::kRegisterCount> expectedRegs(std::uint32_t pc, std::uint32_t gp,
                                                                       std::optional<std::uint32_t> stack,
                                                                       std::uint32_t ra) {
        std::array<std::uint32_t, psx::kRegisterCount> regs{};
        for (std::size_t r = 0; r < psx::kRegisterCount; ++r) regs[r] = 0x1000 + static_cast<std::uint32_t>(r);
        regs[psx::kRegPc] = pc;
        regs[psx::kRegGp] = gp;
        // One value serves both registers. With nullopt they keep the fixture's numbers, which is
        // how a test states that the load left the stack registers alone.
        if (stack) regs[psx::kRegSp] = regs[psx::kRegFp] = *stack;
        regs[psx::kRegRa] = ra;
        return regs;
    }
};

// A plain load leaves ra alone and writes sp and fp only when the header has a stack. The first
// file has none, so both keep the fixture's values. The second gives 0x801FFF00 + 0x100 =
// 0x80200000.
TEST_F(LoadTest, ALoadSetsPcGpAndOnlyTheStackTheHeaderNames) {
    const std::uint32_t untouchedRa = 0x1000 + psx::kRegRa;
    ASSERT_TRUE(psx::host::load_psx_exe(core, makePsxExe(layout(), kSixteenBytes), "GAME.EXE").image);
    EXPECT_EQ(core.regs, expectedRegs(kText + 8, 0x80090000, std::nullopt, untouchedRa));
    ASSERT_TRUE(psx::host::load_psx_exe(core, makePsxExe(layout(0x801FFF00, 0x100), kSixteenBytes), "GAME.EXE").image);
    EXPECT_EQ(core.regs, expectedRegs(kText + 8, 0x80090000, 0x80200000, untouchedRa));
}

// A boot differs from a load in two registers' worth of policy: sp and fp fall back to
// kDefaultStack when the header names no stack, and ra becomes kSentinel. The cases share one
// core, so each boot must replace the stack left by the one before.
TEST_F(LoadTest, ABootAddsTheDefaultStackAndTheSentinelReturnAddress) {
    struct Case {
        std::uint32_t stackBase, stackOffset, sp;
    };
    for (const Case& c :
         {Case{0, 0, kDefaultStack}, Case{0x801FFF00, 0x100, 0x80200000}, Case{0x80100000, 0x800, 0x80100800}}) {
        const LoadedExe booted =
            psx::host::boot_psx_exe(core, makePsxExe(layout(c.stackBase, c.stackOffset), kSixteenBytes), "GAME.EXE");
        // ASSERT stops the test here, because the registers mean nothing after a refused boot. The
        // refusal text is printed with the failure.
        ASSERT_TRUE(booted.image) << booted.refusal;
        EXPECT_EQ(core.regs, expectedRegs(kText + 8, 0x80090000, c.sp, kSentinel)) << std::hex << c.sp;
    }
}

TEST_F(LoadTest, TheTextLandsAtItsPhysicalAddressThroughEveryWindowAndNothingElseIsWritten) {
    // Eight text bytes, then bytes of the file that are not text.
    std::vector<std::uint8_t> payload = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    // The header will declare 8 text bytes while the file carries 0x40. The 0xEE tail would show
    // up in RAM if the copy followed the file's length instead of the declared size.
    payload.resize(0x40, 0xEE);
    // Three spellings of one place: the cached, uncached and low windows all map to physical
    // 0x40000.
    for (const std::uint32_t address : {0x80040000u, 0xA0040000u, 0x00040000u}) {
        // RAM is refilled on each pass. Otherwise the text left by the previous address would
        // satisfy the comparison even if this load copied nothing.
        std::memset(core.ram.data(), 0xCC, core.ram.size());
        const std::vector<std::uint8_t> exe =
            makePsxExe({.entry = address, .textAddress = address, .textSize = 8, .padToSectors = false}, payload);
        const LoadedExe loaded = psx::host::load_psx_exe(core, exe, "GAME.EXE");
        ASSERT_TRUE(loaded.image) << loaded.refusal;
        std::vector<std::uint8_t> expected(core.ram.size(), 0xCC);
        // The expected RAM is the fill pattern with 8 text bytes at 0x40000. Comparing all of RAM
        // also catches a stray write far from the text.
        std::memcpy(expected.data() + 0x40000, payload.data(), 8);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), core.ram.begin())) << std::hex << address;
        EXPECT_EQ(loaded.header.textStart, 0x40000u);
        EXPECT_EQ(loaded.header.textEnd, 0x40008u);
        // The header keeps the address as the file spells it, while textStart and textEnd are
        // physical, with the end exclusive: 0x40000 + 8 = 0x40008.
        EXPECT_EQ(loaded.header.textAddress, address);
    }
}

TEST_F(LoadTest, TheTextIsPublishedUnderTheImageNameWithItsRangeAndDigestPrefix) {
    // Read before the load, so the test can require that publishing counts as exactly one change.
    const std::uint64_t changes = core.codeImages().changeCount();
    const LoadedExe loaded = psx::host::load_psx_exe(
        core, makePsxExe({.entry = 0xA0020004, .textAddress = 0xA0020000, .padToSectors = false}, kSixteenBytes),
        "cdrom:\\SLUS_000.01;1");
    ASSERT_TRUE(loaded.image) << loaded.refusal;
    EXPECT_EQ(core.codeImages().changeCount(), changes + 1);
    // The file names the text through 0xA0020000, yet it is looked up through 0x80020000, so the
    // lookup may not depend on the window. The 16 bytes cover 0x20000 up to but excluding 0x20010:
    // the last word at 0x8002000C is found and the next address is not.
    EXPECT_EQ(core.codeImages().find(0x80020000), loaded.image);
    EXPECT_EQ(core.codeImages().find(0x8002000C), loaded.image);
    EXPECT_FALSE(core.codeImages().find(0x80020010).has_value());
    const std::optional<psx::ImageRecord> record = core.codeImages().describe(*loaded.image);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->label, "cdrom:\\SLUS_000.01;1");
    // A packed range holds the exclusive end in the upper 32 bits and the start in the lower 32,
    // here 0x00020010 and 0x00020000.
    EXPECT_EQ(record->ranges, std::vector<std::uint64_t>{0x0002001000020000});
    // SHA-256 of the bytes 1 to 16 is 5dfbabeedf318bf3...
    EXPECT_EQ(record->digestPrefix, 0x5dfbabeedf318bf3u);
}

TEST_F(LoadTest, BootForLoadExecAnswersTheLoadersVerdict) {
    // The entry and the text address use different windows, but both are compared physically:
    // 0x20008 lies inside the text that starts at 0x20000. The result returns the entry as the
    // header spells it.
    const psx::hle::ExecutableBoot booted = psx::host::boot_for_load_exec(
        core, makePsxExe({.entry = 0x00020008, .textAddress = 0xA0020000}, kSixteenBytes), "GAME.EXE");
    EXPECT_TRUE(booted.loaded);
    EXPECT_EQ(booted.entry, 0x00020008u);
    EXPECT_EQ(booted.loadAddress, 0xA0020000u);  // the header's address, not the physical one
    EXPECT_EQ(booted.message, "");
    EXPECT_EQ(core.regs[psx::kRegRa], kSentinel);

    // Entry 0x30000 is beyond the text at 0x20000, so the loader refuses. The refusal text becomes
    // the message, and the two addresses come back as 0 instead of the header's values.
    const psx::hle::ExecutableBoot refused = psx::host::boot_for_load_exec(
        core, makePsxExe({.entry = 0x00030000, .textAddress = 0xA0020000}, kSixteenBytes), "GAME.EXE");
    EXPECT_FALSE(refused.loaded);
    EXPECT_EQ(refused.entry, 0u);
    EXPECT_EQ(refused.loadAddress, 0u);
    EXPECT_EQ(refused.message, "PS-X EXE entry instruction must lie inside its loaded text");
}

// Everything a load may change.
struct MachineState {
    std::vector<std::uint8_t> ram, scratchpad;
    std::array<std::uint32_t, psx::kRegisterCount> regs;
    // Counts changes, so an image that was added and removed again is noticed even though the list
    // of active images would look the same.
    std::uint64_t imageChanges;
    std::vector<psx::ImageRecord> images;
    // The executor's own counter, which reveals a dropped block of compiled code that the bytes in
    // RAM would not show.
    std::uint64_t invalidations;

    // The RAM, scratchpad and registers are copied, so a snapshot stays as it was while the core
    // goes on changing.
    explicit MachineState(psx::Core& core)
        : ram(core.ram.begin(), core.ram.end()),
          scratchpad(core.scratchpad.begin(), core.scratchpad.end()),
          regs(core.regs),
          imageChanges(core.codeImages().changeCount()),
          images(core.codeImages().exportActive()),
          invalidations(core.executor().stats().invalidations) {}
    // Compares member by member, so a field added here is covered by the refusal tests without
    // further work.
    bool operator==(const MachineState&) const = default;
};

TEST_F(LoadTest, ARefusedImageLeavesRamCodeCacheImagesAndRegistersAsTheyWere) {
    // Compiled code at the text address, which a load there would drop.
    const std::vector<std::uint32_t> program = psx::testing::assembleMips(R"(
    lui   $t1, 0x8006
    li    $t0, 1
    jr    $ra
    sw    $t0, 0($t1)
)",
                                                                          kText);
    ASSERT_FALSE(program.empty());
    for (std::size_t i = 0; i < program.size(); ++i) core.poke32(kText + 4 * static_cast<std::uint32_t>(i), program[i]);
    // This image spans physical 0x10000 to 0x20000 and so covers the address most of the refused
    // files aim at. A load that replaced images before checking its input would disturb it.
    core.codeImages().add("resident", psx::packRange(0x10000, 0x20000), 0x1234);
    // pc and ra are set on each call, since the previous run ended at kCallerReturn. The jump
    // through ra ends the run, after the store in its delay slot.
    const auto runResident = [&] {
        core.regs[psx::kRegPc] = kText;
        core.regs[psx::kRegRa] = kCallerReturn;
        ASSERT_EQ(m.runUntil(kCallerReturn).kind, psx::ExitKind::GuestReturn);
    };
    // The second run leaves the block the recompiler keeps.
    runResident();
    runResident();
    // Taken after the block has settled, so the last run of the test can show that nothing needed
    // translating again.
    const std::uint64_t translated = core.executor().stats().translatedBlocks;

    // Starts from a valid layout and lets the edit break one thing. The payload is 0x800 bytes of
    // 0x77, unlike the program at kText, so even a partial copy would change RAM.
    const auto hostile = [](auto edit) {
        ExeLayout l = layout();
        edit(l);
        return makePsxExe(l, std::vector<std::uint8_t>(0x800, 0x77));
    };
    struct Case {
        std::string_view what;
        std::vector<std::uint8_t> exe;
        std::string_view name = "GAME.EXE";
        std::string_view refusal;
    };
    // The numbers sit just outside the limits: text at 0x801FFC00 with 0x800 bytes would end at
    // 0x80200400, a text size of 0x804 asks for 4 bytes more than the file has, and entry kText +
    // 0x800 is the first address after the text.
    const std::vector<Case> cases = {
        {"text running past the end of RAM", hostile([](ExeLayout& l) { l.textAddress = 0x801FFC00; }), "GAME.EXE",
         "PS-X EXE text must be aligned and fit contiguous main RAM"},
        {"text on the I/O registers", hostile([](ExeLayout& l) { l.textAddress = l.entry = 0x1F801000; }), "GAME.EXE",
         "PS-X EXE text must be aligned and fit contiguous main RAM"},
        {"text on the scratchpad", hostile([](ExeLayout& l) { l.textAddress = l.entry = 0x1F800000; }), "GAME.EXE",
         "PS-X EXE text must be aligned and fit contiguous main RAM"},
        {"text size past the file", hostile([](ExeLayout& l) { l.textSize = 0x804; }), "GAME.EXE",
         "truncated PS-X EXE text payload"},
        {"text size 0", hostile([](ExeLayout& l) { l.textSize = 0; }), "GAME.EXE",
         "PS-X EXE text must be aligned and fit contiguous main RAM"},
        {"text size 2", hostile([](ExeLayout& l) { l.textSize = 2; }), "GAME.EXE",
         "PS-X EXE text must be aligned and fit contiguous main RAM"},
        {"a misaligned text address", hostile([](ExeLayout& l) { l.textAddress = kText + 2; }), "GAME.EXE",
         "PS-X EXE text must be aligned and fit contiguous main RAM"},
        {"the entry outside the text", hostile([](ExeLayout& l) { l.entry = kText + 0x800; }), "GAME.EXE",
         "PS-X EXE entry instruction must lie inside its loaded text"},
        {"gp past RAM", hostile([](ExeLayout& l) { l.gp = 0x80200000; }), "GAME.EXE",
         "PS-X EXE global pointer is not null or mapped main RAM"},
        {"a stack past RAM", hostile([](ExeLayout& l) {
             l.stackBase = 0x801FFFF0;
             // 0x801FFFF0 + 0x20 = 0x80200010, which is 0x10 past the end of RAM although the base
             // alone is inside.
             l.stackOffset = 0x20;
         }),
         "GAME.EXE", "PS-X EXE stack base plus offset must be aligned and inside main RAM"},
        {"a well-formed image without a name", hostile([](ExeLayout&) {}), "", "PS-X EXE requires an image name"},
    };
    for (const Case& c : cases) {
        // Both functions must refuse in the same way. A boot has more to write, so it could fail
        // by setting the stack or ra before the verdict is known.
        for (const auto operation : {&psx::host::load_psx_exe, &psx::host::boot_psx_exe}) {
            const MachineState before(core);
            const LoadedExe loaded = operation(core, c.exe, c.name);
            EXPECT_EQ(loaded.refusal, c.refusal) << c.what;
            EXPECT_FALSE(loaded.image.has_value()) << c.what;
            // The OR is 0 only if all three fields are 0, so a refusal may not hand out a
            // half-filled header.
            EXPECT_EQ(loaded.header.entry | loaded.header.textSize | loaded.header.textEnd, 0u) << c.what;
            EXPECT_TRUE(MachineState(core) == before) << c.what;
        }
    }

    // The code compiled before is still there.
    runResident();
    EXPECT_EQ(core.executor().stats().translatedBlocks, translated);
}

TEST_F(LoadTest, AnImageThatIsAViewOfTheRamItWouldLoadIntoIsRefused) {
    ExeLayout unpadded = layout();
    unpadded.padToSectors = false;  // 16 bytes of text, fewer than the scratchpad holds
    const std::vector<std::uint8_t> exe = makePsxExe(unpadded, kSixteenBytes);
    // The text would go to physical 0x10000, far from either view, so the refusal does not depend
    // on the copy really overwriting its source. Sharing bytes with RAM is enough.
    constexpr std::string_view kAlias = "PS-X EXE input span aliases destination RAM or overflows its address range";
    // Inside RAM, and straddling its end into the scratchpad behind it.
    const auto* machine = reinterpret_cast<std::uint8_t*>(&core);
    const std::size_t inside = offsetof(psx::Core, ram) + 0x100000;
    // Starting one header length before the end of RAM puts the whole header in RAM and the 16
    // text bytes in the scratchpad. A check of the text bytes alone would miss this overlap.
    const std::size_t straddling = offsetof(psx::Core, ram) + psx::kRamSize - psx::testing::kExeHeaderBytes;
    for (const std::size_t offset : {inside, straddling}) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(&core) + offset, exe.data(), exe.size());
        const std::span<const std::uint8_t> view(machine + offset, exe.size());
        // The same bytes pass the header checks, so the refusal below can come only from where
        // they are stored.
        ASSERT_TRUE(psx::host::parse_psx_exe(view).header);
        // Taken after the file was planted in the machine, so those bytes belong to the expected
        // state.
        const MachineState before(core);
        const LoadedExe loaded = psx::host::boot_psx_exe(core, view, "GAME.EXE");
        EXPECT_EQ(loaded.refusal, kAlias);
        EXPECT_FALSE(loaded.image.has_value());
        EXPECT_TRUE(MachineState(core) == before);
    }
}

}  // namespace
}  // namespace provision_test
