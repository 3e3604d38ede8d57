// The first title's guest twins: first each twin against the numbers its routine's description
// gives, then the fixture that holds a native to its twin under the override differential, with
// natives written here from the same descriptions, and deliberately wrong ones it must catch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <format>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "hle/override_registry.hpp"
#include "machine/core.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "tests/support_mips/reference_cpu.hpp"
#include "tests/support_title/orvik1_twins/twins.hpp"
#include "tests/support_title/twin_differential.hpp"

namespace {

using namespace orvik1_twins;
using psx::Core;
using psx::InvalidationSource;

// Guest addresses the checks and the natives share. They lie in the 0x80000000 segment, so masking
// with 0x1FFFFF gives the offset into main RAM.
constexpr std::uint32_t kSeed = 0x80075AC0;
constexpr std::uint32_t kGameState = 0x800757D8;
// Read as signed by the native, because a stage of -1 has to rank below stage 0.
constexpr std::uint32_t kLoadStage = 0x80075864;
// Counts towards progress only while the stage is 5; at any other stage the native's key leaves it
// out.
constexpr std::uint32_t kStageWord = 0x8007576C;
// Any nonzero value stops further load steps once the stage is 11 or more; below stage 11 it has
// no effect.
constexpr std::uint32_t kTally = 0x800756B0;
constexpr std::uint32_t kSectors = 0x80076B94;
constexpr std::uint32_t kDestinationWord = 0x80076B9C;
constexpr std::uint32_t kStreamGate = 0x80076BB8;
constexpr std::uint32_t kPosition = 0x80076B98;
// This and the next constant are entry points of guest routines the natives call, not data words.
constexpr std::uint32_t kLoadStep = 0x80015370;
constexpr std::uint32_t kCdPosition = 0x80064094;

// The word at kCallLog is the number of entries, and entry i sits i words after it with the
// routine's id in its top byte. The bound of 64 keeps a corrupt count from reading more than 63
// entries.
std::vector<std::uint32_t> callLog(Core& core) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 1; i <= core.read32(kCallLog) && i < 64; ++i) ids.push_back(core.read32(kCallLog + 4 * i) >> 24);
    return ids;
}

// Prepares the machine before calling, then checks that the routine came back by its own return
// and left the stack pointer where it started. Both checks are EXPECTs, so a failing row still
// reaches its caller's own checks.
psx::ExecutionResult runTwin(TwinMachine& m, const TwinCall& call) {
    m.prepare(call);
    const psx::ExecutionResult result = m.call();
    EXPECT_EQ(result.kind, psx::ExitKind::GuestReturn) << result.text;
    EXPECT_EQ(m.core().regs[psx::kRegSp], kStack);
    return result;
}

