// The machine commands on a real powered-on machine: guest memory reads and writes through the
// Core's memory API, a guest call of assembled code, the register dump, the store watch over
// real guest stores and the executor's counters.

#include <gtest/gtest.h>

#include <cstdint>
#include <format>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debug/commands/debug_commands.hpp"
#include "machine/code_images.hpp"
#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "machine/run_stop.hpp"
#include "tests/support_mips/memset_loop.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace psx::debug {
namespace {

using Lines = std::vector<std::string>;

constexpr std::uint32_t kCode = psx::testing::kDefaultProgramBase;  // 0x80010000
// Lies inside the image registered below but 0x1000 bytes past kCode, well clear of the short
// routines that load puts there.
constexpr std::uint32_t kReturn = 0x80011000;                       // where called routines return to

// core refers into hw, so hw has to be declared first. The commands get neither a session nor an
// input side, so the cases here exercise the table's machine rows alone.
struct MachineCommands : ::testing::Test {
    std::unique_ptr<GameHardware> hw = makeGameHardware();
    Core& core = hw->core;
    DebugCommands commands;

    MachineCommands() {
        // Registers the range that holds kCode as a code image, given without the segment bits:
        // 0x10000 is where 0x80010000 lies in RAM.
        core.codeImages().add("program", packRange(0x10000, 0x40000), 0);
        // The loaded routines end in "jr $ra", and a call line has no argument for the return
        // address, so the register must hold one beforehand.
        core.regs[kRegRa] = kReturn;
    }

    // Refusals and usage lines count as handled too, so dispatch must return true for each line
    // given here. The replies are collected one per call of the sink.
    Lines run(std::string_view text) {
        const std::string line(text);
        Lines replies;
        const ReplySink sink = [&](std::string_view reply) { replies.emplace_back(reply); };
        EXPECT_TRUE(commands.dispatch(core, CommandLine::tokenize(line), sink)) << line;
        return replies;
    }

    // Assembles for the address the words will have, since a jump or branch depends on it, and
    // puts word i at base + 4 * i. The helper returns void because googletest's fatal assertions
    // need that.
    void load(std::string_view source, std::uint32_t base = kCode) {
        const std::vector<std::uint32_t> words = psx::testing::assembleMips(source, base);
        ASSERT_FALSE(words.empty());
        for (std::size_t i = 0; i < words.size(); ++i) core.poke32(base + 4 * static_cast<std::uint32_t>(i), words[i]);
    }
};

// "HH HH ..." for count bytes from first upwards.
std::string byteRun(std::uint32_t first, std::uint32_t count) {
    // Each byte brings its own leading blank, so the result follows the colon of a reply directly.
    // Values wrap after FF.
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i) text += std::format(" {:02X}", (first + i) & 0xFF);
    return text;
}

