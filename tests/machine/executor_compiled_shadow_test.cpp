// What the precise vertex shadow learns from compiled code, which serves RAM and the scratchpad
// itself wherever the shadow's note would change nothing. Each program runs its accesses for
// several rounds: the first round's are classified by the host, the later ones run as compiled
// code, so that a note the fast paths skipped shows in what the shadow holds at the end.

#include <gtest/gtest.h>

#include "executor_machine.hpp"

namespace {

using psx::ExecutionResult;
using psx::ExitKind;

constexpr std::uint32_t kVertex = 0x00640032;  // the screen word of the GTE's newest vertex
constexpr std::uint32_t kRounds = 4;
constexpr std::uint32_t kPage = 0x1000;

// Four rounds of a byte store, over the first four words at 0x80100000.
constexpr std::string_view kByteStores = R"(
    lui $a0, 0x8010
    ori $t9, $zero, 4
loop:
    sb $zero, 0($a0)
    addiu $t9, $t9, -1
    bne $t9, $zero, loop
    addiu $a0, $a0, 4
    break 1, 0
    b .
    nop
)";

struct CompiledShadow : testing::Test, executor_test::ExecutorMachine {
    psx::PreciseShadow& shadow = core.preciseShadow;

    CompiledShadow() {
        auto gte = std::make_unique<executor_test::FakeGte>();
        gte->data[14] = kVertex;
        gte->fifo[2] = {.screenXY = kVertex, .x = 50.25f, .y = 100.5f, .depth = 7, .depthOffset = 0, .extra = 0};
        core.gte = std::move(gte);
        shadow.setEnabled(true);
    }

    // Loading pokes the words, which drops no code compiled from an earlier program.
    void runProgram(std::string_view source) {
        load(source);
        executor.invalidateAll(psx::InvalidationSource::Cpu);
        const ExecutionResult result = run();
        ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
        ASSERT_EQ(result.text, "break");
    }

    bool recorded(std::uint32_t address) {
        const std::optional<psx::PrecisePayload> found = shadow.lookup(address, core.read32(address));
        return found.has_value() && found->x == 50.25f && found->y == 100.5f;
    }
    // Whether the word has a record at all, whatever value it was made for.
    bool valid(std::uint32_t address) const { return shadow.wordValid(psx::PreciseShadow::wordIndex(address)); }
    bool tracked(std::uint32_t r) const { return shadow.trackedRecord(r) != nullptr; }
};

// Each round moves the vertex into t0 and stores it into a fresh page, loads it back into t1
// (which a halfword load has just cleared) and stores that into another fresh page: stores of
// registers that carry a vertex and loads of recorded words reach the shadow. The word load of
// t0 and the byte load of t4 from a page the shadow never recorded drop the vertices those
// registers held.
TEST_F(CompiledShadow, AVertexFollowsThroughCompiledStoresAndLoads) {
    runProgram(R"(
    lui $a0, 0x8010
    lui $a1, 0x8014
    lui $a2, 0x8018
    ori $t9, $zero, 4
loop:
    mfc2 $t0, $14
    lhu $t1, 2($a2)
    sw $t0, 0($a0)
    lw $t1, 0($a0)
    lw $t3, 4($a2)
    sw $t1, 0($a1)
    lw $t4, 0($a1)
    addiu $a0, $a0, 0x1000
    lbu $t4, 1($a2)
    addiu $a1, $a1, 0x1000
    lw $t0, 0($a2)
    addiu $t9, $t9, -1
    bne $t9, $zero, loop
    nop
    break 1, 0
    b .
    nop
)");
    for (std::uint32_t round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(recorded(0x80100000 + round * kPage));
        EXPECT_TRUE(recorded(0x80140000 + round * kPage));
    }
    EXPECT_TRUE(tracked(9)) << "t1 took the stored vertex back";
    EXPECT_NE(shadow.derivedRegisters() & (1u << 9), 0u);
    EXPECT_FALSE(tracked(8)) << "t0 loaded a word without a record";
    EXPECT_FALSE(tracked(11)) << "t3 never held a vertex";
    EXPECT_FALSE(tracked(12)) << "t4 loaded a byte";
}