// The twin runs on the machine and on the tests' independent R3000A. The recompiler need not keep
// a HI that nothing reads before the routine returns, so HI is read from the reference alone.
TEST(Orvik1Twins, RandGivesTheNumbersOfItsDescription) {
    struct Row {
        std::uint32_t seed, newSeed, result, hi;
    };
    // Seed 1 gives 0x41C64E6D + 0x3039 = 0x41C67EA6, whose upper half 0x41C6 is 16838. Seed
    // 0xFFFFFFFF is multiplied as -1, giving 0xBE39E1CC; its upper half 0xBE39 loses the top bit
    // and becomes 0x3E39.
    const Row rows[] = {
        {0, 12345, 0, 0},
        {1, 0x41C67EA6, 16838, 0},
        {0xFFFFFFFF, static_cast<std::uint32_t>(-1103515245 + 12345), 0x3E39, 0xFFFFFFFF},
        {0x80000000, 0x80003039, 0, 0xDF1CD8C9},
    };
    TwinMachine m(randTwin());
    for (const Row& row : rows) {
        SCOPED_TRACE(std::format("seed 0x{:08X}", row.seed));
        // The seed is sign-extended before the 64-bit multiply, as a signed guest multiply does;
        // only the low word is kept here, which is what LO and a0 must hold.
        const auto product = static_cast<std::uint32_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(row.seed)) *
                                                        0x41C64E6D);
        runTwin(m, {"", {}, {{kSeed, row.seed}}, {}});
        const Core& core = m.core();
        EXPECT_EQ(m.core().read32(kSeed), row.newSeed);
        EXPECT_EQ(core.regs[psx::kRegV0], row.result);
        EXPECT_EQ(core.regs[psx::kRegLo], product);
        EXPECT_EQ(core.regs[psx::kRegA0], product);
        EXPECT_EQ(core.regs[psx::kRegV1], 0x41C64E6Du);
        // The upper half of kSeed's address, left over from reaching the word at 0x80070000 +
        // 0x5AC0.
        EXPECT_EQ(core.regs[psx::kRegAt], 0x80070000u);

        psx::testing::ReferenceMemory memory;
        // This RAM is copied after the twin ran, so its seed word already holds the new seed. The
        // loop below puts the row's seed back byte by byte, lowest byte first, or the reference
        // would compute the number after next.
        std::copy(core.ram.begin(), core.ram.end(), memory.ram.begin());
        const std::uint32_t seedAt = kSeed & 0x1FFFFF;
        for (std::uint32_t b = 0; b < 4; ++b) memory.ram[seedAt + b] = static_cast<std::uint8_t>(row.seed >> (8 * b));
        psx::testing::ReferenceCpu cpu(memory);
        // The return address doubles as the stop address given to run, so the reference halts when
        // the routine jumps back.
        cpu.gpr[psx::kRegRa] = kReturn;
        ASSERT_TRUE(cpu.run(randTwin().address, kReturn, 100)) << cpu.error();
        EXPECT_EQ(cpu.hi, row.hi);
        EXPECT_EQ(cpu.lo, product);
        EXPECT_EQ(cpu.gpr[psx::kRegV0], row.result);
    }
}

TEST(Orvik1Twins, TheLevelTransitionRepeatsLoadStepsOnlyWhileTheyMakeProgress) {
    struct Row {
        std::uint32_t story;  // the twin's edge case of that index
        std::uint32_t steps;
    };
    // Edge cases, by index: see the twin's list.
    const Row rows[] = {
        {0, 0},   // tally at stage 11
        {1, 0},   // tally at stage 12
        {2, 1},   // tally at stage 10: the step to 11 with the tally ends it
        {3, 1},   // the key kept
        {4, 3},   // 5 -> 6 -> 7, then a step that changes nothing
        {5, 1},   // 5 with a large word -> 6 is no progress by the key
        {6, 3},   // 5/0 -> 5/1 -> 5/2 -> 5/2
        {8, 2},   // the game state leaves 1
        {9, 3},   // 9 -> 10 -> 11 -> 12
        {10, 2},  // 9 -> 10 -> 11 with the tally
        {11, 2},  // 10 -> 11 -> 12
        {12, 1},  // not loading
        {13, 3},  // -1 -> 0 -> 1 -> 1
        {14, 1},  // 4 -> 2
        {16, 17}, // sixteen rows of progress, then the end of the script
    };
    TwinMachine m(levelTransitionTwin());
    std::mt19937 unused;
    for (const Row& row : rows) {
        // The row picks an edge case by its index; the generator is there only because the call
        // takes one.
        const TwinCall call = levelTransitionTwin().call(row.story, unused);
        SCOPED_TRACE(call.what);
        runTwin(m, call);
        std::vector<std::uint32_t> expected = {1, 2, 3};
        expected.insert(expected.end(), row.steps, 4);
        EXPECT_EQ(callLog(m.core()), expected);
        if (row.steps > 0) {
            // The load step leaves a zero-based count in v0: 0 after a single step, 16 after
            // seventeen.
            EXPECT_EQ(m.core().regs[psx::kRegV0], row.steps - 1) << "v0 as the last load step left it";
            EXPECT_EQ(m.core().regs[psx::kRegV1], m.core().read32(kLoadStage));
        } else {
            EXPECT_EQ(m.core().regs[psx::kRegV0], 3u) << "v0 as the last per-frame routine left it";
        }
    }
}