TEST_F(MachineCommands, ReadsAnswerRamAndScratchpadAndRefuseEverythingElse) {
    // Fills 512 bytes, so that the request for 300 finds known data past the 256 it is cut to.
    for (std::uint32_t i = 0; i < 0x200; ++i) core.ram[0x100 + i] = static_cast<std::uint8_t>(i);
    for (std::uint32_t i = 0; i < 8; ++i) core.scratchpad[i] = static_cast<std::uint8_t>(0xA0 + i);
    // The last 8 bytes of the 2 MB of RAM, for a read that ends exactly at its end.
    for (std::uint32_t i = 0; i < 8; ++i) core.ram[0x1FFFF8 + i] = static_cast<std::uint8_t>(0xF0 + i);
    struct Case {
        const char* line;
        Lines replies;
    };
    // A range that runs over an end is refused whole, not shortened: 801FFFF8+16 and 1F8003FC+8
    // both begin in valid memory. Address 00200100 folds to offset 0x100 and so reads the same
    // bytes. For rw the count is cut to 64 before the range is checked: 801FFF04 plus 0x100 bytes
    // ends at 80200004, so the refusal names 64 words although 100 were asked for.
    const Case cases[] = {
        {"r 80000100 4", {"80000100: 00 01 02 03"}},
        {"r 80000100", {"80000100:" + byteRun(0, 16)}},
        {"r 80000100 300", {"80000100:" + byteRun(0, 256)}},
        {"r 80000100 0", {"80000100:"}},
        {"r 801FFFF8 8", {"801FFFF8: F0 F1 F2 F3 F4 F5 F6 F7"}},
        {"r 801FFFF8 16", {"[r] refused: 801FFFF8+16 is not guest RAM or scratchpad"}},
        {"r 1F800000 4", {"1F800000: A0 A1 A2 A3"}},
        {"r A0000102 2", {"A0000102: 02 03"}},
        {"r 00200100 2", {"00200100: 00 01"}},  // a RAM mirror
        {"r 1F801070 4", {"[r] refused: 1F801070+4 is not guest RAM or scratchpad"}},
        {"r 1F8003FC 8", {"[r] refused: 1F8003FC+8 is not guest RAM or scratchpad"}},
        {"r", {"usage: r <hex> [n]"}},
        {"r zz 4", {"usage: r <hex> [n]"}},
        {"rw 80000100 2", {"80000100: 03020100 07060504"}},
        {"rw 80000100 0", {"80000100:"}},
        {"rw 801FFFFC 2", {"[rw] refused: 801FFFFC+2 word(s) is not guest RAM or scratchpad"}},
        {"rw 801FFF04 100", {"[rw] refused: 801FFF04+64 word(s) is not guest RAM or scratchpad"}},
        {"rw", {"usage: rw <hex> [n]"}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.line), c.replies) << c.line;
}

TEST_F(MachineCommands, AWordReadOfMoreThan64WordsServes64AndNamesTheRest) {
    core.write32(0x80000000, 0x11223344, InvalidationSource::MappedStore);
    const Lines replies = run("rw 80000000 100");
    ASSERT_EQ(replies.size(), 2u);
    // A word takes nine characters, a blank and eight digits.
    EXPECT_EQ(replies[0].size(), std::string_view("80000000:").size() + 64 * 9);
    EXPECT_EQ(replies[0].substr(0, 18), "80000000: 11223344");
    // The 64 words served fill 0x100 bytes, so the first one left out is at 0x80000100, and word
    // 99, the last one asked for, is at 0x80000000 + 99 * 4 = 0x8000018C.
    EXPECT_EQ(replies[1], "[rw] SHORT ANSWER: served 64 of 100 word(s); 0x80000100..0x8000018C were NOT read");
    EXPECT_EQ(run("rw 80000000 8").size(), 1u) << "the default count is 8 and needs no second line";
}

TEST_F(MachineCommands, WritesCutTheValueToTheirWidthAndTakeTheGuestStorePath) {
    struct Case {
        const char* line;
        const char* reply;
        std::uint32_t address;
        std::uint32_t word;  // the aligned word afterwards, over a word of 0xAAAAAAAA
    };
    // Memory is little-endian: the byte at offset 1 is bits 8 to 15 of the aligned word, and the
    // half word at offset 2 is its upper half. The value keeps its low digits, so 1234 becomes 34
    // for w8. A0000202 and 80000200 name the same RAM, so the word written through one is read
    // back through the other.
    const Case cases[] = {
        {"w8 80000201 1234", "[80000201] <- 34", 0x80000200, 0xAAAA34AA},
        {"w16 A0000202 12345678", "[A0000202] <- 5678", 0x80000200, 0x5678AAAA},
        {"w32 1F800010 DEADBEEF", "[1F800010] <- DEADBEEF", 0x1F800010, 0xDEADBEEF},
    };
    for (const Case& c : cases) {
        // Prepared under the Cpu source, so that these stores stay out of the MappedStore count
        // checked below.
        core.write32(c.address, 0xAAAAAAAA, InvalidationSource::Cpu);
        EXPECT_EQ(run(c.line), Lines{c.reply}) << c.line;
        EXPECT_EQ(core.read32(c.address), c.word) << c.line;
    }
    // One per command in the table, the one to the scratchpad included.
    EXPECT_EQ(core.executor().invalidations(InvalidationSource::MappedStore), 3u)
        << "every written span drops its code under the debug pokes' source";

    // Comes after the count has been checked, so this write cannot disturb it.
    EXPECT_EQ(run("w32 1F801074 5"), Lines{"[1F801074] <- 00000005"});
    EXPECT_EQ(hw->interrupts.mask, 5u) << "an address that is no memory is an I/O write";
}

