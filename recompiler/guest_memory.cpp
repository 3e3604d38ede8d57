#include "recompiler/guest_memory.hpp"

#include <cstring>

#include "recompiler/blocks/block.hpp"
#include "recompiler/blocks/block_cache.hpp"
#include "recompiler/coprocessors.hpp"
#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/messages.hpp"
#include "recompiler/opcode.hpp"
#include "recompiler/run_control.hpp"

namespace psx::rec {

namespace {

template <class T>
T readHost(const void* host) {
    T value;
    std::memcpy(&value, host, sizeof value);
    return value;
}

template <class T>
void writeHost(void* host, T value) {
    std::memcpy(host, &value, sizeof value);
}

void defaultStoreByte(RecompilerState* state, std::uint32_t, void* host, std::uint32_t address, std::uint8_t value) {
    writeHost(host, value);
    invalidateWrittenRange(*state, address, 1);
}
void defaultStoreHalf(RecompilerState* state, std::uint32_t, void* host, std::uint32_t address, std::uint16_t value) {
    writeHost(host, value);
    invalidateWrittenRange(*state, address, 2);
}
void defaultStoreWord(RecompilerState* state, std::uint32_t, void* host, std::uint32_t address, std::uint32_t value) {
    writeHost(host, value);
    invalidateWrittenRange(*state, address, 4);
}
// An unaligned word may touch two words.
void defaultStoreWordUnaligned(RecompilerState* state, std::uint32_t, void* host, std::uint32_t address,
                               std::uint32_t value) {
    writeHost(host, value);
    invalidateWrittenRange(*state, address, 8);
}
std::uint8_t defaultLoadByte(RecompilerState*, std::uint32_t, void* host, std::uint32_t) {
    return readHost<std::uint8_t>(host);
}
std::uint16_t defaultLoadHalf(RecompilerState*, std::uint32_t, void* host, std::uint32_t) {
    return readHost<std::uint16_t>(host);
}
std::uint32_t defaultLoadWord(RecompilerState*, std::uint32_t, void* host, std::uint32_t) {
    return readHost<std::uint32_t>(host);
}

constexpr MemoryMapOps kDefaultOps = {defaultStoreByte, defaultStoreHalf, defaultStoreWord,
                                      defaultLoadByte,  defaultLoadHalf,  defaultLoadWord,
                                      defaultLoadWord,  defaultStoreWordUnaligned, nullptr};

// Bytes that must lie in the map for the opcode's access (partial-word forms touch the aligned word).
std::uint32_t accessSize(std::uint32_t opcode) {
    switch (opOf(opcode)) {
    case OP_LB: case OP_LBU: case OP_SB: return 1;
    case OP_LH: case OP_LHU: case OP_SH: return 2;
    default: return 4;
    }
}

// sw $zero, 0($a0): the store of the memset loop.
constexpr std::uint32_t kMemsetStore = 0xAC800000;

bool isPartialWord(std::uint32_t op) { return op == OP_LWL || op == OP_LWR || op == OP_SWL || op == OP_SWR; }

bool writesMemory(std::uint32_t opcode) {
    const std::uint32_t op = opOf(opcode);
    return isStore(opcode) || op == OP_SWC2 || op == META_SWU;
}

void reportSegfault(RecompilerState& state, std::uint32_t physical, const Block* block) {
    raiseExitFlags(state, EXIT_SEGFAULT);
    printError("Segmentation fault in recompiled code: invalid load/store at address PC 0x%08x\n", physical);
    if (block) printError("Was executing block PC 0x%08x\n", block->pc);
}

// Picks the routines for the access and, for an opcode of a block seen for the first time,
// records which kind of memory it reached.
const MemoryMapOps& chooseRoutines(RecompilerState& state, const MappedAddress& mapped, std::uint32_t opcode,
                                   std::uint32_t base, std::uint32_t* flags, Block* block) {
    // A read-only map's loads read its memory as plain memory's do; its routines take its stores.
    const bool plainLoad = isReadOnlyMap(mapped.index) && !writesMemory(opcode);
    const MemoryMapOps* own = plainLoad ? nullptr : mapped.map->ops;
    if (!flags) return own ? *own : kDefaultOps;
    std::uint32_t mode = accessClass(*flags);
    bool unclassified = mode == kAccessUnclassified;
    const MemoryMapOps* chosen;
    if (!own) {
        if (unclassified) {
            bool hardware = mapped.index == kMapParallelPort || (rsOf(opcode) != 0 && base == 0);
            *flags = withAccessClass(*flags, hardware ? kAccessHardware : kAccessDirect);
        }
        chosen = &kDefaultOps;
    } else if (unclassified) {
        const bool direct = hasFastPath(state, mapped.index) || isReadOnlyMap(mapped.index);
        *flags = withAccessClass(*flags, direct ? kAccessDirect : kAccessHardware);
        chosen = own;
    } else {
        chosen = mode == kAccessDirectHardware ? &kDefaultOps : own;
    }
    if (unclassified && block && !(block->flags & BLOCK_NO_COMPILE)) {
        bool already = block->flags & BLOCK_RECOMPILE;
        block->flags |= BLOCK_RECOMPILE;
        // Every slot goes, inner branch targets included: a store into the block's words must
        // find none of its code still entered, or it would not revoke it.
        if (!already) {
            clearBlockSlots(state, *block);
            setLookupSlot(state, lutIndex(block->pc), nullptr);
        }
    }
    return *chosen;
}

}  // namespace

bool lookupMap(const RecompilerState& state, std::uint32_t physical, MappedAddress& out) {
    for (std::uint32_t i = 0; i < state.mapCount; ++i) {
        const MemoryMap& candidate = state.maps[i];
        if (physical - candidate.pc >= candidate.length) continue;
        const MemoryMap* final = &candidate;
        // A chain longer than the map count loops; such a map holds nothing.
        for (std::uint32_t hops = 0; final->mirrorOf && hops <= state.mapCount; ++hops) final = final->mirrorOf;
        if (final->mirrorOf) return false;
        out.index = i;
        out.map = final;
        out.offset = physical - candidate.pc;
        out.host = final->address ? static_cast<std::uint8_t*>(final->address) + out.offset : nullptr;
        return true;
    }
    return false;
}

bool hasFastPath(const RecompilerState& state, std::uint32_t mapIndex) {
    const bool ram = mapIndex == kMapRam || (mapIndex >= kMapRamMirror1 && mapIndex <= kMapRamMirror3);
    return state.fastPaths && (ram || mapIndex == kMapScratchpad);
}

bool hasPlainMemory(const MappedAddress& mapped, std::uint32_t size) {
    return mapped.host && mapped.offset <= mapped.map->length && mapped.map->length - mapped.offset >= size;
}

bool readGuestWord(const RecompilerState& state, std::uint32_t address, std::uint32_t& word) {
    MappedAddress mapped;
    if (!lookupMap(state, translateAddress(address), mapped) || !hasPlainMemory(mapped, 4)) return false;
    word = readHost<std::uint32_t>(mapped.host);
    return true;
}

std::uint32_t genericLoadStore(RecompilerState& state, std::uint32_t opcode, std::uint32_t base, std::uint32_t data,
                               std::uint32_t* flags, Block* block) {
    std::uint32_t address = base + static_cast<std::uint32_t>(simmOf(opcode));
    std::uint32_t physical = translateAddress(address);
    std::uint32_t op = opOf(opcode);
    std::uint32_t k = physical & 3;
    std::uint32_t accessAddress = isPartialWord(op) ? physical - k : physical;
    MappedAddress mapped;
    if (!lookupMap(state, accessAddress, mapped)) {
        reportSegfault(state, physical, block);
        return 0;
    }
    const MemoryMapOps& routines = chooseRoutines(state, mapped, opcode, base, flags, block);
    // Routines of a map decide what its host pointer means; the default ones read it.
    if (&routines == &kDefaultOps && !hasPlainMemory(mapped, accessSize(opcode))) {
        reportSegfault(state, physical, block);
        return 0;
    }
    void* host = mapped.host;
    std::uint32_t s = 8 * k;
    switch (op) {
    case OP_LB: return static_cast<std::uint32_t>(static_cast<std::int8_t>(routines.loadByte(&state, opcode, host, physical)));
    case OP_LBU: return routines.loadByte(&state, opcode, host, physical);
    case OP_LH: return static_cast<std::uint32_t>(static_cast<std::int16_t>(routines.loadHalf(&state, opcode, host, physical)));
    case OP_LHU: return routines.loadHalf(&state, opcode, host, physical);
    case OP_LWL: {
        std::uint32_t m = routines.loadWord(&state, opcode, host, accessAddress);
        return (data & ((0x1000000u >> s) - 1)) | (m << (24 - s));
    }
    case OP_LWR: {
        std::uint32_t m = routines.loadWord(&state, opcode, host, accessAddress);
        return k == 0 ? m : (data & (0xFFFFFFFFu << (32 - s))) | (m >> s);
    }
    case OP_SB: routines.storeByte(&state, opcode, host, physical, static_cast<std::uint8_t>(data)); return 0;
    case OP_SH: routines.storeHalf(&state, opcode, host, physical, static_cast<std::uint16_t>(data)); return 0;
    case OP_SW: routines.storeWord(&state, opcode, host, physical, data); return 0;
    case OP_SWL: {
        std::uint32_t m = routines.loadWord(&state, opcode, host, accessAddress);
        std::uint32_t keep = k == 3 ? 0 : 0xFFFFFFFFu << (s + 8);
        routines.storeWord(&state, opcode, host, accessAddress, (m & keep) | (data >> (24 - s)));
        return 0;
    }
    case OP_SWR: {
        std::uint32_t m = routines.loadWord(&state, opcode, host, accessAddress);
        std::uint32_t keep = ~(0xFFFFFFFFu << s);
        routines.storeWord(&state, opcode, host, accessAddress, (m & keep) | (data << s));
        return 0;
    }
    case META_LWU: return routines.loadWordUnaligned(&state, opcode, host, physical);
    case META_SWU: routines.storeWordUnaligned(&state, opcode, host, physical, data); return 0;
    case OP_LWC2:
        cop2DataWrite(state.registers, rtOf(opcode), routines.loadWord(&state, opcode, host, physical));
        return 0;
    case OP_SWC2:
        routines.storeWord(&state, opcode, host, physical, cop2DataRead(state.registers, rtOf(opcode)));
        return 0;
    default: return routines.loadWord(&state, opcode, host, physical);
    }
}

namespace {
// A load served for compiled code: the value waits in tempReg when the code asked for a
// deferred write.
void deliverLoad(RecompilerState& state, std::uint32_t opcode, std::uint32_t value) {
    if (!isLoad(opcode)) return;
    if (state.loadDelayPending == 0) {
        state.tempReg = value;
        state.loadDelayPending = 0xFF;
    } else if (rtOf(opcode) != 0) {
        state.registers.gpr[rtOf(opcode)] = value;
    }
}
}  // namespace

void accessByOpcode(RecompilerState* state, std::uint32_t opcode) {
    auto& gpr = state->registers.gpr;
    std::uint32_t value = genericLoadStore(*state, opcode, gpr[rsOf(opcode)], gpr[rtOf(opcode)], nullptr, nullptr);
    deliverLoad(*state, opcode, value);
}

void accessByBlockIndex(RecompilerState* state, std::uint32_t argument) {
    std::uint32_t index = argument & 0xFFFF;
    Block* block = findBlockFromLut(*state->blockCache, (argument >> 16) & (kBlockBuckets - 1), state->currPc);
    if (!block || !block->opcodes || index >= block->opcodeCount) {
        printError("rw_generic: No block found in LUT for PC 0x%08x offset 0x%x\n", state->currPc, index);
        raiseExitFlags(*state, EXIT_SEGFAULT);
        // A deferred read that was asked for still ends, with 0 as a failed load yields, or the
        // next load served to compiled code would take its place in tempReg.
        if (state->loadDelayPending == 0) {
            state->tempReg = 0;
            state->loadDelayPending = 0xFF;
        }
        return;
    }
    opcode_record& record = block->opcodes[index];
    // A fused constant already holds the whole address in the base register.
    std::uint32_t opcode = record.flags & OPF_FUSED_CONSTANT ? withImm(record.word, 0) : record.word;
    auto& gpr = state->registers.gpr;
    std::uint32_t value = genericLoadStore(*state, opcode, gpr[rsOf(opcode)], gpr[rtOf(opcode)], &record.flags, block);
    deliverLoad(*state, opcode, value);
}

void invalidateWrittenRange(RecompilerState& state, std::uint32_t physical, std::uint32_t bytes) {
    if (state.options & kOptionStoresKeepCode) return;
    std::uint32_t aligned = physical & ~3u;
    MappedAddress mapped;
    if (!lookupMap(state, aligned, mapped)) return;
    if (mapped.index == kMapRam)
        invalidateRange(*state.blockCache, aligned, bytes);
    else if (mapped.index >= kMapRamMirror1 && mapped.index <= kMapRamMirror3)
        invalidateRange(*state.blockCache, aligned & 0x1FFFFF, bytes);
}

void revokeStoredCode(RecompilerState* state, std::uint32_t physical) { invalidateWrittenRange(*state, physical, 4); }

namespace {
// What the replaced loop executes for `count` words of which `words` were written: the count
// test and its delay slot, the -1 that ends the loop, four per word, the return and its delay
// slot; a count of 0 leaves after the test.
std::uint64_t memsetLoopInstructions(std::uint32_t count, std::uint32_t words) {
    return count == 0 ? 4 : 5 + std::uint64_t{4} * words;
}
}  // namespace

std::uint32_t memsetReplacement(RecompilerState* state) {
    auto& gpr = state->registers.gpr;
    std::uint32_t destination = translateAddress(gpr[4]);
    std::uint32_t count = gpr[5];
    MappedAddress mapped;
    if (!lookupMap(*state, destination, mapped)) {
        printError("Unable to find memory map for memset target address PC 0x%08x\n", destination);
        return 0;
    }
    // Only what lies in the map is written; the rest is a fault, as the loop's store would have
    // been. A map with routines but no host memory of its own, or read-only, is theirs to write.
    const MemoryMapOps* own = mapped.map->ops;
    const bool plain = hasPlainMemory(mapped, 0);
    std::uint32_t room = plain || own != nullptr ? (mapped.map->length - mapped.offset) / 4 : 0;
    std::uint32_t words = count < room ? count : room;
    const bool routinesStore = !plain || isReadOnlyMap(mapped.index);
    if (own != nullptr && (routinesStore || (own->watchesStores != nullptr && own->watchesStores(state)))) {
        // The loop's own store, word by word, as the map's routine would have served it.
        for (std::uint32_t i = 0; i < words; ++i)
            own->storeWord(state, kMemsetStore, plain ? mapped.host + 4 * i : nullptr, destination + 4 * i, 0);
    } else {
        if (words) std::memset(mapped.host, 0, std::size_t{words} * 4);
        if (words && mapped.map == &state->maps[kMapRam] && !(state->options & kOptionStoresKeepCode))
            invalidateRange(*state->blockCache, mapped.map->pc + mapped.offset, words * 4);
    }
    if (words < count) reportSegfault(*state, destination + words * 4, nullptr);
    // Leave the registers as the loop does: v0 counts down to -1, v1 holds -1, a0 moves on.
    gpr[2] = 0xFFFFFFFF;
    if (count) {
        gpr[3] = 0xFFFFFFFF;
        gpr[4] += words * 4;
    }
    // The loop's own instructions count as executed: budgets and device time measure them, and a
    // memset that returns into itself must still use them up.
    state->counters.jitInstructions += memsetLoopInstructions(count, words);
    return words * 20 + 8;
}

}  // namespace psx::rec