// Every output word is filled with a marker first, so a complete read must replace them and an
// incomplete one must leave each as it was.
TEST(Orvik1Twins, TheCdLoaderCountsSectorsAndLeavesIncompleteReadsAlone) {
    struct Row {
        std::uint32_t length, offset, archive;
        bool complete;
        std::uint32_t sectors;
    };
    // Length 2049 at offset 2048 of a 4096-byte archive finds only 2048 bytes and is incomplete. A
    // length of 0 at the archive's end asks for nothing, so it is complete with 0 sectors.
    const Row rows[] = {
        {0, 0, 0x100000, true, 0},   {1, 0, 0x100000, true, 1},        {2047, 0, 0x100000, true, 1},
        {2048, 0, 0x100000, true, 1}, {2049, 0, 0x100000, true, 2},    {2049, 2048, 4096, false, 0},
        {2048, 2048, 4096, true, 1},  {1, 4096, 4096, false, 0},       {0, 4096, 4096, true, 0},
    };
    // The destination is odd on purpose, so the copy has to work at an unaligned address.
    constexpr std::uint32_t kBase = 7, kDestination = 0x80120001, kOld = 0xEEEEEEEE;
    TwinMachine m(cdLoaderTwin());
    for (const Row& row : rows) {
        SCOPED_TRACE(std::format("length {} offset {} archive {}", row.length, row.offset, row.archive));
        TwinCall call{"",
                      {{psx::kRegA0, kBase}, {psx::kRegA0 + 1, kDestination}, {psx::kRegA0 + 2, row.length},
                       {psx::kRegA0 + 3, row.offset}, {psx::kRegV0, kOld}},
                      {{kArchiveSize, row.archive}, {kCallLog, 0}, {kSectors, kOld}, {kDestinationWord, kOld},
                       {kStreamGate, kOld}, {kPosition, kOld}},
                      {}};
        runTwin(m, call);
        Core& core = m.core();
        // An incomplete read returns without setting v0, so the marker put there before the call
        // survives.
        EXPECT_EQ(core.regs[psx::kRegV0], row.complete ? 2u : kOld);
        EXPECT_EQ(core.read32(kSectors), row.complete ? row.sectors : kOld);
        EXPECT_EQ(core.read32(kDestinationWord), row.complete ? kDestination : kOld);
        EXPECT_EQ(core.read32(kStreamGate), row.complete ? 0u : kOld);
        // The position is the base plus the whole sectors in the offset: 7 + (2048 >> 11) = 8.
        EXPECT_EQ(core.read32(kPosition), row.complete ? kBase + (row.offset >> 11) : kOld);
        EXPECT_EQ(callLog(core), row.complete ? std::vector<std::uint32_t>{6} : std::vector<std::uint32_t>{});
        // Bytes that were there to read arrive even when the read is incomplete. The offset is
        // compared first because size minus offset would wrap for an offset past the end. The
        // stride of 509 does not divide 2048, so samples fall at different places in each sector.
        const std::uint32_t held = row.offset >= row.archive ? 0 : std::min(row.length, row.archive - row.offset);
        for (std::uint32_t i = 0; i < held; i += 509) EXPECT_EQ(core.read8(kDestination + i), archiveByte(row.offset + i));
    }
}

// ---- natives written here from the routines' descriptions, each with a fault it can be given ----

void put(Core& core, std::uint32_t address, std::uint32_t value) {
    core.write32(address, value, InvalidationSource::MappedStore);
}