TEST_F(MachineCommands, AWriteWithoutBothNumbersIsRefusedWithItsWidth) {
    // A marker at the address two of the lines name; it must still be there after the refusals.
    core.ram[0x200] = 0x5A;
    const std::pair<const char*, const char*> cases[] = {
        {"w8 80000200", "usage: w8 <hex-address> <hex-value>"},
        {"w16", "usage: w16 <hex-address> <hex-value>"},
        {"w32 zz 1", "usage: w32 <hex-address> <hex-value>"},
        {"w8 80000200 q", "usage: w8 <hex-address> <hex-value>"},
    };
    for (const auto& [line, usage] : cases) EXPECT_EQ(run(line), Lines{usage}) << line;
    EXPECT_EQ(core.ram[0x200], 0x5A);
}

// Below the bus's region, what RAM does not cover is no memory: the Core would end the process
// at such an access, so the commands refuse it first. A store that straddles the end of RAM is
// one of them.
TEST_F(MachineCommands, EveryMemoryCommandRefusesAnAddressTheMemoryModelDoesNotMap) {
    // A marker in the last word of RAM. A store to 801FFFFE that was rounded down to 801FFFFC
    // instead of being refused would overwrite it.
    core.ram[0x1FFFFC] = 0x5A;
    // The number after the plus is in bytes for w8, w16, w32 and r, and in words for rw. The store
    // to 1EFFFFFC ends just below 1F000000, so it lies wholly in the part that is no memory.
    const std::pair<const char*, const char*> cases[] = {
        {"w8 00800000 1", "[w8] refused: 00800000+1 is not guest RAM, scratchpad or I/O"},
        {"w16 9EFFFFFE 1", "[w16] refused: 9EFFFFFE+2 is not guest RAM, scratchpad or I/O"},
        {"w32 801FFFFE 1", "[w32] refused: 801FFFFE+4 is not guest RAM, scratchpad or I/O"},
        {"w32 1EFFFFFC 1", "[w32] refused: 1EFFFFFC+4 is not guest RAM, scratchpad or I/O"},
        {"r 00800000 1", "[r] refused: 00800000+1 is not guest RAM or scratchpad"},
        {"r 801FFFFE 4", "[r] refused: 801FFFFE+4 is not guest RAM or scratchpad"},
        {"rw 00A00000 1", "[rw] refused: 00A00000+1 word(s) is not guest RAM or scratchpad"},
    };
    for (const auto& [line, refusal] : cases) EXPECT_EQ(run(line), Lines{refusal}) << line;
    EXPECT_EQ(core.ram[0x1FFFFC], 0x5A);
    // A call is not refused beforehand: the run starts, exits with a fault and is reported, and
    // the process lives on.
    const Lines called = run("call 00800000");
    ASSERT_EQ(called.size(), 1u);
    EXPECT_TRUE(called[0].starts_with("call 00800000 exited fault")) << called[0];
}

TEST_F(MachineCommands, AWordWrittenOverRecompiledCodeIsRunNextTime) {
    load(R"(
    addiu $v0, $zero, 1
    jr $ra
    nop
)");
    EXPECT_EQ(run("call 80010000"),
              Lines{"call 80010000(a0=00000000,a1=00000000,a2=00000000,a3=00000000) -> v0=00000001 v1=00000000"});
    // Shows that the first call went through translated code; otherwise the second would not tell
    // whether a stale translation is dropped.
    EXPECT_GE(core.executor().stats().translatedBlocks, 1u);
    const std::uint32_t addiuTwo = psx::testing::assembleMips("addiu $v0, $zero, 2").at(0);
    // The number is written as bare hex digits, the form w32 reads. It replaces the first word of
    // the routine that has just run.
    run(std::format("w32 80010000 {:X}", addiuTwo));
    // v0=2 means the old translation was not run again.
    EXPECT_EQ(run("call 80010000").at(0),
              "call 80010000(a0=00000000,a1=00000000,a2=00000000,a3=00000000) -> v0=00000002 v1=00000000");
}

