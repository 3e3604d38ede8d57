/*
 * Translates a block's opcode records into host code, places it in the code pool and makes it
 * reachable through the lookup table. compileBlock prepares the one reused compile state,
 * emitBlock fills a Generator with the main path, the cold paths and the patched local branches,
 * and emitCode copies the result into pool memory. The block and the table change only after both
 * have succeeded. Code bytes are counted on placement and uncounted on release, so the size
 * reported by the first must be handed to the second.
 */
#include "recompiler/codegen/block_compiler.hpp"

#include <new>

#include "recompiler/blocks/block_cache.hpp"
#include "recompiler/blocks/blocks.hpp"
#include "recompiler/code_memory/code_space.hpp"
#include "recompiler/dispatcher.hpp"
#include "recompiler/codegen/internal.hpp"
#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/code_memory/memory_manager.hpp"
#include "recompiler/messages.hpp"
#include "recompiler/optimizer/optimizer.hpp"

namespace psx::rec {

namespace {

using namespace emit;

// Whether the last unit the compile loop emitted leaves the block on every path.
bool leavesBlock(const opcode_record& record, bool interpreted) {
    if (interpreted) return true;
    const std::uint32_t w = record.word;
    if (isJump(w) || isSyscall(w)) return true;
    switch (opOf(w)) {
    // These cases compare a register with itself or r0 with 0 and are always taken. They must
    // match the branches marked unconditional by the branch emitters, which emit no path that
    // falls through.
    case OP_BEQ: return rsOf(w) == rtOf(w);
    case OP_BLEZ: return rsOf(w) == 0;
    case OP_REGIMM: return (rtOf(w) == RT_BGEZ || rtOf(w) == RT_BGEZAL) && rsOf(w) == 0;
    default: return false;
    }
}

// The compile state outlives the block, so anything left from the last one, such as pending cycles
// or unbound branches, would leak into this code.
void resetFor(compile_state& cs, Block& block, Generator& out) {
    cs.block = &block;
    cs.out = &out;
    cs.failed = false;
    cs.branch_count = cs.local_target_count = 0;
    cs.pending_cycles = cs.pending_instructions = 0;
    cs.no_load_delay = cs.in_delay_slot = cs.ra_moved = false;
    cs.fused_pending = 0;
    cs.cold_paths.clear();
    cs.kept_loops = findKeptLoops(*cs.state, block);
    cs.regcache->begin(out);
}

// Emits every record of the block; false when a local branch cannot be bound.
bool emitBlock(compile_state& cs, Block& block) {
    Generator& out = *cs.out;
    out.enterTrampoline(kBlockFrameBytes);
    // Branches back to opcode 0 land here, behind the frame set-up, which must not run twice.
    cs.start = out.label();
    if (block.flags & BLOCK_LOADS_PC) {
        // Entered through an alias (KSEG1, a mirror) V0 would hold that pc; the block's own is
        // what its immediates are formed from.
        out.move(V0, block.pc);
        cs.regcache->preloadPc();
    }
    const std::uint32_t cpo = cs.state->cyclesPerOp;
    bool left = false;
    for (std::uint32_t i = 0; i < block.opcodeCount; ++i) {
        const opcode_record& record = block.opcodes[i];
        // A hoisted slot is not consumed together with its branch, so only the others make the
        // loop skip a record.
        const bool ownSlot = takes_delay_slot(record.word) && !(record.flags & OPF_SLOT_HOISTED);
        const bool interpreted = interprets_branch(record);
        if (interpreted)
            emit_interpreter_jump(cs, i);
        else
            emit_opcode(cs, i);
        left = leavesBlock(record, interpreted);
        if (ownSlot) ++i;
        cs.regcache->markLive();
        // A conditional branch has already charged itself and left minus cpo pending, so this
        // addition brings the count back to 0.
        cs.pending_cycles += cpo;
    }
    // Only the last unit matters: if it can fall through, the code needs an exit to the pc after
    // the block. Cold paths follow that exit, so the main path never runs into them.
    if (!left) emit_fallthrough_exit(cs);
    emitColdPaths(cs);

    bool bound = true;
    for (std::uint32_t b = 0; b < cs.branch_count; ++b) {
        const LocalBranch& branch = cs.branches[b];
        // The block's start has a label of its own and needs no recorded target, unless the branch
        // keeps registers and wants the head.
        if (branch.target == 0 && !branch.toHead) {
            out.patchAt(branch.jump, cs.start);
            continue;
        }
        const LocalTarget* found = nullptr;
        for (std::uint32_t t = 0; t < cs.local_target_count && !found; ++t)
            if (cs.local_targets[t].index == branch.target) found = &cs.local_targets[t];
        if (!found) {
            printError("Unable to find branch target\n");
            bound = false;
            continue;
        }
        // A branch that arrives with registers kept enters at the head label if the target keeps
        // them; the others enter at the ordinary label.
        out.patchAt(branch.jump, branch.toHead && found->keeps ? found->head : found->label);
    }
    // Emission does not stop at a failure, such as too many local branches, so the flag is checked
    // once here.
    return bound && !cs.failed;
}

// The slots of the block's inner branch targets get their code; a block that starts at one of
// them is dropped first, with its own slots.
void enterTargets(compile_state& cs, Block& block, const Generator& out) {
    RecompilerState& state = *cs.state;
    BlockCache& cache = *state.blockCache;
    for (std::uint32_t t = 0; t < cs.local_target_count; ++t) {
        const std::uint32_t index = cs.local_targets[t].index;
        // Index 0 is this block's own start, which is entered separately below.
        if (index == 0) continue;
        Block* other = findBlock(cache, block.pc + 4 * index);
        if (other && other != &block && !(other->flags & BLOCK_DEAD)) {
            other->flags |= BLOCK_DEAD;
            clearBlockSlots(state, *other);
            unregisterBlock(cache, *other);
            freeBlock(state, other);
        }
    }
    // Slots are written only after the overlapped blocks are gone, as clearing theirs later could
    // wipe entries made here.
    setLookupSlot(state, lutIndex(block.pc), block.code);
    for (std::uint32_t t = 0; t < cs.local_target_count; ++t) {
        const std::uint32_t index = cs.local_targets[t].index;
        const std::uint32_t slot = lutIndex(block.pc) + index;
        // There is one slot per opcode, so a target at index 3 is three slots after the block's
        // own. Targets past the table's end get none.
        if (index != 0 && slot < kLookupTableSlots) setLookupSlot(state, slot, out.address(cs.local_targets[t].label));
    }
}

}  // namespace

compile_state* createCompileState(RecompilerState& state) {
    void* memory = allocateZeroedMemory(MemoryKind::Recompiler, sizeof(compile_state));
    if (!memory) return nullptr;
    auto* cs = new (memory) compile_state{};
    cs->state = &state;
    cs->regcache = RegisterCache::create();
    if (!cs->regcache) {
        destroyCompileState(cs);
        return nullptr;
    }
    return cs;
}

// Accepts null. The register cache goes first because its pointer lives in the object, and the
// destructor is called by hand because the object was built in counted memory.
void destroyCompileState(compile_state* cs) {
    if (!cs) return;
    RegisterCache::destroy(cs->regcache);
    cs->~compile_state();
    releaseMemory(MemoryKind::Recompiler, sizeof(compile_state), cs);
}

namespace {

// Emits the generator's code into `area` (capacity bytes from the pool) and keeps `kept(size)`
// bytes of the allocation; none, with the area given back, when emission fails.
template <typename Kept>
CodeAddress placeCode(RecompilerState& state, CodeArena& arena, void* area, std::size_t capacity, Generator& generator,
                      std::uint32_t& size, Kept&& kept) {
    const std::optional<EmittedCode> emitted = generator.emitInto(arena, area, capacity);
    if (!emitted) {
        arena.pool().free(area);
        if (arena.damaged())
            printError("Generated code could not be made executable again; no compiled code runs from now on\n");
        return nullptr;
    }
    arena.pool().shrink(area, kept(emitted->size));
    // Counts the emitted bytes, not the kept ones: 300 bytes on a 4096-byte page count as 300, the
    // size that releaseCode later subtracts.
    countMemory(MemoryKind::Code, emitted->size);
    size = static_cast<std::uint32_t>(emitted->size);
    if (state.ops.codeEmitted) state.ops.codeEmitted(area, emitted->size);
    return area;
}

}  // namespace

CodeAddress emitCode(RecompilerState& state, const Block* block, Generator& generator, std::uint32_t& size) {
    CodeArena* arena = codeArena();
    if (!arena) return nullptr;
    const std::size_t wanted = generator.codeSize();
    void* area = arena->pool().allocate(wanted);
    if (!area) {
        printInfo("Running out of code space. Cleaning block cache...\n");
        // Retries once after dropping old blocks; the block being compiled is exempt because it is
        // still in use.
        removeOutdatedBlocks(*state.blockCache, block);
        area = arena->pool().allocate(wanted);
        if (!area) {
            printError("Could not alloc even after removing old blocks!\n");
            return nullptr;
        }
    }
    return placeCode(state, *arena, area, wanted, generator, size, [](std::size_t emitted) { return emitted; });
}

CodeAddress emitCodeOnOwnPages(RecompilerState& state, Generator& generator, std::uint32_t& size) {
    CodeArena* arena = codeArena();
    if (!arena) return nullptr;
    const std::size_t page = platform::page_size();
    // Rounds up to whole pages: 5000 bytes take 8192 with pages of 4096. All of them are kept, so
    // that no later code shares the last one.
    const std::size_t pages = (generator.codeSize() + page - 1) / page * page;
    void* area = arena->pool().allocateAligned(pages, page);
    if (!area) return nullptr;
    return placeCode(state, *arena, area, pages, generator, size, [&](std::size_t) { return pages; });
}

void releaseCode(RecompilerState&, CodeAddress code, std::uint32_t size) {
    if (!code) return;
    if (CodeArena* arena = codeArena()) arena->pool().free(const_cast<void*>(code));
    uncountMemory(MemoryKind::Code, size);
}

int compileBlock(compile_state& cs, Block& block) {
    RecompilerState& state = *cs.state;
    // A block whose list was freed after an earlier compile needs its records rebuilt before it
    // comes here.
    if (!block.opcodes) return kErrNoMemory;
    updateAllTagged(block);
    // An idle loop ends the run at once, which would hide its entries from a block-entry callback.
    if (!state.ops.blockEntry) mark_wait_loops(block);
    Generator out;
    resetFor(cs, block, out);
    std::uint32_t size = 0;
    CodeAddress code = emitBlock(cs, block) ? emitCode(state, &block, out, size) : nullptr;
    // Both pointers are valid only during emission; the generator is a local of this call.
    cs.block = nullptr;
    cs.out = nullptr;
    if (!code) {
        printError("Unable to compile block!\n");
        return kErrNoMemory;
    }
    const CodeAddress oldCode = block.code;
    const std::uint32_t oldSize = block.codeSize;
    block.code = code;
    block.codeSize = size;
    block.flags &= static_cast<std::uint8_t>(~BLOCK_RECOMPILE);
    enterTargets(cs, block, out);
    // The count stays when the list goes, and is still needed for the statistics below.
    if (block.flags & BLOCK_ALL_TAGGED) {
        releaseOpcodeList(block.opcodes, block.opcodeCount);
        block.opcodes = nullptr;
        block.flags |= BLOCK_LIST_FREED;
    }
    // The old code is freed only now that the block's own slot leads to the new code. On a first
    // compile it is null and nothing happens.
    releaseCode(state, oldCode, oldSize);
    ++state.counters.compiledBlocks;
    state.counters.compiledOpcodes += block.opcodeCount;
    return 0;
}

}  // namespace psx::rec