// The multiplier and mask are parameters so that a caller can pass wrong ones. The sum wraps at 32
// bits, and the result is taken from the new seed, not the old one. The scratch registers are set
// too, to the values the twin's own test expects.
void randNative(Core& core, std::uint32_t multiplier, std::uint32_t mask) {
    const std::int64_t product =
        static_cast<std::int64_t>(static_cast<std::int32_t>(core.read32(kSeed))) * static_cast<std::int32_t>(multiplier);
    const auto low = static_cast<std::uint32_t>(product);
    const std::uint32_t seed = low + 12345;
    put(core, kSeed, seed);
    core.regs[psx::kRegHi] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(product) >> 32);
    core.regs[psx::kRegLo] = low;
    core.regs[psx::kRegA0] = low;
    core.regs[psx::kRegV1] = multiplier;
    core.regs[psx::kRegAt] = 0x80070000;
    core.regs[psx::kRegV0] = (seed >> 16) & mask;
}

// Each fault drops one rule of the native. Without the tally rule, steps go on at stage 11 and
// above; without the stage word, a move from 5/0 to 5/1 no longer counts as progress.
enum class LoadFault { None, StepsThroughTheTally, IgnoresTheStageWord };

// Runs the three per-frame routines, then load steps for as long as each one raises the key.
// Stage, tally and game state are read afresh from guest memory at every test, because the guest
// routines change them.
void levelTransitionNative(Core& core, LoadFault fault) {
    const auto call = [&core](std::uint32_t address, std::span<const std::uint32_t> arguments) {
        psx::guestCall(core, address, arguments, psx::defaultGuestCallBudget(core), "level-transition-update");
    };
    for (std::uint32_t routine : {0x8004A7ECu, 0x80037BD4u, 0x8002DA74u}) call(routine, {});
    const auto stage = [&core] { return static_cast<std::int32_t>(core.read32(kLoadStage)); };
    const auto tallyHolds = [&] {
        return fault != LoadFault::StepsThroughTheTally && stage() >= 11 && core.read32(kTally) != 0;
    };
    // Orders stages by 256 and adds the stage word at stage 5. A word of 256 or more therefore
    // outranks stage 6: 5 * 256 + 300 = 1580 against 6 * 256 = 1536, so that move is no progress.
    // The 64-bit sum keeps a large word from overflowing.
    const auto key = [&] {
        const std::int64_t word = stage() == 5 && fault != LoadFault::IgnoresTheStageWord ? core.read32(kStageWord) : 0;
        return std::int64_t{stage()} * 256 + word;
    };
    // The key must be taken before the call, since the load step changes the words it is built
    // from. An equal or lower key, such as stage 4 falling to 2, ends the transition.
    const auto step = [&] {
        const std::int64_t before = key();
        const std::uint32_t one[] = {1};
        call(kLoadStep, one);
        return key() > before;
    };
    // The first step depends on the tally alone, so one step runs even when the game state is not
    // 1. Only the repeats also need state 1 and a stage of at most 11.
    if (tallyHolds() || !step()) return;
    while (core.read32(kGameState) == 1 && stage() <= 11 && !tallyHolds())
        if (!step()) return;
}

enum class CdFault { None, RoundsAWholeSectorUp, KeepsIncompleteReads, SkipsThePosition };