TEST_F(MachineCommands, ACallTakesUpToFourHexArgumentsAndGivesA0ToA3Back) {
    // The routine returns a0+a1 and a2+a3, then spoils $a0 and marks $s0. The first shows whether
    // the argument registers are put back, the second whether the routine ran at all and whether
    // its other changes stay.
    load(R"(
    addu $v0, $a0, $a1
    addu $v1, $a2, $a3
    addiu $s0, $zero, 0x5E
    addiu $a0, $zero, 0x99
    jr $ra
    nop
)");
    struct Case {
        const char* line;
        const char* reply;
    };
    // Arguments are hex, so 5 and 7 give 0000000C and 30 and 40 give 00000070. A fifth one is
    // ignored. Reading stops at the first that is no number: after "zz" the 9 is not taken, and a1
    // to a3 are zero.
    const Case cases[] = {
        {"call 80010000 5 7", "call 80010000(a0=00000005,a1=00000007,a2=00000000,a3=00000000) -> v0=0000000C v1=00000000"},
        {"call 80010000 1 2 30 40 99",
         "call 80010000(a0=00000001,a1=00000002,a2=00000030,a3=00000040) -> v0=00000003 v1=00000070"},
        {"call 80010000 5 zz 9", "call 80010000(a0=00000005,a1=00000000,a2=00000000,a3=00000000) -> v0=00000005 v1=00000000"},
        {"call", "usage: call <hex> [a0..a3]"},
        {"call zz", "usage: call <hex> [a0..a3]"},
    };
    for (const Case& c : cases) {
        // Four different values, none of them an argument or the routine's 0x99, so a register
        // that is left changed or swapped with another is noticed.
        core.regs[kRegA0] = 0x44;
        core.regs[kRegA1] = 0x55;
        core.regs[kRegA2] = 0x66;
        core.regs[kRegA3] = 0x77;
        core.regs[kRegS0] = 0;
        EXPECT_EQ(run(c.line), Lines{c.reply}) << c.line;
        EXPECT_EQ(core.regs[kRegA0], 0x44u) << c.line;
        EXPECT_EQ(core.regs[kRegA1], 0x55u) << c.line;
        EXPECT_EQ(core.regs[kRegA2], 0x66u) << c.line;
        EXPECT_EQ(core.regs[kRegA3], 0x77u) << c.line;
    }
    // $s0 is zeroed before each line and the last two lines are the usage ones, so a 0 here
    // belongs to them.
    EXPECT_EQ(core.regs[kRegS0], 0u) << "the usage lines ran nothing";
    run("call 80010000");
    EXPECT_EQ(core.regs[kRegS0], 0x5Eu) << "the other registers keep what the routine did";
    EXPECT_FALSE(core.runStop().posted()) << "a returned call posts nothing";
}

TEST_F(MachineCommands, ACallThatFaultsIsReportedAndPostedToTheRunStopSlot) {
    // The selector in $a0 is one the machine does not support, so the syscall, the second
    // instruction at 80010004, ends the run.
    load(R"(
    addiu $a0, $zero, 9
    syscall
    nop
)");
    core.regs[kRegA0] = 0x44;
    const Lines replies = run("call 80010000 1");
    ASSERT_EQ(replies.size(), 1u);
    // The start and the end of the reply are compared separately, which leaves out the cycle count
    // between them.
    EXPECT_EQ(replies[0].substr(0, 38), "call 80010000 exited fault at 80010004") << replies[0];
    EXPECT_TRUE(replies[0].ends_with(" cycles: unsupported syscall selector")) << replies[0];
    // The register is put back after a fault as well: it holds neither the argument 1 nor the
    // routine's 9.
    EXPECT_EQ(core.regs[kRegA0], 0x44u);
    // Fatal when it fails, because the result read next has a meaning only if a stop was posted.
    ASSERT_TRUE(core.runStop().posted());
    EXPECT_EQ(core.runStop().result().kind, ExitKind::Fault);
    EXPECT_EQ(core.runStop().result().pc, 0x80010004u);
}

