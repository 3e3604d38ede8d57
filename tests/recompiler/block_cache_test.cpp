// Blocks: their extent, the hash, aliases of one block, revocation by stores and its
// revalidation, overlapping blocks, self-modifying code and the memset replacement.

#include <string>

#include "recompiler/opcode.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"
#include "tests/support_mips/memset_loop.hpp"

namespace psx::testing {
namespace {

class BlockCacheTest : public RecompilerTest {
protected:
    // Looked up through state on every call, so it follows the state the fixture holds at that
    // moment.
    BlockCache& cache() { return *state->blockCache; }
    std::uint64_t revoked() const { return counters().revokedBlocks; }
};

// The second argument counts words, not bytes: the four-byte buffer is hashed as zero words and
// then as one. Both results are pinned, so a change to the hash function shows here first.
TEST_F(BlockCacheTest, HashOfNoWordsAndOfOneZeroWord) {
    const std::uint8_t zero[4] = {};
    EXPECT_EQ(blockHash(zero, 0), 0xFFE40008u);
    EXPECT_EQ(blockHash(zero, 1), 0xAE65A494u);
}

// The count includes the ending instruction and, for jumps, its delay slot: jr and its nop make 2.
// A branch whose outcome is fixed, such as beq of a register with itself, ends the block like a
// jump. One that may fall through does not, so beq $t0, $t1 runs on to the syscall and gives 3. Of
// the coprocessor writes, register 11 lets the block go on while 12 and 13 end it.
TEST_F(BlockCacheTest, BlocksEndAtJumpsSystemCallsAndStatusWrites) {
    struct Case {
        const char* source;
        std::uint16_t count;
    };
    const Case cases[] = {
        {"syscall\n nop", 1},
        {"j 0x80010100\n nop\n nop", 2},
        {"jr $ra\n nop\n nop", 2},
        {"jalr $t0\n nop\n nop", 2},
        {"beq $t0, $t0, out\n nop\n nop\n out: nop", 2},
        {"bgez $zero, out\n nop\n nop\n out: nop", 2},
        {"bgezal $zero, out\n nop\n nop\n out: nop", 2},
        {"beq $t0, $t1, out\n nop\n syscall\n out: nop", 3},
        {"mtc0 $t0, $12\n nop", 1},
        {"ctc0 $t0, $13\n nop", 1},
        {"mtc0 $t0, $11\n mtc0 $t0, $13\n nop", 2},
        {".word 0xEC000000\n nop", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        loadAsm(c.source);
        // Every case is loaded at the same address, so the blocks of the case before go first and
        // the count comes from a block built of this case's words.
        freeAllBlocks(cache());
        Block* b = getBlock(*state, kCode);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->opcodeCount, c.count);
    }
}

TEST_F(BlockCacheTest, SegmentAliasesFindTheSameBlockAndSlot) {
    loadAsm("addiu $t0, $t0, 1\n syscall");
    run(0x80010000);
    Block* cached = block(0x80010000);
    ASSERT_NE(cached, nullptr);
    differential = false;  // the cached block keeps its own segment for the pcs it reports
    run(0xA0010000);
    EXPECT_EQ(block(0xA0010000), cached);
    // Checked on its own because the comparison below would also hold if both lookups gave null.
    EXPECT_NE(lookupSlot(*state, 0x80010000), nullptr);
    EXPECT_EQ(lookupSlot(*state, 0xA0010000), lookupSlot(*state, 0x80010000));
    // One increment from each run: the second entry executed the code, not just found it.
    EXPECT_EQ(reg(kT0), 2u);
}

// The store does reach the invalidation, but its guard ends the call before any block is scanned,
// which keeps ordinary data stores cheap.
TEST_F(BlockCacheTest, StoresAwayFromCodeCostOneGuardedCall) {
    loadAsm("sw $t1, 0($a0)\n syscall");
    reg(kA0) = kData;
    run();
    EXPECT_EQ(counters().invalidationCalls, 1u);
    EXPECT_EQ(counters().guardedCalls, 1u);
    EXPECT_EQ(counters().blockScans, 0u);
    EXPECT_EQ(revoked(), 0u);
}

TEST_F(BlockCacheTest, StoresIntoCodeRevokeAndReentryRevalidatesOrRebuilds) {
    std::vector<std::uint32_t> target = loadAsm("addiu $t0, $t0, 1\n syscall");
    loadAsm("sw $t1, 0($a0)\n syscall", kCode + 0x100);
    reg(kA0) = kCode;
    run();
    Block* first = block(kCode);
    ASSERT_NE(first, nullptr);

    reg(kT1) = target[0];  // the same word again
    // The store takes the slot away even though the word is unchanged. Words are compared only at
    // the next entry, which keeps the block and restores its slot.
    run(kCode + 0x100);
    EXPECT_EQ(slot(kCode), nullptr);
    EXPECT_EQ(revoked(), 1u);
    run();
    EXPECT_EQ(block(kCode), first) << "unchanged words: the block is kept";
    EXPECT_NE(slot(kCode), nullptr);
    EXPECT_EQ(reg(kT0), 2u);

    // $t0 stands at 2 after two runs of the old code, so the new immediate gives 2 + 5 = 7; a
    // stale block would give 3.
    reg(kT1) = assembleMips("addiu $t0, $t0, 5")[0];
    run(kCode + 0x100);
    run();
    EXPECT_EQ(reg(kT0), 7u) << "changed words: the block is built again";
}

TEST_F(BlockCacheTest, InvalidationOnlyReachesRamAndItsAliases) {
    loadAsm("addiu $t0, $t0, 1\n syscall", 0x80000004);
    run(0x80000004);
    RecompilerCounters before = counters();
    // Neither of these two ranges is RAM, so the calls return before they are even counted.
    recompilerInvalidate(state, 0xBFC00000, 64);
    recompilerInvalidate(state, 0x1F800000, 64);
    EXPECT_EQ(counters().invalidationCalls, before.invalidationCalls);
    // RAM repeats every 0x200000 bytes, so this address is the block's first word at 0x80000004.
    // Four bytes count as one invalidated word.
    recompilerInvalidate(state, 0x80200004, 4);
    EXPECT_EQ(counters().invalidationCalls, before.invalidationCalls + 1);
    EXPECT_EQ(counters().invalidatedWords, before.invalidatedWords + 1);
    EXPECT_EQ(revoked(), before.revokedBlocks + 1);
    EXPECT_EQ(slot(0x80000004), nullptr);
    // An empty range is still counted as a call. Of the two calls counted since the snapshot, just
    // one is guarded.
    recompilerInvalidate(state, 0x80000000, 0);
    EXPECT_EQ(counters().invalidationCalls, before.invalidationCalls + 2);
    EXPECT_EQ(counters().guardedCalls, before.guardedCalls + 1);
}

TEST_F(BlockCacheTest, RemovingABlockKeepsTheBitsOfAnOverlappingOne) {
    loadAsm("addiu $t0, $t0, 1\n addiu $t0, $t0, 1\n addiu $t0, $t0, 1\n syscall");
    Block* whole = getBlock(*state, kCode);
    // The tail starts inside the whole block: they cover words 0 to 3 and 2 to 3, so the last two
    // words belong to both.
    Block* tail = getBlock(*state, kCode + 8);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(tail, nullptr);
    // Clearing the bits of all four words would leave the tail's code unmarked, and stores into it
    // would go unnoticed. Only words 0 and 1, which no other block covers, may lose their bits.
    unregisterBlock(cache(), *whole);
    EXPECT_FALSE(occupied(cache(), lutIndex(kCode)));
    EXPECT_FALSE(occupied(cache(), lutIndex(kCode + 4)));
    EXPECT_TRUE(occupied(cache(), lutIndex(kCode + 8)));
    EXPECT_TRUE(occupied(cache(), lutIndex(kCode + 12)));
    // Unregistering does not release the block, so the test still owns it and frees it here.
    freeBlock(*state, whole);
}

TEST_F(BlockCacheTest, OldOrChangedBlocksAreRemovedOnCleanup) {
    loadAsm("addiu $t0, $t0, 1\n syscall");
    loadAsm("addiu $t1, $t1, 1\n syscall", kCode + 0x100);
    loadAsm("addiu $t2, $t2, 1\n syscall", kCode + 0x200);
    getBlock(*state, kCode);
    // The clock moves on after the first block is built, so at cleanup the other two are one cycle
    // old while the first is past the limit.
    state->currentCycle = 0x8000001;
    Block* kept = getBlock(*state, kCode + 0x100);
    Block* except = getBlock(*state, kCode + 0x200);
    state->currentCycle = 0x8000002;
    removeOutdatedBlocks(cache(), except);
    EXPECT_EQ(block(kCode), nullptr) << "older than 0x8000000 cycles";
    EXPECT_EQ(block(kCode + 0x100), kept);
    EXPECT_EQ(block(kCode + 0x200), except);
}

// The store's address is known when the block is built: the block is never compiled and runs
// in the interpreter, which goes on from memory right after the store.
TEST_F(BlockCacheTest, SelfModifyingCodeRunsTheNewInstruction) {
    loadAsm(R"(
        lui $t0, %hi(patch)
        sw $t1, %lo(patch)($t0)
    patch:
        addiu $t2, $zero, 1
        syscall)");
    // The word to be stored differs from the original only in its immediate, so $t2 tells which
    // version ran: 1 for the old, 2 for the new.
    reg(kT1) = assembleMips("addiu $t2, $zero, 2")[0];
    run();
    EXPECT_EQ(reg(kT2), 2u);
    EXPECT_TRUE(block(kCode)->flags & BLOCK_NO_COMPILE);
    EXPECT_TRUE(block(kCode)->opcodes[1].flags & OPF_SELF_STORE);
    EXPECT_EQ(counters().admittedByReason[1], 1u);
    // The lui and the store are counted under this reason; what follows the store is no longer
    // part of the block's run.
    EXPECT_EQ(counters().instructionsByReason[1], 2u);
}

// A call at kCode of the compiler's memset loop at kCode + 16.
const std::string kMemsetCall = std::string(R"(
        jal memset
        nop
        syscall
        nop
    memset:)") + std::string(kMemsetLoopSource);
// The four words before the label, jal to the second nop, take 16 bytes. This offset must change
// with them.
constexpr std::uint32_t kMemset = kDefaultProgramBase + 16;

TEST_F(BlockCacheTest, MemsetLoopIsReplacedByHostCode) {
    loadAsm(kMemsetCall);
    // Six words are filled but only the middle four are cleared, so the first and last show a
    // write outside the range.
    for (std::uint32_t i = 0; i < 6; ++i) setWord(kData + 4 * i, 0xFFFFFFFF);
    reg(kA0) = kData + 4;
    reg(kA1) = 4;
    run();
    EXPECT_EQ(word(kData), 0xFFFFFFFFu);
    for (std::uint32_t i = 1; i <= 4; ++i) EXPECT_EQ(word(kData + 4 * i), 0u);
    EXPECT_EQ(word(kData + 20), 0xFFFFFFFFu);
    // The registers must end as the real loop leaves them: the pointer one past the last cleared
    // word, and both counters at -1.
    EXPECT_EQ(reg(kA0), kData + 20);
    EXPECT_EQ(reg(kV0), 0xFFFFFFFFu);
    EXPECT_EQ(reg(kV1), 0xFFFFFFFFu);
    EXPECT_TRUE(block(kMemset)->flags & BLOCK_MEMSET);
    EXPECT_EQ(executed(), 3u + 21u) << "jal, its slot and the syscall; the loop's 5 + 4 per word";
    // Three ordinary instructions at 2 cycles, 20 for each of the four words and 8 for the call: 6
    // + 80 + 8 = 94.
    EXPECT_EQ(state->currentCycle, 3u * 2 + 4 * 20 + 8);
}

// A memset that returns into itself spends the slice in instructions as the loop would, so
// that a run measured in executed instructions ends.
TEST_F(BlockCacheTest, MemsetReturningIntoItselfCountsItsInstructions) {
    loadAsm(kMemsetCall);
    const struct {
        std::uint32_t words;
        std::uint64_t perCall;
    } cases[] = {{0, 4}, {4, 21}};
    // With no words the loop takes its short way out in 4 instructions; with four it needs 5 + 4 *
    // 4 = 21. The empty case matters because a call that counted nothing would never use up a run
    // measured in instructions.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        freeAllBlocks(cache());
        const std::uint64_t before = executed();
        reg(kA0) = kData;
        reg(kA1) = c.words;
        // The return address is the loop's own entry, so each return starts the next call until
        // the cycles run out.
        reg(kRa) = kMemset;
        const std::uint32_t cyclesPerCall = c.words * 20 + 8;
        // The budget is an exact multiple of one call's cycles: for four words 100 * 88 = 8800,
        // which must give 2100 instructions.
        run(kMemset, 100 * cyclesPerCall);
        // No exit flag is set: the run ended because its cycles were spent.
        EXPECT_EQ(flags(), 0u);
        EXPECT_EQ(executed() - before, 100 * c.perCall);
    }
}

}  // namespace
}  // namespace psx::testing