// Reads its arguments before anything else, because the guest call further down may overwrite
// those registers. The order then matters: copy, completeness test, position call, output words.
void cdLoaderNative(Core& core, CdFault fault) {
    const std::uint32_t base = core.regs[psx::kRegA0], destination = core.regs[psx::kRegA0 + 1];
    const std::uint32_t length = core.regs[psx::kRegA0 + 2], offset = core.regs[psx::kRegA0 + 3];
    // The transfer, as the stand-in archive holds it.
    const std::uint32_t size = core.read32(kArchiveSize);
    const std::uint32_t covered = offset >= size ? 0 : std::min(length, size - offset);
    for (std::uint32_t i = 0; i < covered; ++i)
        core.write8(destination + i, archiveByte(offset + i), InvalidationSource::MappedStore);
    // Leaves before any output word or v0 is touched, but after the copy, so a short read still
    // delivers the bytes it found.
    if (covered != length && fault != CdFault::KeepsIncompleteReads) return;
    if (fault != CdFault::SkipsThePosition) {
        const std::uint32_t arguments[] = {(offset >> 11) + base, kPosition};
        psx::guestCall(core, kCdPosition, arguments, psx::defaultGuestCallBudget(core), "cd-position");
    }
    // Adding 2047 rounds up to whole sectors: 2048 gives 4095 >> 11 = 1 and 2049 gives 4096 >> 11
    // = 2. The fault's 2048 turns an exact sector into 2.
    put(core, kSectors, (length + (fault == CdFault::RoundsAWholeSectorUp ? 2048 : 2047)) >> 11);
    put(core, kDestinationWord, destination);
    put(core, kStreamGate, 0);
    put(core, 0x8007588C, 0);
    put(core, 0x800756E0, 0);
    // Set last, since the guest routine called above may leave its own value in v0.
    core.regs[psx::kRegV0] = 2;
}

// The twin is captured by reference and must outlive the returned installer, while the native is
// copied into it. A failed ASSERT leaves only the lambda, not the test that runs it.
InstallNative installing(const GuestTwin& twin, std::function<void(Core&)> native) {
    return [&twin, native](Core& core, std::uint32_t address) {
        ASSERT_TRUE(psx::hle::tryInstallOverride(core, address, std::string(twin.name), native, twin.nativeReturn)
                        .installed);
    };
}

TEST(Orvik1Twins, NativesWrittenFromTheDescriptionsMatchTheirTwins) {
    expectTwinMatches(randTwin(), installing(randTwin(), [](Core& core) { randNative(core, 0x41C64E6D, 0x7FFF); }));
    expectTwinMatches(levelTransitionTwin(), installing(levelTransitionTwin(), [](Core& core) {
                          levelTransitionNative(core, LoadFault::None);
                      }));
    expectTwinMatches(cdLoaderTwin(), installing(cdLoaderTwin(), [](Core& core) { cdLoaderNative(core, CdFault::None); }));
}

// Shows that the differential can fail: a fixture that accepted these natives would prove nothing
// about the correct ones.
TEST(Orvik1Twins, EveryDeliberatelyWrongNativeGetsAMismatch) {
    struct Row {
        const char* name;
        const GuestTwin& twin;
        std::function<void(Core&)> native;
    };
    const Row rows[] = {
        {"rand with a multiplier one too large", randTwin(), [](Core& core) { randNative(core, 0x41C64E6E, 0x7FFF); }},
        {"rand keeping bit 31 of the seed", randTwin(), [](Core& core) { randNative(core, 0x41C64E6D, 0xFFFF); }},
        {"a load step under the tally", levelTransitionTwin(),
         [](Core& core) { levelTransitionNative(core, LoadFault::StepsThroughTheTally); }},
        {"the stage-5 word left out of the key", levelTransitionTwin(),
         [](Core& core) { levelTransitionNative(core, LoadFault::IgnoresTheStageWord); }},
        {"a whole sector counted one too many", cdLoaderTwin(),
         [](Core& core) { cdLoaderNative(core, CdFault::RoundsAWholeSectorUp); }},
        {"an incomplete read kept", cdLoaderTwin(), [](Core& core) { cdLoaderNative(core, CdFault::KeepsIncompleteReads); }},
        {"no CD position", cdLoaderTwin(), [](Core& core) { cdLoaderNative(core, CdFault::SkipsThePosition); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TwinVerdicts verdicts = runTwinDifferential(row.twin, installing(row.twin, row.native), 64, 1);
        EXPECT_GT(verdicts.mismatches, 0u);
        // The fault has to show as a difference between two comparable runs, so a run that could
        // not be compared does not count as catching it.
        EXPECT_EQ(verdicts.incomparables, 0u) << verdicts.firstProblem;
        EXPECT_NE(verdicts.firstProblem, "");
    }
}

}  // namespace