TEST_F(MachineCommands, RegistersAreEightLinesOfFourThenHiAndLo) {
    // Gives each register a value that names its number, register 0 included, so a swapped column
    // would show.
    for (std::uint32_t r = 0; r < 32; ++r) core.regs[r] = 0x100 + r;
    core.regs[kRegHi] = 0xAAAA;
    core.regs[kRegLo] = 0xBBBB;
    // A value found nowhere else in the dump, so searching for it proves that the pc is left out.
    core.regs[kRegPc] = 0x80012345;
    const Lines replies = run("regs");
    ASSERT_EQ(replies.size(), 9u);
    // Names are padded to three characters, which keeps the columns level between r9 and r10.
    EXPECT_EQ(replies[0], " r0 =00000100 r1 =00000101 r2 =00000102 r3 =00000103");
    EXPECT_EQ(replies[2], " r8 =00000108 r9 =00000109 r10=0000010A r11=0000010B");
    EXPECT_EQ(replies[7], " r28=0000011C r29=0000011D r30=0000011E r31=0000011F");
    EXPECT_EQ(replies[8], " hi=0000AAAA lo=0000BBBB");
    for (const std::string& line : replies) EXPECT_EQ(line.find("80012345"), std::string::npos) << "no pc";
}

TEST_F(MachineCommands, TheWatchCountsStoresOfRecompiledGuestCode) {
    // The loop stores the words at 80100000 to 8010000C. The step of $t0 sits in the branch's
    // delay slot and so runs on the last pass too, which puts the final byte store at 80100010,
    // the first address past the watched range.
    load(R"(
    lui $t0, 0x8010
    addiu $t1, $zero, 4
loop:
    sw $t1, 0($t0)
    addiu $t1, $t1, -1
    bne $t1, $zero, loop
    addiu $t0, $t0, 4
    sb $t1, 0($t0)
    jr $ra
    nop
)");
    EXPECT_EQ(run("watch 80100000 80100010"), Lines{"watch [80100000,80100010)"});
    EXPECT_EQ(run("call 80010000").size(), 1u);
    // Together with the check for translated blocks this ties the hits to recompiled code, not to
    // the interpreter.
    EXPECT_EQ(core.executor().stats().fallbackCalls, 0u) << "no store ran in the interpreter";
    EXPECT_GE(core.executor().stats().translatedBlocks, 1u);
    EXPECT_EQ(run("hits"), Lines{"watch hits=4"}) << "the byte at 80100010 lies past hi";
    EXPECT_EQ(run("call 80010000").size(), 1u);
    // Reading the hits does not reset them: the second call adds four more to the first four.
    EXPECT_EQ(run("hits"), Lines{"watch hits=8"});
}

// A watch over a mirror of RAM sees compiled stores through that mirror, though compiled code
// writes them into the RAM the mirror stands for.
TEST_F(MachineCommands, TheWatchCountsRecompiledStoresThroughAMirrorOfRam) {
    // Address 80300000 folds to RAM offset 0x100000, the same bytes as 80100000. The watch below
    // names the mirror's addresses, so the hits are found only if the store's address and the
    // watch's range are brought to a common form.
    load(R"(
    lui $t0, 0x8030
    addiu $t1, $zero, 4
loop:
    sw $t1, 0($t0)
    addiu $t1, $t1, -1
    bne $t1, $zero, loop
    addiu $t0, $t0, 4
    jr $ra
    nop
)");
    EXPECT_EQ(run("watch 80300000 80300010"), Lines{"watch [80300000,80300010)"});
    EXPECT_EQ(run("call 80010000").size(), 1u);
    EXPECT_EQ(core.executor().stats().fallbackCalls, 0u) << "no store ran in the interpreter";
    EXPECT_EQ(run("hits"), Lines{"watch hits=4"});
}

