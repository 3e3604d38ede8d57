/*
 * Sets up, runs and tears down a recompiler state for the host. Init checks the tables it is
 * given, takes the code arena, constructs the state in zeroed memory and builds the block cache,
 * compile state, dispatcher and wrapper on it, undoing what it built when a step fails. A run
 * hands the dispatcher a budget of cycles and turns the remainder back into currentCycle, with the
 * host words refreshed before it and settled after it.
 */
#include <cstring>
#include <new>

#include "recompiler/blocks/block_cache.hpp"
#include "recompiler/codegen/block_compiler.hpp"
#include "recompiler/code_memory/code_space.hpp"
#include "recompiler/coprocessors.hpp"
#include "recompiler/dispatcher.hpp"
#include "recompiler/gate_epoch.hpp"
#include "recompiler/guest_memory.hpp"
#include "recompiler/host_words.hpp"
#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/code_memory/memory_manager.hpp"
#include "recompiler/messages.hpp"
#include "recompiler/recompiler.hpp"
#include "recompiler/run_control.hpp"

namespace psx::rec {

namespace {

// The state and the gate's pass records share one allocation, so allocating and releasing must use
// this same size.
constexpr std::size_t kStateBytes = kGatePassRecordsOffset + kGatePassRecordsBytes;

// The amount that turns a guest address into a host one: a map at 0x1F800000 with host memory at
// 0x20000000 gives 0x800000, and an identity mapping gives 0.
std::intptr_t hostOffset(const MemoryMap& map) {
    return reinterpret_cast<std::intptr_t>(map.address) - static_cast<std::intptr_t>(map.pc);
}

// Compares host pointers alone: the three mirrors must start 2, 4 and 6 MiB above a RAM address
// that is not null.
bool mirrorsFollowRam(const MemoryMap* maps) {
    auto* ram = static_cast<const unsigned char*>(maps[kMapRam].address);
    if (!ram) return false;
    for (std::uint32_t i = 0; i < 3; ++i)
        if (maps[kMapRamMirror1 + i].address != ram + 0x200000 * (i + 1)) return false;
    return true;
}

void printUsage(RecompilerState& state) {
    // The top four bits change every 0x10000000 cycles, so a run ending at 0x1FFFFFFF and the next
    // at 0x20000000 both print.
    std::uint32_t bits = state.currentCycle >> 28;
    if (bits == state.lastPrintedCycleBits) return;
    printInfo("Recompiler RAM usage: IR %u KiB, CODE %u KiB, MIPS %u KiB, TOTAL %u KiB, avg. IPI %f\n",
              memoryUsage(MemoryKind::Intermediate) / 1024, memoryUsage(MemoryKind::Code) / 1024,
              memoryUsage(MemoryKind::GuestCode) / 1024, memoryTotal() / 1024,
              static_cast<double>(codeToGuestRatio()));
    state.lastPrintedCycleBits = bits;
}

// Undoes a partly built state, in reverse order of building.
void destroyState(RecompilerState* state) {
    releaseGeneratedCode(*state);
    destroyCompileState(state->compileState);
    if (state->blockCache) freeBlockCache(state->blockCache);
    // Placement new built the state, so its destructor is called by hand before the memory goes
    // back.
    state->~RecompilerState();
    releaseMemory(MemoryKind::Recompiler, kStateBytes, state);
    releaseCodeArena();
}

}  // namespace

// The map array is kept by pointer and must outlive the state, while ops is copied. Maps beyond
// kMapCount are accepted; every failure answers null.
RecompilerState* recompilerInit(const char*, const MemoryMap* maps, std::uint32_t count, const RecompilerOps* ops) {
    if (!ops || !ops->cop2Op || !ops->enableRam) {
        printError("Missing callbacks in RecompilerOps structure\n");
        return nullptr;
    }
    if (!maps || count < kMapCount) {
        printError("Expected %u memory maps, got %u\n", kMapCount, maps ? count : 0);
        return nullptr;
    }
    emit::CodeArena* arena = acquireCodeArena();
    if (!arena) {
        printError("Unable to initialize code buffer\n");
        return nullptr;
    }
    void* memory = allocateZeroedMemory(MemoryKind::Recompiler, kStateBytes);
    if (!memory) {
        printError("Unable to allocate recompiler state: Out of memory\n");
        releaseCodeArena();
        return nullptr;
    }
    auto* state = new (memory) RecompilerState{};
    state->codePool = &arena->pool();
    state->loadDelayPending = 0xFF;
    state->cyclesPerOp = 2;
    state->mapCount = count;
    state->maps = maps;
    state->ops = *ops;
    initGateEpoch(*state);
    state->blockCache = createBlockCache(*state);
    state->compileState = state->blockCache ? createCompileState(*state) : nullptr;
    if (!state->compileState) {
        printError("Unable to allocate block cache: Out of memory\n");
        destroyState(state);
        return nullptr;
    }
    if (!generateDispatcher(*state) || !generateWrapper(*state)) {
        destroyState(state);
        return nullptr;
    }
    // The position is the routine's number, so inserting one in the middle would renumber those
    // after it.
    state->hostRoutines = {accessByOpcode,       accessByBlockIndex, copRegisterRead,    copRegisterWrite,
                           coprocessorOperation, revokeStoredCode,   copRegisterReadNote};
    state->ramOffset = hostOffset(maps[kMapRam]);
    state->biosOffset = hostOffset(maps[kMapBios]);
    state->scratchpadOffset = hostOffset(maps[kMapScratchpad]);
    state->ioOffset = hostOffset(maps[kMapHardwareRegisters]);
    state->mirrorsMapped = mirrorsFollowRam(maps);
    bool perfect = !state->ramOffset && !state->biosOffset && !state->scratchpadOffset && !state->ioOffset &&
                   state->mirrorsMapped;
    printInfo(perfect ? "Memory map is perfect. Emitted code will be best.\n"
                      : "Memory map is sub-par. Emitted code will be slow.\n");
    return state;
}

void recompilerDestroy(RecompilerState* state) {
    if (!state) return;
    // A finished run leaves the printed bits equal to the current ones; inverting them, 2 to 13
    // for instance, forces a last usage line.
    state->currentCycle = ~state->currentCycle;
    printUsage(*state);
    destroyState(state);
}

std::uint32_t recompilerExecute(RecompilerState* state, std::uint32_t pc, std::uint32_t target) {
    state->exitFlags = 0;
    // A target already passed means run on to the end of the counter: at cycle 5000 a target of
    // 100 becomes 0xFFFFFFFF. A target equal to currentCycle runs nothing.
    if (target < state->currentCycle) target = 0xFFFFFFFF;
    state->targetCycle = target;
    state->currPc = pc;
    if (codeArenaDamaged()) {
        printError("Generated code is no longer executable: refusing to run from PC 0x%08x\n", pc);
        raiseExitFlags(*state, EXIT_NOMEM);
        return pc;
    }
    state->executing = 1;
    refreshHostWords(*state, HostReturn::AtBlockEdge);
    if (state->currentCycle < target) {
        std::int64_t remaining = runDispatcher(*state, pc, std::int64_t{target} - std::int64_t{state->currentCycle});
        // A negative remainder is an overshoot: target 1000 with -6 left gives 1006. The field is
        // read again because recompilerResetCycleCount can raise it.
        state->currentCycle = static_cast<std::uint32_t>(std::int64_t{state->targetCycle} - remaining);
    }
    settleHostWords(*state);
    state->executing = 0;
    printUsage(*state);
    return state->currPc;
}

std::uint32_t recompilerExitFlags(const RecompilerState* state) { return state->exitFlags; }

void recompilerSetExitFlags(RecompilerState* state, std::uint32_t flags) {
    if (flags) raiseExitFlags(*state, flags);
}

void recompilerResetCycleCount(RecompilerState* state, std::uint32_t cycle) {
    state->currentCycle = cycle;
    if (state->targetCycle < cycle) state->targetCycle = cycle;
}

const RecompilerCounters* recompilerCounters(const RecompilerState* state) { return &state->counters; }
GuestRegisters* recompilerRegisters(RecompilerState* state) { return &state->registers; }
const std::uint32_t* recompilerEntryPcWord(const RecompilerState* state) { return &state->gateEntryPc; }
void* recompilerUserData(const RecompilerState* state) { return state->ops.userPointer; }

void recompilerSetBlockEntryGate(RecompilerState* state, BlockEntryGate* gate) { adoptGate(*state, gate); }

void recompilerSetAccessFastPaths(RecompilerState* state, const AccessFastPaths* fastPaths) {
    state->fastPaths = fastPaths;
    // Takes loadsNoted from the new table at once; a null table sets it to 0 instead of leaving
    // the old value.
    refreshHostWords(*state, HostReturn::AtBlockEdge);
}

}  // namespace psx::rec
