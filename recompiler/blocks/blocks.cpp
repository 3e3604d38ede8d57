/*
 * Turns guest code at a pc into something that can run: compiled code, the memset entry, or a pass
 * through the interpreter. getNextBlock tries the lookup table first, then asks getBlock, which
 * reuses a registered block or has decodeBlock copy the guest words into records, and it compiles
 * or interprets what comes back. When it returns null, currPc holds the pc to go on from. A block
 * owns its record list and its code until freeBlock, which also lowers the memory counters raised
 * while building.
 */
#include "recompiler/blocks/blocks.hpp"

#include <cstring>

#include "recompiler/blocks/block_cache.hpp"
#include "recompiler/code_words.hpp"
#include "recompiler/code_memory/code_space.hpp"
#include "recompiler/codegen/block_compiler.hpp"
#include "recompiler/guest_memory.hpp"
#include "recompiler/interpreter/interpreter.hpp"
#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/code_memory/memory_manager.hpp"
#include "recompiler/messages.hpp"
#include "recompiler/optimizer/optimizer.hpp"
#include "recompiler/pc_hooks.hpp"
#include "recompiler/recompiler.hpp"
#include "recompiler/run_control.hpp"

namespace psx::rec {

namespace {

// Two bytes of record count and two zero bytes come before the first record, so the pointer that
// callers hold is not the address to free.
constexpr std::size_t kOpcodeListHeader = 4;

std::size_t opcodeListBytes(std::uint16_t count) { return kOpcodeListHeader + sizeof(opcode_record) * count; }

std::uint32_t wordAt(const std::uint8_t* code, std::uint32_t index) {
    std::uint32_t word;
    std::memcpy(&word, code + 4 * index, 4);
    return word;
}

// Whether the word after a load needs the loaded register's old value where it stands: the block
// ends after the load, whose value then waits in tempReg until that word has run. After a
// conditional branch's delay slot, the word is the fall-through, which nothing moves.
bool needsOldValueAfter(const std::uint8_t* code, std::uint32_t index, std::uint32_t limit) {
    // Reads the word at index + 1 unchecked, so callers pass an index with at least one more word
    // after it inside the limit.
    const std::uint32_t load = wordAt(code, index), next = wordAt(code, index + 1);
    if (index > 0 && takes_delay_slot(wordAt(code, index - 1)))
        return loads_with_delay(load) && reads_before_load_lands(next, rtOf(load));
    const auto after = index + 2 < limit ? std::optional{wordAt(code, index + 2)} : std::nullopt;
    return classify_load_follower(load, next, after) == LoadFollower::NeedsOldValue;
}

// The number of words of the block at code, which holds at most available words. A block cut
// short by the end of its map or by the opcode limit does not end with a word whose delay slot
// it lacks, unless that word is all it has.
std::uint32_t blockExtent(const std::uint8_t* code, std::uint32_t available) {
    std::uint32_t limit = available < kMaxBlockOpcodes ? available : kMaxBlockOpcodes;
    for (std::uint32_t count = 0; count < limit; ++count) {
        std::uint32_t word = wordAt(code, count);
        // The block ends with this word itself, while a jump on the next line takes its delay slot
        // along: a jump at index 5 gives 7 words.
        if (ends_block_like_syscall(word) || opOf(word) == 0x3B) return count + 1;
        if (always_jumps(word) && count + 1 < limit) return count + 2;
        if (count + 1 < limit && needsOldValueAfter(code, count, limit)) return count + 1;
    }
    // Reached only when the limit cut the block. With a limit of 3, a plain second word and a jump
    // as the third, count drops to 2 and the jump is left for the next block.
    std::uint32_t count = limit;
    while (count > 1 && takes_delay_slot(wordAt(code, count - 1))) --count;
    // Cut short, the block no longer shows what follows its second to last word's follower.
    if (count >= 2 && needsOldValueAfter(code, count - 2, count)) --count;
    return count;
}

bool needsClassification(const opcode_record& record) {
    return interprets_branch(record) ||
           (accesses_memory(record.word) && accessClass(record.flags) == kAccessUnclassified);
}

// Even an admitted fallback has no block to interpret here, so the reason is cleared at once and
// the run ends with EXIT_NOMEM.
Block* failBuild(RecompilerState& state, std::uint32_t pc) {
    printError("Unable to recompile block at PC 0x%08x\n", pc);
    if (requestFallback(state, FallbackReason::JitCompileFailure, pc, kErrNoMemory)) {
        state.currentFallbackReason = 0;
        raiseExitFlags(state, EXIT_NOMEM);
    }
    return nullptr;
}

// Runs a block through the interpreter from pc under an admitted fallback reason and answers
// where to go on.
std::uint32_t interpretBlock(RecompilerState& state, Block& block, std::uint32_t pc) {
    std::uint32_t next = emulateBlock(state, block, pc);
    state.currentFallbackReason = 0;
    return next;
}

// Once compiled code may lie on pages that cannot be executed, no code is entered or run in its
// place: the run ends before pc with EXIT_NOMEM.
bool refusedForDamagedCode(RecompilerState& state) {
    if (!codeArenaDamaged()) return false;
    raiseExitFlags(state, EXIT_NOMEM);
    return true;
}

// A block that cannot be compiled runs in the interpreter when the fallback is admitted.
CodeAddress interpretAfterFailedCompile(RecompilerState& state, Block& block, std::uint32_t pc, int error) {
    // Tested again because a compile has run since getNextBlock made the same test; with a damaged
    // arena the interpreter must not step in either.
    if (refusedForDamagedCode(state)) return nullptr;
    if (requestFallback(state, FallbackReason::JitCompileFailure, pc, error))
        state.currPc = interpretBlock(state, block, pc);
    return nullptr;
}

}  // namespace

opcode_record* allocateOpcodeList(std::uint16_t count) {
    auto* list = static_cast<std::uint8_t*>(allocateMemory(MemoryKind::Intermediate, opcodeListBytes(count)));
    if (!list) return nullptr;
    std::memcpy(list, &count, sizeof count);
    std::memset(list + sizeof count, 0, kOpcodeListHeader - sizeof count);
    return reinterpret_cast<opcode_record*>(list + kOpcodeListHeader);
}

void releaseOpcodeList(opcode_record* records, std::uint16_t count) {
    if (!records) return;
    releaseMemory(MemoryKind::Intermediate, opcodeListBytes(count),
                  reinterpret_cast<std::uint8_t*>(records) - kOpcodeListHeader);
}

Block* decodeBlock(RecompilerState& state, std::uint32_t pc) {
    MappedAddress mapped;
    // The order matters: lookupMap fills mapped before hasPlainMemory reads it. A pc such as
    // 0x80010002 fails the alignment test and no map is searched.
    bool fetchable = (pc & 3) == 0 && lookupMap(state, translateAddress(pc), mapped) && hasPlainMemory(mapped, 4);
    if (!fetchable) {
        if (requestFallback(state, FallbackReason::UnsafeFetch, pc, kErrBadAddress)) {
            state.currentFallbackReason = 0;
            raiseExitFlags(state, EXIT_SEGFAULT);
        }
        return nullptr;
    }
    auto* block = static_cast<Block*>(allocateZeroedMemory(MemoryKind::Intermediate, sizeof(Block)));
    if (!block) {
        printError("Unable to recompile block: Out of memory\n");
        return failBuild(state, pc);
    }
    auto count = static_cast<std::uint16_t>(blockExtent(mapped.host, (mapped.map->length - mapped.offset) / 4));
    opcode_record* records = allocateOpcodeList(count);
    if (!records) {
        printError("Unable to allocate memory\n");
        releaseMemory(MemoryKind::Intermediate, sizeof(Block), block);
        return failBuild(state, pc);
    }
    for (std::uint32_t i = 0; i < count; ++i) records[i] = {wordAt(mapped.host, i), 0, pc + 4 * i};
    block->opcodes = records;
    block->guestCode = mapped.host;
    block->pc = pc;
    block->opcodeCount = count;
    block->creationCycle = state.currentCycle;
    block->hash = blockHash(mapped.host, count);
    // Guest code is counted without being allocated. freeBlock takes off 4 bytes per word again,
    // so opcodeCount must still be the same then.
    countMemory(MemoryKind::GuestCode, 4u * count);
    return block;
}

Block* getBlock(RecompilerState& state, std::uint32_t pc) {
    BlockCache& cache = *state.blockCache;
    if (Block* known = findBlock(cache, pc)) {
        if (!blockIsOutdated(state, *known)) return known;
        // An outdated block leaves the slots and the cache before its memory goes, so neither can
        // lead to freed code. One already marked dead is not freed here; both cases go on to build
        // a new block.
        if (!(known->flags & BLOCK_DEAD)) {
            known->flags |= BLOCK_DEAD;
            clearBlockSlots(state, *known);
            unregisterBlock(cache, *known);
            freeBlock(state, known);
        }
    }
    Block* block = decodeBlock(state, pc);
    if (!block) return nullptr;
    optimize_block(state, *block);
    updateAllTagged(*block);
    // The slot gets no compiled code yet: getNextBlockEntry sends the next entry at this pc back
    // to the slow path, where the block is compiled.
    setLookupSlot(state, lutIndex(pc), (block->flags & BLOCK_MEMSET) ? state.memsetEntry : state.getNextBlockEntry);
    registerBlock(cache, *block);
    return block;
}

CodeAddress getNextBlock(RecompilerState& state, std::uint32_t pc) {
    ++state.counters.lookupMisses;
    // Set before the first return, so that a refusal below leaves the run at pc.
    state.currPc = pc;
    if (refusedForDamagedCode(state)) return nullptr;
    for (;;) {
        CodeAddress slot = lookupSlot(state, pc);
        if (slot && slot != state.getNextBlockEntry) return slot;
        Block* block = getBlock(state, pc);
        if (!block) return nullptr;
        if (blockRefusesHooks(state, *block)) {
            raiseExitFlags(state, EXIT_HOOK_REFUSED);
            return nullptr;
        }
        if (block->flags & BLOCK_MEMSET) return state.memsetEntry;
        // After a successful recompile the code test below returns the block's code. A block
        // marked dead or not to be compiled skips this step.
        if ((block->flags & BLOCK_RECOMPILE) && !(block->flags & (BLOCK_NO_COMPILE | BLOCK_DEAD))) {
            if (int error = compileBlock(*state.compileState, *block))
                return interpretAfterFailedCompile(state, *block, pc, error);
        }
        if (block->code) return block->code;
        if (block->flags & BLOCK_NO_COMPILE) {
            if (requestFallback(state, FallbackReason::SelfModifyingCode, pc, 0))
                state.currPc = interpretBlock(state, *block, pc);
            return nullptr;
        }
        // The first compile of this block. On success the loop starts over and looks for the code
        // in the slot, then in the block.
        if (int error = compileBlock(*state.compileState, *block))
            return interpretAfterFailedCompile(state, *block, pc, error);
    }
}

void freeBlock(RecompilerState& state, Block* block) {
    uncountMemory(MemoryKind::GuestCode, 4u * block->opcodeCount);
    if (!(block->flags & BLOCK_LIST_FREED)) {
        releaseOpcodeList(block->opcodes, block->opcodeCount);
        block->opcodes = nullptr;
        block->flags |= BLOCK_LIST_FREED;
    }
    releaseCode(state, block->code, block->codeSize);
    releaseMemory(MemoryKind::Intermediate, sizeof(Block), block);
}

void updateAllTagged(Block& block) {
    bool allTagged = true;
    for (std::uint32_t i = 0; i < block.opcodeCount; ++i) allTagged &= !needsClassification(block.opcodes[i]);
    if (allTagged)
        block.flags |= BLOCK_ALL_TAGGED;
    else
        block.flags &= static_cast<std::uint8_t>(~BLOCK_ALL_TAGGED);
}

void recompilerInvalidate(RecompilerState* state, std::uint32_t address, std::uint32_t length) {
    std::uint32_t physical = translateAddress(address & ~3u);
    MappedAddress mapped;
    if (!lookupMap(*state, physical, mapped)) return;
    // Only RAM and its mirrors are handled; an address in another map changes nothing. A mirror
    // address is folded into the first 2 MB, as 0x00201000 becomes 0x1000.
    if (mapped.index == kMapRam)
        invalidateRange(*state->blockCache, physical, length);
    else if (mapped.index >= kMapRamMirror1 && mapped.index <= kMapRamMirror3)
        invalidateRange(*state->blockCache, physical & 0x1FFFFF, length);
}

// The blocks stay registered. With the slots empty, the next entry goes through getBlock, which
// checks whether its block is outdated.
void recompilerInvalidateAll(RecompilerState* state) { clearLookupTable(*state); }

const std::uint64_t* recompilerCodeWords(const RecompilerState* state) { return state->blockCache->occupancy.data(); }

}  // namespace psx::rec