TEST_F(MachineCommands, TheWatchCountsStoresOfInterpretedGuestCode) {
    // The store writes a word of its own block (the nop it holds already), so the block is left
    // to the interpreter.
    load(R"(
    lui $t0, 0x8001
    sw $zero, 12($t0)
    jr $ra
    nop
)");
    // The range covers the routine's four words. The store goes to 8001000C, the last of them, and
    // is the one hit; the words were loaded before the watch was set.
    run("watch 80010000 80010010");
    EXPECT_EQ(run("call 80010000").size(), 1u);
    // Shows that the interpreter did run, without which the hit would say nothing about its
    // stores.
    EXPECT_GE(core.executor().stats().fallbackCalls, 1u);
    EXPECT_EQ(run("hits"), Lines{"watch hits=1"});
}

TEST_F(MachineCommands, TheWatchCountsTheWordsOfTheMemsetLoopTheRecompilerReplaces) {
    load(psx::testing::kMemsetLoopSource);
    // Six words that are not zero, so that a cleared word can be told from one the loop did not
    // touch.
    for (std::uint32_t i = 0; i < 6; ++i) core.write32(0x80100000 + 4 * i, 0xFFFFFFFF, InvalidationSource::Cpu);
    run("watch 80100000 80100010");
    // Starts at word 1 and clears five words, 80100004 to 80100014, so the run begins inside the
    // watched range and ends beyond it.
    EXPECT_EQ(run("call 80010000 80100004 5").size(), 1u);
    EXPECT_EQ(run("hits"), Lines{"watch hits=3"}) << "words 1 to 3 of the five lie in the range";
    // The word before the start must be untouched, which catches a replacement that begins one
    // word too early.
    EXPECT_EQ(core.read32(0x80100000), 0xFFFFFFFFu);
    for (std::uint32_t i = 1; i <= 5; ++i) EXPECT_EQ(core.read32(0x80100000 + 4 * i), 0u) << i;
}

TEST_F(MachineCommands, UnwatchStopsTheCountAndClearsIt) {
    run("watch 80000000 80000100");
    // The debug command's own store counts as a hit too, not just stores by guest code.
    run("w32 80000010 1");
    EXPECT_EQ(run("hits"), Lines{"watch hits=1"});
    EXPECT_EQ(run("unwatch"), Lines{"unwatch"});
    // Falls in the old range after the watch has gone. The 0 below therefore covers both halves:
    // this store was not counted, and the earlier hit was cleared.
    run("w32 80000010 2");
    EXPECT_EQ(run("hits"), Lines{"watch hits=0"});
    EXPECT_FALSE(core.storeWatch.armed());
    // Both ends are needed and both must be hex; otherwise the usage line is the reply and the
    // watch stays off.
    EXPECT_EQ(run("watch 80000000"), Lines{"usage: watch <lo-hex> <hi-hex>"});
    EXPECT_EQ(run("watch zz 80000000"), Lines{"usage: watch <lo-hex> <hi-hex>"});
    EXPECT_FALSE(core.storeWatch.armed()) << "a refused watch arms nothing";
}

TEST_F(MachineCommands, GuestRepliesTheExecutorsCounterLinesAsTheyAreNow) {
    load(R"(
    jr $ra
    nop
)");
    run("call 80010000");
    const Lines replies = run("guest");
    // Nothing runs between the command and this second reading of the counters, so the two must
    // agree line for line.
    EXPECT_EQ(replies, core.executor().stats().lines());
    ASSERT_FALSE(replies.empty());
    // One call was made on this fresh machine.
    EXPECT_EQ(replies[0].substr(0, 14), "guest: calls=1");
}

}  // namespace
}  // namespace psx::debug