// Each round stores a byte over the word the round before recorded and then records the next
// word: a page recorded in the middle of a slice makes the stores into it clear what they
// overwrite.
TEST_F(CompiledShadow, StoresOverRecordedWordsClearThem) {
    runProgram(R"(
    lui $a0, 0x8010
    ori $t9, $zero, 4
    mfc2 $t0, $14
    nop
loop:
    sb $zero, 0($a0)
    sw $t0, 4($a0)
    addiu $a0, $a0, 4
    addiu $t9, $t9, -1
    bne $t9, $zero, loop
    nop
    break 1, 0
    b .
    nop
)");
    for (std::uint32_t word = 1; word < kRounds; ++word) EXPECT_FALSE(valid(0x80100000 + 4 * word)) << word;
    EXPECT_TRUE(recorded(0x80100000 + 4 * kRounds)) << "no store followed the last record";
}

// The flag every page carries while an undo level is open comes and goes at slice starts; the
// shadow's marks of its pages stay, and a compiled byte store still clears a recorded word.
TEST_F(CompiledShadow, RecordedPagesStayMarkedWhenAnUndoLevelComesAndGoes) {
    core.poke32(0x80100008, kVertex);
    shadow.setWord(0x80100008, kVertex, {.x = 50.25f, .y = 100.5f});
    runProgram("break 1, 0\n b .\n nop");
    core.undoLog.push();
    runProgram("break 1, 0\n b .\n nop");
    core.undoLog.pop();
    runProgram(kByteStores);
    EXPECT_FALSE(valid(0x80100008));
}

// A second power-on makes its executor before the first one's goes: the new executor's compiled
// stores still learn which pages the shadow records.
TEST(CompiledShadowPowerOn, ASecondPowerOnsCompiledStoresClearRecords) {
    executor_test::ExecutorMachine machine;
    psx::Core& core = machine.core;
    core.powerOn(nullptr, executor_test::makeGpu);
    core.codeImages().add("program", psx::packRange(0x10000, 0x40000), 0);
    psx::Executor& executor = core.executor();
    executor.setPresentClock(&machine.present);
    core.preciseShadow.setEnabled(true);
    core.poke32(0x80100008, kVertex);
    core.preciseShadow.setWord(0x80100008, kVertex, {.x = 50.25f, .y = 100.5f});
    const std::vector<std::uint32_t> words = psx::testing::assembleMips(kByteStores, executor_test::kCode);
    for (std::size_t i = 0; i < words.size(); ++i)
        core.poke32(executor_test::kCode + 4 * static_cast<std::uint32_t>(i), words[i]);
    const ExecutionResult result = executor.runFrom(executor_test::kCode, {1'000'000, 1'000});
    ASSERT_EQ(result.text, "break");
    EXPECT_FALSE(core.preciseShadow.wordValid(psx::PreciseShadow::wordIndex(0x80100008)));
}

// A probed word load of the probe's function fires at every call, from memory the shadow never
// recorded, into a register that carries no vertex: the result is that of the last call's word.
TEST_F(CompiledShadow, AProbedLoadFiresAtEveryCompiledCall) {
    const std::string program = R"(
    b main
    nop
probed:
    lw $v0, 0($a0)
    jr $ra
    nop
main:
    lui $a0, 0x8010
    ori $t9, $zero, 4
loop:
    jal probed
    nop
    addiu $a0, $a0, 4
    addiu $t9, $t9, -1
    bne $t9, $zero, loop
    nop
    break 1, 0
    b .
    nop
)";
    const std::vector<std::uint32_t> words = psx::testing::assembleMips(program, executor_test::kCode);
    ASSERT_GT(words.size(), 2u);
    constexpr std::uint32_t kProbed = executor_test::kCode + 8;
    shadow.addLoadProbe({kProbed, words[2], [](std::uint32_t value) { return static_cast<std::int32_t>(value); }, 1});
    for (std::uint32_t round = 0; round < kRounds; ++round) core.poke32(0x80100000 + 4 * round, 10 + round);
    runProgram(program);
    EXPECT_EQ(shadow.probeResult().key, kProbed);
    EXPECT_EQ(shadow.probeResult().result, static_cast<std::int32_t>(10 + kRounds - 1));
}

}  // namespace
